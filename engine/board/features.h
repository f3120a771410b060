// Positional features of the player's side of a Board: structure, timing,
// containment and escapes. All look at the Board from the player's side
// (positive counts, moving from 24 towards 1) and read nothing outside it.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/board/board.h"
#include "engine/isa/copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

// (chance a player's checker on the bar fails to enter, the same for an
// opponent's checker): (made home points of the other side)^2 / 36.
std::pair<float, float> prob_no_enter_from_bar(const Board& b);

// (25 - p for the player's lowest anchor p in 13..24, the opponent's highest
// anchor in 1..12); 0 when a side has none.
std::pair<int32_t, int32_t> forward_anchor_points(const Board& b);

// Rolls (of 36) with which the player's rearmost checker on 19..24 gets to
// point 15 or lower using both dice; 36 when he has none there.
int back_escapes(const Board& b);

int max_point(const Board& b);
int max_anchor_point(const Board& b);

// Highest point holding an opponent checker, 0 when there is none.
int highest_opponent_point(const Board& b);

// Pips the player needs to bring every checker behind the opponent's rearmost
// checker level with it.
int break_contact(const Board& b);

// Pips of the player's checkers already past every opponent checker.
int free_pip(const Board& b);

// Pips the player can play without breaking his structure (never negative).
int timing(const Board& b);

// How connected the player's made points are, 0..1.
float backbone(const Board& b);

// Back-game strength with two or more anchors on 19..24, and with exactly one.
float backg(const Board& b);
float backg1(const Board& b);

// How well the player's points contain an opposing checker: 1 - (fewest
// escaping rolls over the nine windows) / 36. acontainment measures only from
// the opponent's rearmost checker on, and is 0 when that checker is on 10+.
float containment(const Board& b);
float acontainment(const Board& b);

// Escape-weighted pips of the player's checkers outside his home board.
int mobility(const Board& b);

// The opponent's counts in its own order: out[k] = its count on Board point
// 24 - k (k < 24), out[24] = entry 0.
void opponent_point_counts(const Board& b, int32_t out[25]);

// Spread of the player's rear checkers behind their mean position.
int moment2(const Board& b);

// Rolls (of 36) with which the opponent's rearmost checker gets past the
// player's points; 36 when the opponent has no checker on the board.
int back_rescue_escapes(const Board& b);

TAVRIN_ISA_END
}  // namespace tavrin

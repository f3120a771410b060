// Position model: the Board value type and the elementary questions asked of it.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/isa/copies.h"

namespace tavrin {

// 26 signed counts seen from the player's side: 1..24 are points (positive =
// player's checkers, negative = opponent's), 0 is the opponent's bar, 25 the
// player's bar. The player moves from 24 towards 1.
using Board = std::array<int32_t, 26>;
using Boards = std::vector<Board>;

inline constexpr int kOppBar = 0;
inline constexpr int kPlayerBar = 25;

TAVRIN_ISA_BEGIN

// The standard opening position from the player's side.
Board starting_board();

Board flip(const Board& b);

// 0 while both sides have checkers in play; +1/+2/+3 when the player has borne
// everything off (single, gammon, backgammon), -1/-2/-3 mirrored.
int check_game_over(const Board& b);

bool is_race(const Board& b);
bool is_crashed(const Board& b);

int player_checkers_on_board(const Board& b);
int player_borne_off(const Board& b);
int opponent_borne_off(const Board& b);

// (player's pips, opponent's pips).
std::pair<int32_t, int32_t> pip_counts(const Board& b);

TAVRIN_ISA_END
}  // namespace tavrin

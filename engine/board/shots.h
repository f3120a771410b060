// Positional features of the player's side of a Board: hitting chances,
// entering losses and the pips the opponent loses to the player's hits.
#pragma once

#include "engine/board/board.h"
#include "engine/isa/copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

// Rolls (of 36) with which the player hits at least one opposing blot;
// checkers on the bar are not hitters here.
int hitting_shots(const Board& b);

// Rolls (of 36) with which the player hits two opposing blots; a checker on
// the bar counts as a hitter.
int double_hitting_shots(const Board& b);

// Pips the player loses over the 36 rolls by failing to enter from the bar
// (0 to 294).
int enter_loss(const Board& b);

// Sum over the 36 rolls of the pips the opponent loses to the player's best
// hit with that roll.
int compute_piploss(const Board& b);

TAVRIN_ISA_END
}  // namespace tavrin

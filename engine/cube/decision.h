// The one-ply cube decision of the player on roll: no double, double/take and
// double/pass equities from the cubeless probabilities of his pre-roll
// position, with the verdicts for both sides.
#pragma once

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

// Uses cube_x as the cube life index; cube.cube_x_override is not read.
CubeDecision cube_decision_1ply(const Probs& probs, const CubeInfo& cube, float cube_x);

// Takes cube.cube_x_override when it is 0 or more, otherwise cube_efficiency
// of the pre-roll board (its pip counts in a race).
CubeDecision cube_decision_1ply(const Probs& probs, const CubeInfo& cube, const Board& board, bool is_race);

}  // namespace tavrin

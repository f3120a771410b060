// Back games and their relatives: the back-game category from both sides'
// game plans, the containment, snake and massive categories, and the phase of
// a back game.
#pragma once

#include "engine/board/board.h"
#include "engine/board/gameplan.h"
#include "engine/isa/copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

// -1 for no back game; 0, 1 or 2 for the kinds of back game (deep, middle,
// double) held by the trailing side of an anchoring/racing pair of plans.
int backgame_category(const Board& b);

// The same given the player's plan and the opponent's plan (a purerace
// opponent counted as racing).
int backgame_category_with_plans(const Board& b, GamePlan player, GamePlan opponent);

// Each tests the Board and its flip.
bool containment_category(const Board& b);
bool snake_category(const Board& b);
// Never true for a containment or snake position.
bool massive_category(const Board& b);

// -1 when neither side holds a back game; else 0 (waiting), 1 (bear-in),
// 2 (early containment) or 3 (late containment).
int backgame_phase(const Board& b);

TAVRIN_ISA_END
}  // namespace tavrin

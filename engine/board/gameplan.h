// Game plans: the kind of position from the player's side, and the index of a
// (player plan, opponent plan) pair among the pair networks.
#pragma once

#include <array>

#include "engine/board/board.h"
#include "engine/isa/copies.h"

namespace tavrin {

enum class GamePlan : int {
  PURERACE = 0,
  RACING = 1,
  ATTACKING = 2,
  PRIMING = 3,
  ANCHORING = 4,
};

inline constexpr int GAME_PLAN_COUNT = 5;
// Pair networks: 0 is the pure race, 1 + game_plan_pair_index(a, b) the rest.
inline constexpr int GAME_PLAN_PAIR_COUNT = 17;

TAVRIN_ISA_BEGIN

// "purerace", "racing", "attacking", "priming", "anchoring"; "unknown" for any
// other value.
const char* game_plan_name(GamePlan plan);

GamePlan classify_game_plan(const Board& b);

// 4a + b - 5: 0..15 for plans racing..anchoring. The arguments are not checked.
int game_plan_pair_index(GamePlan a, GamePlan b);

// Name of pair-network index 0..16 ("purerace", "race_race", ...,
// "anch_anch"); "unknown" for any other index.
const char* game_plan_pair_name(int index);
const std::array<const char*, GAME_PLAN_PAIR_COUNT>& game_plan_pair_names();

TAVRIN_ISA_END
}  // namespace tavrin

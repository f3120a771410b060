// Network strategies chosen by type name: the one routine behind
// create_strategy, the unified cube functions and the factories that build a
// search or rollout over a named strategy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/eval/strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// "5nn" (GamePlanStrategy), "pair" (GamePlanPairStrategy), "backgame_pair" and
// "backgame_pair_phased" (BackgameAwarePairStrategy without / with phase
// containment), every network loaded from its path. An unknown name is
// std::invalid_argument "Unknown strategy type: <name>. Valid types: ...",
// raised before the lists are looked at; wrong counts and failed loads raise
// the constructors' errors, leaving nothing allocated.
std::shared_ptr<Strategy> create_base_strategy(const std::string& strategy_type,
                                               const std::vector<std::string>& weight_paths,
                                               const std::vector<int>& hidden_sizes);

std::shared_ptr<Strategy> py_create_strategy(const std::string& strategy_type,
                                             const std::vector<std::string>& weight_paths,
                                             const std::vector<int>& hidden_sizes);

}  // namespace tavrin::adapters

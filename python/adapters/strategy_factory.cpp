/*
 * Maps a strategy-type name to a newly built network strategy by testing the name against four
 * fixed strings in turn and passing the checked path list and the hidden sizes unchanged to the
 * matching constructor. The two backgame names build the same class and differ only in the boolean
 * passed last. py_create_strategy is the Python-facing name for the same routine and adds nothing
 * to it.
 */
#include "python/adapters/strategy_factory.h"

#include <stdexcept>

#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"

namespace tavrin::adapters {

std::shared_ptr<Strategy> create_base_strategy(const std::string& strategy_type,
                                               const std::vector<std::string>& weight_paths,
                                               const std::vector<int>& hidden_sizes) {
  if (strategy_type == "5nn") return std::make_shared<GamePlanStrategy>(checked_paths(weight_paths), hidden_sizes);
  if (strategy_type == "pair") {
    return std::make_shared<GamePlanPairStrategy>(checked_paths(weight_paths), hidden_sizes);
  }
  if (strategy_type == "backgame_pair") {
    return std::make_shared<BackgameAwarePairStrategy>(checked_paths(weight_paths), hidden_sizes, false);
  }
  if (strategy_type == "backgame_pair_phased") {
    return std::make_shared<BackgameAwarePairStrategy>(checked_paths(weight_paths), hidden_sizes, true);
  }
  // Reached only when no name matched, so no path has been checked and no network loaded; the
  // message lists every accepted name.
  throw std::invalid_argument("Unknown strategy type: " + strategy_type +
                              ". Valid types: 5nn, pair, backgame_pair, backgame_pair_phased");
}

std::shared_ptr<Strategy> py_create_strategy(const std::string& strategy_type,
                                             const std::vector<std::string>& weight_paths,
                                             const std::vector<int>& hidden_sizes) {
  return create_base_strategy(strategy_type, weight_paths, hidden_sizes);
}

}  // namespace tavrin::adapters

/*
 * Builds or adopts the seventeen plan-pair networks and maps each position to a network index for
 * the NetworkChoiceStrategy template, which reaches choose, race_choice and single_network through
 * its friend access. Index 0 is the pure-race network and takes the 196-input encoding, while
 * every other index takes the 244-input one, so inputs_of and the tesauro flag both key on idx ==
 * 0. The template is instantiated explicitly at the end to match the extern declaration in the
 * header.
 */
#include "engine/eval/gameplan_pair_strategy.h"

#include <stdexcept>

#include "engine/board/encoding.h"
#include "engine/eval/network_choice_strategy_impl.h"
#include "engine/eval/network_loading.h"

namespace tavrin {

namespace {

// Input count expected of network idx, used both when loading and when checking shared networks,
// so a contact slot given a 196-input network is rejected.
int inputs_of(int idx) { return idx == 0 ? TESAURO_INPUTS : EXTENDED_INPUTS; }

}  // namespace

GamePlanPairStrategy::GamePlanPairStrategy(const std::vector<std::string>& weight_paths,
                                           const std::vector<int>& hidden_sizes) {
  // Both sizes are checked before any file is read.
  if (weight_paths.size() != GAME_PLAN_PAIR_COUNT || hidden_sizes.size() != GAME_PLAN_PAIR_COUNT) {
    throw std::runtime_error("GamePlanPairStrategy requires exactly " + std::to_string(GAME_PLAN_PAIR_COUNT) +
                             " weight paths and hidden sizes, got " + std::to_string(weight_paths.size()) + "/" +
                             std::to_string(hidden_sizes.size()));
  }
  for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) {
    // Loads in index order; a failure throws out of the constructor, so later files are not read.
    nns_[i] = load_network(weight_paths[i], hidden_sizes[i], inputs_of(i),
                           std::string("Failed to load weights for ") + game_plan_pair_name(i) + ": ");
  }
}

GamePlanPairStrategy::GamePlanPairStrategy(Networks networks) {
  for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) {
    nns_[i] = checked_network(std::move(networks[i]), inputs_of(i),
                              std::string("GamePlanPairStrategy ") + game_plan_pair_name(i));
  }
}

// A purerace mover always gives 0. A purerace opponent is folded into racing, so both opponent
// plans share one network, and the +1 keeps 0 free for the pure race.
int GamePlanPairStrategy::pair_network_index(GamePlan mover, GamePlan opponent) {
  if (mover == GamePlan::PURERACE) return 0;
  if (opponent == GamePlan::PURERACE) opponent = GamePlan::RACING;
  return game_plan_pair_index(mover, opponent) + 1;
}

int GamePlanPairStrategy::select_nn_idx(const Board& board) const {
  const GamePlan mover = classify_game_plan(board);
  if (mover == GamePlan::PURERACE) return 0;
  // The mover's plan is tested first, so a pure race never classifies the flipped board.
  return pair_network_index(mover, classify_game_plan(flip(board)));
}

Probs GamePlanPairStrategy::probs_with_nn(const Board& board, int idx) const {
  return candidate_passes::network_probs(*nns_[idx], idx == 0, board);
}

double GamePlanPairStrategy::evaluate_with_nn(const Board& board, int idx) const {
  return cubeless_equity_of(probs_with_nn(board, idx));
}

// Given only a race flag: 0 for a race, ATT_ATT_NETWORK (6) otherwise.
int GamePlanPairStrategy::race_choice(bool race) const { return race ? 0 : ATT_ATT_NETWORK; }

const NeuralNetwork* GamePlanPairStrategy::single_network(int idx, bool& tesauro) const {
  tesauro = idx == 0;
  return nns_[idx].get();
}

template class NetworkChoiceStrategy<GamePlanPairStrategy, int>;

}  // namespace tavrin

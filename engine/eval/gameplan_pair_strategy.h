// Seventeen networks: network 0 for pure races (196-input encoding) and one
// network per ordered pair of contact game plans, the mover's and the
// opponent's (244-input encoding), index game_plan_pair_index(mover,
// opponent) + 1 with a purerace opponent counted as racing. Which position
// chooses the network in each operation: network_choice_strategy.h. The move
// choice given only a race flag takes network 0 for a race and network 6
// ("att_att") otherwise.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/eval/neural_network.h"
#include "engine/eval/network_choice_strategy.h"

namespace tavrin {

class GamePlanPairStrategy : public NetworkChoiceStrategy<GamePlanPairStrategy, int> {
 public:
  using Networks = std::array<std::shared_ptr<NeuralNetwork>, GAME_PLAN_PAIR_COUNT>;
  // "att_att": the contact network when only a race flag is known.
  static constexpr int ATT_ATT_NETWORK = 6;

  // Exactly 17 paths and 17 sizes, else std::runtime_error "GamePlanPairStrategy
  // requires exactly 17 weight paths and hidden sizes, got P/S" before any
  // network is built. Network i is NeuralNetwork(hidden_sizes[i], 196 for 0 or
  // 244, 0.1, 42) loaded from weight_paths[i] in index order; a failure throws
  // std::runtime_error "Failed to load weights for <pair name>: <path>".
  GamePlanPairStrategy(const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes);
  // Shares the networks (a trainer keeps updating them). Throws
  // std::invalid_argument for a null network or a wrong input count.
  explicit GamePlanPairStrategy(Networks networks);

  // Network index of the mover's plan and the opponent's plan: 0 when the
  // mover's plan is purerace, else 1..16.
  static int pair_network_index(GamePlan mover, GamePlan opponent);
  // pair_network_index of board and of its flip.
  int select_nn_idx(const Board& board) const;

  const Networks& nns() const { return nns_; }
  // One full pass of network idx (0..16) on board; not for finished games.
  Probs probs_with_nn(const Board& board, int idx) const;
  double evaluate_with_nn(const Board& board, int idx) const;

 private:
  friend class NetworkChoiceStrategy<GamePlanPairStrategy, int>;
  int choose(const Board& board) const { return select_nn_idx(board); }
  int race_choice(bool race) const;
  const NeuralNetwork* single_network(int idx, bool& tesauro) const;

  Networks nns_;
};

extern template class NetworkChoiceStrategy<GamePlanPairStrategy, int>;

}  // namespace tavrin

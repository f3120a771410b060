// The plan-pair networks extended by two to seven networks for back games
// and their relatives. Layouts by network count n (network 0 is the pure
// race with the 196-input encoding, all others take 244 inputs; 1..16 are the
// plan pairs of GamePlanPairStrategy):
//   19: 17 the mover's back game, 18 the opponent's;
//   20: 17, 18, 19 the back-game categories deep, middle, double (either side);
//   21: as 19, plus 19 and 20 blended with 17 and 18 in long back games
//       (indices BLEND_MOVER and BLEND_OPPONENT);
//   phased (22, 23, 24): the categories 17..19, 20 back-game phase 2,
//       21 containment, 22 snake (23 and 24), 23 massive back game (24).
// Which position chooses the network in each operation: network_choice_strategy.h;
// the move choice given only a race flag takes network 0 for a race and 6
// otherwise. Root routing: a search whose root lies in a pinned network's
// region evaluates its whole tree with that network (root_pin_for).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/neural_network.h"
#include "engine/eval/network_choice_strategy.h"

namespace tavrin {

class BackgameAwarePairStrategy : public NetworkChoiceStrategy<BackgameAwarePairStrategy, int> {
 public:
  // Blended evaluations of the 21-network layout: networks 17 and 19 when the
  // mover holds the anchors, 18 and 20 when the opponent does.
  static constexpr int BLEND_MOVER = 1000;
  static constexpr int BLEND_OPPONENT = 1001;
  // The snake network, pinned by default in the phased 23 and 24 layouts
  // unless the environment variable SELVANE_NO_ROOT_ROUTING is present.
  static constexpr int SNAKE_NETWORK = 22;

  // n = weight_paths.size() must be 19, 20 or 21 (22, 23 or 24 with
  // phase_containment) with n hidden sizes, else std::runtime_error
  // "[Phased ]BackgameAwarePairStrategy requires 19, 20 or 21 weight paths and
  // matching hidden sizes, got P/S" before any network is built. Networks are
  // loaded in index order; a failure throws std::runtime_error
  // "Failed to load weights for index <i>: <path>".
  BackgameAwarePairStrategy(const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes,
                            bool phase_containment);

  // 0..n-1, or BLEND_MOVER / BLEND_OPPONENT.
  int select_nn_idx(const Board& board) const;
  // -1 when no network is pinned; else select_nn_idx(root) when it is pinned, else -1.
  int root_pin_for(const Board& root) const override;

  // Weighted mix of the two back-game networks on one 244-input encoding:
  // P1 + w (P2 - P1) with w = blend_weight of the anchoring side.
  Probs blended_backgame_probs(const Board& board, bool mover_holds_anchors) const;
  // Pip factor (0.5 up to 170 pips, rising by 1/120 per pip to 1.0 at 230)
  // times anchor factor (0.6 for two or fewer anchors, 0.7 for three, 0.8 for more).
  static float blend_weight(int pips, int anchors);

  // Network idx (0..n-1) in one full pass, or the blend of idx >= 1000; not
  // for finished games.
  Probs probs_with_nn(const Board& board, int idx) const;
  double evaluate_with_nn(const Board& board, int idx) const;

  const std::vector<std::shared_ptr<NeuralNetwork>>& nns() const { return nns_; }
  // The pinned network indices; replace only while no search uses the strategy.
  const std::vector<int>& root_pinned() const { return root_pinned_; }
  void set_root_pinned(std::vector<int> nn_indices) { root_pinned_ = std::move(nn_indices); }

 private:
  friend class NetworkChoiceStrategy<BackgameAwarePairStrategy, int>;
  int choose(const Board& board) const { return select_nn_idx(board); }
  int race_choice(bool race) const;
  const NeuralNetwork* single_network(int idx, bool& tesauro) const;
  // The back-game network, its blend, or -1 for an anchoring side with
  // anchors anchors, pips pips and back checkers on its opponent's home board.
  int anchored_choice(int anchors, int pips, int64_t back, int network, int blend) const;

  std::vector<std::shared_ptr<NeuralNetwork>> nns_;
  bool use_blend_ = false;
  bool use_categories_ = false;
  bool phase_containment_ = false;
  bool use_snake_ = false;
  bool use_massive_ = false;
  std::vector<int> root_pinned_;
};

extern template class NetworkChoiceStrategy<BackgameAwarePairStrategy, int>;

}  // namespace tavrin

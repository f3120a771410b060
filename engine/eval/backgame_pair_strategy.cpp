/*
 * Chooses, for each board, one of 19 to 24 evaluation networks, or a blend of two of them, and
 * evaluates with it. The constructor checks the network count, derives the layout flags from that
 * count and the phase flag, and loads the networks in index order. select_nn_idx sends pure races
 * to network 0. It then tests the category predicates, or the anchoring and racing plan pairs, and
 * otherwise falls back to the plan-pair index. Blend indices at or above BLEND_MOVER are evaluated
 * by mixing two back-game networks. root_pin_for compares the choice for the root board with the
 * pinned list.
 */
#include "engine/eval/backgame_pair_strategy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/board/backgame.h"
#include "engine/board/encoding.h"
#include "engine/board/gameplan.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/network_choice_strategy_impl.h"
#include "engine/eval/network_loading.h"

namespace tavrin {

namespace {

// Network indices of the layouts. kOpponentBlendSecond and kPhaseTwo share 20 because the
// 21-network layout and the phased layouts never coexist.
constexpr int kMoverBackgame = 17;
constexpr int kOpponentBackgame = 18;
constexpr int kMoverBlendSecond = 19;
constexpr int kOpponentBlendSecond = 20;
constexpr int kPhaseTwo = 20;
constexpr int kContainment = 21;
constexpr int kMassive = 23;

// Anchors (points with two or more checkers) of the player on points 19..24.
int back_anchors(const Board& b) {
  int n = 0;
  // Only entries of 2 or more count, so empty points and negative entries are never anchors.
  for (int p = 19; p <= 24; ++p) n += b[p] >= 2;
  return n;
}

// The player's checkers on points 19..24 and on the bar, summed wide: boards
// are not validated.
int64_t checkers_back(const Board& b) {
  int64_t n = b[kPlayerBar];
  // Negative entries add nothing, but the bar count is added unclamped.
  for (int p = 19; p <= 24; ++p) n += std::max(b[p], 0);
  return n;
}

std::string count_error(bool phased, size_t paths, size_t sizes) {
  return std::string(phased ? "Phased BackgameAwarePairStrategy requires 22, 23 or 24"
                            : "BackgameAwarePairStrategy requires 19, 20 or 21") +
         " weight paths and matching hidden sizes, got " + std::to_string(paths) + "/" + std::to_string(sizes);
}

}  // namespace

BackgameAwarePairStrategy::BackgameAwarePairStrategy(const std::vector<std::string>& weight_paths,
                                                     const std::vector<int>& hidden_sizes, bool phase_containment) {
  const size_t n = weight_paths.size();
  const size_t lowest = phase_containment ? 22 : 19;
  // The allowed counts are lowest, lowest+1 and lowest+2; hidden sizes must match one to one.
  if (n < lowest || n > lowest + 2 || hidden_sizes.size() != n) {
    throw std::runtime_error(count_error(phase_containment, n, hidden_sizes.size()));
  }
  phase_containment_ = phase_containment;
  // The snake network exists only from 23 phased networks upward, and the massive network only at
  // 24.
  use_snake_ = phase_containment && n >= 23;
  use_massive_ = phase_containment && n == 24;
  // Pins the snake network unless the environment variable is present; clearing root_pinned_ turns
  // root routing off.
  if (use_snake_ && std::getenv("SELVANE_NO_ROOT_ROUTING") == nullptr) root_pinned_ = {SNAKE_NETWORK};
  use_blend_ = !phase_containment && n == 21;
  // The 20-network layout and all phased layouts use the category tests instead of the plan-pair
  // rules.
  use_categories_ = phase_containment || n == 20;
  nns_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Only network 0 takes the Tesauro encoding.
    nns_.push_back(load_network(weight_paths[i], hidden_sizes[i], i == 0 ? TESAURO_INPUTS : EXTENDED_INPUTS,
                                "Failed to load weights for index " + std::to_string(i) + ": "));
  }
}

int BackgameAwarePairStrategy::anchored_choice(int anchors, int pips, int64_t back, int network, int blend) const {
  // Fewer than two anchors gives -1, and the caller falls back to the plan-pair network.
  if (anchors < 2) return -1;
  if (!use_blend_) return network;
  if (anchors >= 3) return blend;
  // With exactly two anchors the blend needs a long game: 210 pips with 7 back checkers blends,
  // while 6 back checkers keeps the plain network.
  return pips >= 200 && back > 6 ? blend : network;
}

int BackgameAwarePairStrategy::select_nn_idx(const Board& board) const {
  const GamePlan mover = classify_game_plan(board);
  // A pure race is settled before the board is flipped.
  if (mover == GamePlan::PURERACE) return 0;
  const Board flipped = flip(board);
  const GamePlan opponent = classify_game_plan(flipped);
  // An opponent in a pure race counts as racing, so the plan pair stays a contact pair.
  const GamePlan contact_opponent = opponent == GamePlan::PURERACE ? GamePlan::RACING : opponent;
  if (use_categories_) {
    // The order of the tests sets priority: snake, containment, massive, back-game category, phase
    // two.
    if (use_snake_ && snake_category(board)) return SNAKE_NETWORK;
    if (phase_containment_ && containment_category(board)) return kContainment;
    if (use_massive_ && massive_category(board)) return kMassive;
    const int category = backgame_category_with_plans(board, mover, contact_opponent);
    // Categories 0..2 map to networks 17..19.
    if (category != -1) return kMoverBackgame + category;
    if (phase_containment_ && backgame_phase(board) == 2) return kPhaseTwo;
  } else if (mover == GamePlan::ANCHORING && contact_opponent == GamePlan::RACING) {
    const auto [mover_pips, opponent_pips] = pip_counts(board);
    // The back-game network is used only when the anchoring mover trails in the race.
    if (mover_pips > opponent_pips) {
      const int idx = anchored_choice(back_anchors(board), mover_pips, checkers_back(board), kMoverBackgame,
                                      BLEND_MOVER);
      if (idx >= 0) return idx;
    }
  } else if (mover == GamePlan::RACING && opponent == GamePlan::ANCHORING) {
    const auto [mover_pips, opponent_pips] = pip_counts(board);
    if (opponent_pips > mover_pips) {
      const int idx = anchored_choice(back_anchors(flipped), opponent_pips, checkers_back(flipped),
                                      kOpponentBackgame, BLEND_OPPONENT);
      if (idx >= 0) return idx;
    }
  }
  // Any board not claimed above uses the ordinary plan-pair network.
  return GamePlanPairStrategy::pair_network_index(mover, contact_opponent);
}

int BackgameAwarePairStrategy::root_pin_for(const Board& root) const {
  if (root_pinned_.empty()) return -1;
  const int idx = select_nn_idx(root);
  return std::find(root_pinned_.begin(), root_pinned_.end(), idx) != root_pinned_.end() ? idx : -1;
}

float BackgameAwarePairStrategy::blend_weight(int pips, int anchors) {
  // 1/120 in single precision.
  constexpr float kPerPip = 0.008333334f;
  float pip_factor = 1.0f;
  if (pips <= 170) {
    pip_factor = 0.5f;
  } else if (pips < 230) {
    // The pip factor rises linearly from 170 pips. For example, 200 pips gives 0.5 + 30/120 =
    // 0.75, which times 0.6 for two anchors makes w = 0.45.
    pip_factor = std::fma(static_cast<float>(pips - 170), kPerPip, 0.5f);
  }
  const float anchor_factor = anchors <= 2 ? 0.6f : (anchors == 3 ? 0.7f : 0.8f);
  return pip_factor * anchor_factor;
}

Probs BackgameAwarePairStrategy::blended_backgame_probs(const Board& board, bool mover_holds_anchors) const {
  float inputs[EXTENDED_INPUTS];
  compute_extended_contact_inputs(board, inputs);
  // Both networks read the same extended encoding, computed once.
  const Probs p1 = nns_[mover_holds_anchors ? kMoverBackgame : kOpponentBackgame]->forward(inputs);
  const Probs p2 = nns_[mover_holds_anchors ? kMoverBlendSecond : kOpponentBlendSecond]->forward(inputs);
  const auto [mover_pips, opponent_pips] = pip_counts(board);
  const float w = mover_holds_anchors ? blend_weight(mover_pips, back_anchors(board))
                                      : blend_weight(opponent_pips, back_anchors(flip(board)));
  Probs out;
  // Each output is p1 + w(p2 - p1).
  for (size_t k = 0; k < out.size(); ++k) out[k] = std::fma(w, p2[k] - p1[k], p1[k]);
  return out;
}

Probs BackgameAwarePairStrategy::probs_with_nn(const Board& board, int idx) const {
  // BLEND_OPPONENT also passes this test and gets the opponent's pair of networks.
  if (idx >= BLEND_MOVER) return blended_backgame_probs(board, idx == BLEND_MOVER);
  return candidate_passes::network_probs(*nns_[idx], idx == 0, board);
}

double BackgameAwarePairStrategy::evaluate_with_nn(const Board& board, int idx) const {
  return cubeless_equity_of(probs_with_nn(board, idx));
}

// Without a board the only choice is between the race network and the plan-pair network
// ATT_ATT_NETWORK.
int BackgameAwarePairStrategy::race_choice(bool race) const { return race ? 0 : GamePlanPairStrategy::ATT_ATT_NETWORK; }

const NeuralNetwork* BackgameAwarePairStrategy::single_network(int idx, bool& tesauro) const {
  tesauro = idx == 0;
  // A blend has no single network, so the caller gets nullptr.
  return idx >= BLEND_MOVER ? nullptr : nns_[idx].get();
}

template class NetworkChoiceStrategy<BackgameAwarePairStrategy, int>;

}  // namespace tavrin

/*
 * Routes leaf evaluation by the strategy's dynamic type. A BearoffStrategy answers the boards its
 * database holds and hands the rest to its base, through any depth of wrappers. The two pair
 * strategies go to pair_batch, which groups candidates by network. An exact GamePlanStrategy
 * evaluates the whole list in one call, and any other strategy goes board by board.
 * leaf_probs_1ply unwraps the same way for a single board and pins the network only for contact
 * boards outside the database.
 */
#include "engine/search/leaf_probs.h"

#include <typeinfo>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/scratch.h"

namespace tavrin {

namespace {

using search_detail::ScratchLease;

// The indices a bearoff layer hands on to its base: one list per nesting
// level, since the base may itself be a bearoff layer.
struct HandedOn {
  std::vector<int> indices;
};

// Scratch of the pair variant: a network per candidate, a done flag per
// candidate and the base of the incremental passes.
struct PairScratch {
  std::vector<int> network;
  std::vector<char> done;
  std::vector<float> base_hidden;
  std::vector<float> base_inputs;
};

template <class Pair>
void pair_batch(const Pair& s, const Boards& boards, const int* indices, int count, Probs* probs, int pin) {
  ScratchLease<PairScratch> lease;
  PairScratch& sc = *lease;
  sc.network.resize(static_cast<size_t>(count));
  sc.done.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const Board& b = boards[static_cast<size_t>(indices[i])];
    // A race board or an unpinned search lets the strategy pick the network; under a pin, any
    // contact board uses the pinned index.
    const int idx = pin < 0 || is_race(b) ? s.select_nn_idx(b) : pin;
    sc.network[static_cast<size_t>(i)] = idx;
    // Indices of 1000 and above are evaluated one board at a time through probs_with_nn and marked
    // done, so the batched passes below never index nns() with them.
    if (idx >= 1000) {
      probs[indices[i]] = s.probs_with_nn(b, idx);
      sc.done[static_cast<size_t>(i)] = 1;
    }
  }
  float inputs[EXTENDED_INPUTS];
  auto encode = [&](int idx, const Board& b) {
    if (idx == 0) {
      compute_tesauro_inputs(b, inputs);
    } else {
      compute_extended_contact_inputs(b, inputs);
    }
  };
  for (int i = 0; i < count; ++i) {
    if (sc.done[static_cast<size_t>(i)]) continue;
    const int idx = sc.network[static_cast<size_t>(i)];
    const NeuralNetwork& net = *s.nns()[static_cast<size_t>(idx)];
    if (sc.base_hidden.size() < static_cast<size_t>(net.n_hidden())) sc.base_hidden.resize(net.n_hidden());
    if (sc.base_inputs.size() < static_cast<size_t>(net.n_inputs())) sc.base_inputs.resize(net.n_inputs());
    encode(idx, boards[static_cast<size_t>(indices[i])]);
    // The first pending candidate of each network gets a full pass that saves its base. Every
    // later candidate on that network then runs forward_from_base from it instead of a full pass.
    probs[indices[i]] = net.forward_save_base(inputs, sc.base_hidden.data(), sc.base_inputs.data());
    sc.done[static_cast<size_t>(i)] = 1;
    for (int j = i + 1; j < count; ++j) {
      if (sc.done[static_cast<size_t>(j)] || sc.network[static_cast<size_t>(j)] != idx) continue;
      encode(idx, boards[static_cast<size_t>(indices[j])]);
      probs[indices[j]] = net.forward_from_base(inputs, sc.base_hidden.data(), sc.base_inputs.data());
      sc.done[static_cast<size_t>(j)] = 1;
    }
  }
}

}  // namespace

Probs leaf_probs_1ply(const Strategy& strategy, const Board& board, bool race, int pin) {
  // A negative pin or a race board needs no pinning, so the whole strategy evaluates it as usual.
  if (pin < 0 || race) return strategy.evaluate_probs(board, race);
  const Strategy* layer = &strategy;
  // Walks down the bearoff wrappers; a board held by any of their databases is left to the full
  // strategy, unpinned.
  while (const auto* wrapper = dynamic_cast<const BearoffStrategy*>(layer)) {
    if (wrapper->db() != nullptr && wrapper->db()->is_bearoff(board)) return strategy.evaluate_probs(board, false);
    layer = wrapper->base().get();
  }
  // Only a BackgameAwarePairStrategy under the wrappers takes the pin; any other base evaluates
  // unpinned.
  if (const auto* backgame = dynamic_cast<const BackgameAwarePairStrategy*>(layer)) {
    return backgame->probs_with_nn(board, pin);
  }
  return strategy.evaluate_probs(board, false);
}

void batch_leaf_probs(const Strategy& strategy, const Boards& boards, const int* indices, int count, Probs* probs,
                      int pin) {
  if (count < 1) return;
  if (const auto* wrapper = dynamic_cast<const BearoffStrategy*>(&strategy)) {
    ScratchLease<HandedOn> lease;
    std::vector<int>& rest = lease->indices;
    rest.clear();
    rest.reserve(static_cast<size_t>(count));
    const BearoffDB* db = wrapper->db();
    for (int i = 0; i < count; ++i) {
      const Board& b = boards[static_cast<size_t>(indices[i])];
      if (db != nullptr && db->is_bearoff(b)) {
        // Database boards are written directly. The others keep their original indices, so the
        // base writes into the same probs slots.
        probs[indices[i]] = db->lookup_probs(b, true);
      } else {
        rest.push_back(indices[i]);
      }
    }
    if (!rest.empty()) {
      batch_leaf_probs(*wrapper->base(), boards, rest.data(), static_cast<int>(rest.size()), probs, pin);
    }
    return;
  }
  if (const auto* backgame = dynamic_cast<const BackgameAwarePairStrategy*>(&strategy)) {
    pair_batch(*backgame, boards, indices, count, probs, pin);
    return;
  }
  if (const auto* pair = dynamic_cast<const GamePlanPairStrategy*>(&strategy)) {
    pair_batch(*pair, boards, indices, count, probs, pin);
    return;
  }
  // typeid matches the exact type only, so a class derived from GamePlanStrategy falls through to
  // the per-board loop.
  if (typeid(strategy) == typeid(GamePlanStrategy)) {
    static_cast<const GamePlanStrategy&>(strategy).evaluate_probs_many(boards, indices, count, probs);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const Board& b = boards[static_cast<size_t>(indices[i])];
    // Each board gets its own race test here, unlike leaf_probs_1ply, whose race flag comes from
    // the caller.
    probs[indices[i]] = strategy.evaluate_probs(b, is_race(b));
  }
}

bool leaf_probs_per_board(const Strategy& strategy) {
  const Strategy* layer = &strategy;
  while (const auto* wrapper = dynamic_cast<const BearoffStrategy*>(layer)) layer = wrapper->base().get();
  return typeid(*layer) == typeid(GamePlanStrategy);
}

}  // namespace tavrin

/*
 * Turns candidate boards into network outputs with few forward passes. encode picks the input
 * encoding by the tesauro flag. GroupedPasses collects boards per network in a thread-local list;
 * run then encodes each group's boards row after row into one buffer, makes one forward_batch
 * call, and copies the results back to the callers' Probs. incremental scores a candidate list:
 * finished games come from terminal_probs, the first live board takes a full pass that saves its
 * base, and the rest are evaluated from that saved base. It returns the index with the best
 * cubeless equity.
 */
#include "engine/eval/candidate_passes.h"

#include <vector>

#include "engine/board/encoding.h"

namespace tavrin::candidate_passes {

namespace {

// Scratch of the batch family, one set per thread: the calls never nest, and
// the vectors keep their capacity, so steady-state calls do not allocate.
struct Scratch {
  std::vector<int> live;  // indices of the candidates that are not finished games
  std::vector<float> base_hidden;
  std::vector<float> base_inputs;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void write(const Outputs& out, size_t i, double e, const Probs& p) {
  if (out.equities) out.equities[i] = e;
  if (out.probs) out.probs[i] = p;
}

}  // namespace

void encode(const Board& board, bool tesauro, float* out) {
  if (tesauro) {
    compute_tesauro_inputs(board, out);
  } else {
    compute_extended_contact_inputs(board, out);
  }
}

Probs network_probs(const NeuralNetwork& net, bool tesauro, const Board& board) {
  float inputs[EXTENDED_INPUTS];
  encode(board, tesauro, inputs);
  return net.forward(inputs);
}

namespace {

// The boards a GroupedPasses holds until its run, and the buffers of the run.
struct GroupScratch {
  struct Item {
    const Board* board;
    Probs* out;
    int group;
  };
  std::vector<Item> items;
  std::vector<float> inputs;  // one group's encodings, row after row
  std::vector<Probs> probs;   // and their results
};

GroupScratch& group_scratch() {
  thread_local GroupScratch s;
  return s;
}

}  // namespace

// The item list is per thread, not per object: constructing a GroupedPasses drops items an earlier
// one on this thread left unrun, and two instances collecting at once on one thread would mix
// their items.
GroupedPasses::GroupedPasses() { group_scratch().items.clear(); }

void GroupedPasses::add(const NeuralNetwork& net, bool tesauro, const Board& board, Probs* out) {
  int g = 0;
  while (g < n_groups_ && groups_[g].net != &net) ++g;
  if (g == kMaxNetworks) {
    run();
    g = 0;
  }
  if (g == n_groups_) groups_[n_groups_++] = {&net, tesauro, 0};
  ++groups_[g].count;
  group_scratch().items.push_back({&board, out, g});
}

void GroupedPasses::run() {
  GroupScratch& s = group_scratch();
  for (int g = 0; g < n_groups_; ++g) {
    const Group& group = groups_[g];
    const size_t ni = static_cast<size_t>(group.net->n_inputs());
    // Each group needs count rows of its network's n_inputs floats. The buffers only grow, so once
    // the largest batch has been seen on this thread no run allocates.
    if (s.inputs.size() < group.count * ni) s.inputs.resize(group.count * ni);
    if (s.probs.size() < static_cast<size_t>(group.count)) s.probs.resize(group.count);
    size_t row = 0;
    // Both scans walk the items in the same order and filter by group, so row r of the batch is
    // this group's r-th item in each pass.
    for (const GroupScratch::Item& item : s.items) {
      if (item.group == g) encode(*item.board, group.tesauro, s.inputs.data() + ni * row++);
    }
    group.net->forward_batch(s.inputs.data(), s.probs.data(), group.count);
    row = 0;
    for (const GroupScratch::Item& item : s.items) {
      if (item.group == g) *item.out = s.probs[row++];
    }
  }
  s.items.clear();
  n_groups_ = 0;
}

int incremental(const Boards& candidates, const NeuralNetwork& net, bool tesauro, const Outputs& out) {
  const size_t n = candidates.size();
  // With at most one candidate there is no base to reuse, so each board gets a full network_probs
  // pass through scan.
  if (n <= 1) return scan(candidates, [&](const Board& b) { return network_probs(net, tesauro, b); }, out);

  Scratch& s = scratch();
  s.live.clear();
  int best = 0;
  double best_eq = -1e30;
  Probs best_p{};
  auto consider = [&](size_t i, const Probs& p) {
    const double e = cubeless_equity_of(p);
    write(out, i, e, p);
    if (e > best_eq) {
      best_eq = e;
      best = static_cast<int>(i);
      best_p = p;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const int r = check_game_over(candidates[i]);
    // A finished game is scored without the network and kept out of live, so the saved base always
    // comes from a live board.
    if (r != 0) {
      consider(i, terminal_probs(r));
    } else {
      s.live.push_back(static_cast<int>(i));
    }
  }
  if (!s.live.empty()) {
    s.base_hidden.resize(static_cast<size_t>(net.n_hidden()));
    s.base_inputs.resize(static_cast<size_t>(net.n_inputs()));
    float inputs[EXTENDED_INPUTS];
    encode(candidates[s.live[0]], tesauro, inputs);
    // The first live board's full pass saves its hidden layer and inputs. Every later live board
    // is evaluated from that saved state.
    consider(s.live[0], net.forward_save_base(inputs, s.base_hidden.data(), s.base_inputs.data()));
    for (size_t k = 1; k < s.live.size(); ++k) {
      encode(candidates[s.live[k]], tesauro, inputs);
      consider(s.live[k], net.forward_from_base(inputs, s.base_hidden.data(), s.base_inputs.data()));
    }
  }
  // Finished games are considered before live ones, so an equity tie goes to a finished game even
  // when a live board has a lower index.
  if (out.best) *out.best = best_p;
  return best;
}

}  // namespace tavrin::candidate_passes

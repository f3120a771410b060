// Candidate-list passes shared by the strategies that choose one network per
// call from the position before the move (game plan, plan pair, back game).
// Internal to engine/eval: the strategies' .cpp files use it, callers use the
// Strategy interface.
#pragma once

#include "engine/board/board.h"
#include "engine/board/encoding.h"
#include "engine/cube/probs.h"
#include "engine/eval/neural_network.h"
#include "engine/eval/strategy.h"

namespace tavrin::candidate_passes {

// Where a pass writes; each pointer may be null. equities and probs hold one
// entry per candidate, best receives the returned candidate's Probs.
struct Outputs {
  double* equities = nullptr;
  Probs* probs = nullptr;
  Probs* best = nullptr;
};

// The 196-input encoding when tesauro, else the 244-input one; out holds
// EXTENDED_INPUTS floats.
void encode(const Board& board, bool tesauro, float* out);

// One network pass on board's encoding.
Probs network_probs(const NeuralNetwork& net, bool tesauro, const Board& board);

// Every candidate in list order: a finished game from its result, any other
// from probs_of(candidate). Returns the first index of the strictly greatest
// equity, -1 for an empty list. best follows each change of the best index.
// The first candidate is taken before any comparison, so a list whose
// equities are NaN (a network whose weights overflowed) still gives an index
// into it.
template <class ProbsOf>
int scan(const Boards& candidates, const ProbsOf& probs_of, const Outputs& out) {
  int best = -1;
  double best_eq = -1e30;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int r = check_game_over(candidates[i]);
    const Probs p = r != 0 ? terminal_probs(r) : probs_of(candidates[i]);
    const double e = cubeless_equity_of(p);
    if (out.equities) out.equities[i] = e;
    if (out.probs) out.probs[i] = p;
    if (best < 0 || e > best_eq) {
      best_eq = e;
      best = static_cast<int>(i);
      if (out.best) *out.best = p;
    }
  }
  return best;
}

// Full passes of boards, each through its own network: the boards of one
// network go through it together (forward_batch reads each weight row once
// for several of them). Every result equals network_probs of its board.
// Uses the calling thread's batch buffers: one GroupedPasses per thread at a
// time.
class GroupedPasses {
 public:
  GroupedPasses();
  // Evaluates board (not a finished game, alive until the run) with net into
  // *out, at the next run() at the latest.
  void add(const NeuralNetwork& net, bool tesauro, const Board& board, Probs* out);
  // Evaluates every board added since the last run.
  void run();

 private:
  static constexpr int kMaxNetworks = 8;  // a ninth network runs the others first
  struct Group {
    const NeuralNetwork* net;
    bool tesauro;
    int count;
  };
  Group groups_[kMaxNetworks];
  int n_groups_ = 0;
};

// The batch family with one network for the whole list: -1 when empty; a
// single candidate by one full pass; otherwise finished games first (scored
// by their result), then the first live candidate in full keeping its base
// and every further one incrementally from that base (per-thread scratch,
// sized to net). Ties go to the earlier candidate within each group, and to
// a finished game over a live one.
int incremental(const Boards& candidates, const NeuralNetwork& net, bool tesauro, const Outputs& out);

}  // namespace tavrin::candidate_passes

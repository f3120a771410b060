// The cubeful recursion below the first two plies of the detailed cube
// decision (cube_decision_details.h): the values of a pre-roll position for
// several cube states at once, with the cube actions of both sides at every
// node, like cubeful_eval_recursive but with move rules of its own, its own
// per-thread cache and the profiling counters (cubeful_counters.h).
//
// Moves: the legal plays (sorted), the 15 best by the reply pre-filter when
// there are more than 16, then the play with the best cl2cf value for the
// node's first cube state, or the best cubeless play when the node has no
// usable state. Leaves are one evaluate_probs call each.
//
// Cache: per thread, 8192 entries keyed by board, depth and state count,
// valid only under the epoch of the decision that stored them. Within one
// decision the states of a node follow from its depth, so these keys are
// enough; every decision takes a new epoch once (next_details_epoch) and
// hands it down, so concurrent decisions never read each other's entries.
// Internal to the search code.
#pragma once

#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"

namespace tavrin {
class GamePlanStrategy;
}

namespace tavrin::search_detail {

// What every node of one detailed decision shares, read-only.
struct DetailSearch {
  const Strategy* strategy;                    // values the leaves, chooses the moves
  const GamePlanStrategy* game_plan_strategy;  // strategy as a GamePlanStrategy, or null
  const Strategy* filter_strategy;             // reply pre-filter, may be null
  int threads;                                 // budget of a node that runs its rolls in parallel
  uint64_t epoch;                              // the decision's cache epoch
};

// Values of board (side on roll) for n states into out[0 .. n-1], and the
// cubeless probabilities into *probs_out when not null. parallel: the 21
// rolls run on the worker pool (threads >= 2, plies >= 2), and the children
// too while plies > 3. Any n and depth: buffers beyond 128 expanded states
// go to the heap, and nodes of more than 64 states are not cached.
void cubeful_recursive_multi(const Board& board, const CubeInfo* states, int n, const DetailSearch& search,
                             int plies, bool parallel, float* out, Probs* probs_out);

// The play for roll (d1, d2) at board chosen by the cubeless rule above:
// out receives the sorted legal plays; the result is the chosen index in
// out (-1 for an empty list, which the generator never gives).
int generate_filtered_moves(const Board& board, int d1, int d2, const Strategy& strategy,
                            const GamePlanStrategy* game_plan_strategy, Boards& out, const Strategy* prefilter);

// Takes the next epoch of the detailed decisions' caches (atomically).
uint64_t next_details_epoch();

uint64_t recursive_multi_cache_key(const Board& b, int plies, int n);

}  // namespace tavrin::search_detail

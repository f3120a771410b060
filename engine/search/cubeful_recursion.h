// Internals of the cubeful recursion shared by the search code (the N-ply
// entry points, cube decisions and their detailed variants build on them).
// Not for callers outside engine/search.
#pragma once

#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/candidate_memo.h"

namespace tavrin::search_detail {

// One call of the recursion, shared read-only by all its nodes.
struct EvalCtx {
  const Strategy* strategy;         // values the leaves and chooses every move
  const Strategy* filter_strategy;  // reply pre-filter, may be null
  int root_plies;                   // nodes with fewer plies are deep nodes
  int threads;                      // thread budget
  bool deep_prefilter;              // prune wide contact replies harder at deep nodes
  int root_pin;                     // pinned network, -1 for none
  uint64_t cache_seed;              // identity of the search in the node cache
  CandidateMemo* memo;              // the calling thread's candidate memo, may be null
  bool per_board_leaves;            // leaf_probs_per_board(*strategy)
};

// The context of one call: cache_seed folds in everything besides board,
// states and depth that changes a node's value; memo is the calling thread's
// active candidate memo.
EvalCtx make_eval_ctx(const Strategy& strategy, const Strategy* filter_strategy, int root_plies, int threads,
                      bool deep_prefilter, int root_pin);

// Node values of board (side on roll) for n states; results[0 .. n-1], and
// *probs_out (may be null). Any n and depth: buffers beyond the usual sizes
// go to the heap.
void cubeful_eval_recursive(const Board& board, const CubeInfo* states, int n, const EvalCtx& ctx, int plies,
                            bool nd_only, float* results, Probs* probs_out, bool parallel);

// out[2i]: state i (no double); out[2i+1]: its double/take twin or an empty
// slot. With flip the states are turned to the other side's view.
void expand_cube_states(const CubeInfo* in, int n, bool nd_only, CubeInfo* out, bool flip);

// Values of a leaf node whose roller's position is board, from q, the
// probabilities of flip(board) (the other side, after its move).
void leaf_cubeful_equities(const Board& board, const CubeInfo* states, int n, bool nd_only, const Probs& q,
                           float* values, Probs* probs_out);

constexpr bool is_empty_slot(const CubeInfo& s) { return s.cube_value <= 0; }

// Value of a state when the game has ended with outcome probabilities p.
float terminal_value(const Probs& p, const CubeInfo& s);
// Value of a state for cubeless probabilities p.
float cubeless_value(const Probs& p, const CubeInfo& s);
// max(ND, min(DT, DP)) of the roller of state s: dt is the searched value of
// its double/take twin (in units of the doubled cube for money).
float cube_action_value(float nd, float dt, const CubeInfo& s);

}  // namespace tavrin::search_detail

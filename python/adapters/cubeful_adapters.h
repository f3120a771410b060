// Adapters of the cubeful N-ply functions: the cubeful equity and the
// cubeless probabilities of the cube-aware N-ply tree for one pre-roll
// position and one cube state, and the profiling counters of the detailed
// cube decision.
#pragma once

#include <memory>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// The arguments after the strategy, in parameter order.
struct CubefulArgs {
  int n_plies;
  int filter_max_moves;
  float filter_threshold;
  int n_threads;
  int cube_value;
  int away1;
  int away2;
  bool is_crawford;
  bool jacoby;
  bool beaver;
  const BearoffDB* bearoff_db;
};

// The equity functions play money unless both away scores are positive; the
// probability functions raise negative away scores to 0. Then a cube value
// below 1, a match cube that check_match_args refuses and a depth above
// kMaxSearchPlies are ValueErrors. The search runs without the interpreter
// lock. A strategy of None makes the shared-holder forms not match, like the
// reference forms.
float py_cubeful_equity_nply_gameplan(const BoardArg& board, CubeOwner owner, GamePlanStrategy& strategy,
                                      const CubefulArgs& args);
float py_cubeful_equity_nply_strategy(const BoardArg& board, CubeOwner owner, Strategy& strategy,
                                      const CubefulArgs& args);
float py_cubeful_equity_nply_unified(const BoardArg& board, CubeOwner owner, const std::shared_ptr<Strategy>& strategy,
                                     const CubefulArgs& args);
py::list py_cubeful_probs_nply_gameplan(const BoardArg& board, CubeOwner owner, GamePlanStrategy& strategy,
                                        const CubefulArgs& args);
py::list py_cubeful_probs_nply_strategy(const BoardArg& board, CubeOwner owner,
                                        const std::shared_ptr<Strategy>& strategy, const CubefulArgs& args);
// {"probs": [...], "equity": float}; a non-empty root_board (checked like the
// board) pins the network its strategy names for it.
py::dict py_cubeful_probs_and_equity_nply(const BoardArg& board, CubeOwner owner,
                                          const std::shared_ptr<Strategy>& strategy, const CubefulArgs& args,
                                          const BoardArg& root_board);

// {"leaf_count", "internal_count", "cache_hit_count", "move_gen_count", "total_candidates"}.
py::dict py_get_cubeful_counters();

}  // namespace tavrin::adapters

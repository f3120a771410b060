// Adapters of the batch analyses: batch_evaluate_positions (pre-roll
// positions with a one-ply cube verdict), batch_evaluate_post_move and
// batch_checker_play at one ply and with N-ply rescoring.
//
// Each reads every item into a request record with the interpreter lock held
// (the first bad item fails the call before any evaluation, its message
// starting with the parameter name and the item's index, e.g. "inputs[3]: "),
// releases the lock while the items run on threads of its own (batch_frame.h),
// then builds one result per item in input order. Ctrl-C stops the workers
// before their next item and raises KeyboardInterrupt.
//
// The overloads for GamePlanStrategy and for any Strategy run the same steps;
// those that take a MultiPlyStrategy run them too and then empty the calling
// thread's search caches (MultiPlyStrategy::clear_cache, without the lock).
// They take the search by shared ownership and refuse an empty handle with
// TypeError.
#pragma once

#include <memory>

#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/strategy.h"
#include "engine/search/multiply_strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// Items (board, cube_value, owner) or (board, cube_value, owner, away1, away2,
// is_crawford); one dict per item: "probs", "cubeless_equity",
// "cubeful_equity", "equity_nd", "equity_dt", "equity_dp", "should_double",
// "should_take", "is_beaver", "optimal_action". A search gives its N-ply
// probabilities; the cube verdict stays the one-ply rule over them.
py::list py_batch_evaluate_positions_multiply(const py::list& positions,
                                              const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads,
                                              bool jacoby, bool beaver);
py::list py_batch_evaluate_positions_gameplan(const py::list& positions, const GamePlanStrategy& strategy,
                                              int n_threads, bool jacoby, bool beaver);
py::list py_batch_evaluate_positions_strategy(const py::list& positions, const Strategy& strategy, int n_threads,
                                              bool jacoby, bool beaver);

// Items (board, owner), (board, owner, cube_value, away1, away2) or the same
// with is_crawford; one dict per item: "probs", "cubeless_equity",
// "cubeful_equity".
py::list py_batch_evaluate_post_move_multiply(const py::list& positions,
                                              const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads,
                                              bool jacoby);
py::list py_batch_evaluate_post_move_gameplan(const py::list& positions, const GamePlanStrategy& strategy,
                                              int n_threads, bool jacoby);
py::list py_batch_evaluate_post_move_strategy(const py::list& positions, const Strategy& strategy, int n_threads,
                                              bool jacoby);

// Items {board, die1, die2, cube_value, cube_owner[, away1, away2[,
// is_crawford]]}; one dict {"moves": [...]} per item, the moves best first.
// The filter arguments are accepted and not used at one ply.
py::list py_batch_checker_play_gameplan(const py::list& inputs, const GamePlanStrategy& strategy_1ply,
                                        int filter_max_moves, float filter_threshold, int n_threads, bool jacoby,
                                        bool beaver);
py::list py_batch_checker_play_strategy(const py::list& inputs, const Strategy& strategy_1ply, int filter_max_moves,
                                        float filter_threshold, int n_threads, bool jacoby, bool beaver);

// The same items scored at one ply by strategy_1ply, then rescored: every
// play gets the cubeful N-ply equity of a search over strategy_1ply at
// strategy_nply's depth (cube at 1 after the move), and the plays that the
// filter keeps, then the leading two, get strategy_nply's probabilities
// ("eval_level" "<N>-ply"). Ctrl-C also stops between the plays of a roll.
py::list py_batch_checker_play_gameplan_nply(const py::list& inputs, const GamePlanStrategy& strategy_1ply,
                                             const std::shared_ptr<MultiPlyStrategy>& strategy_nply,
                                             int filter_max_moves, float filter_threshold, int n_threads,
                                             bool jacoby, bool beaver);
py::list py_batch_checker_play_strategy_nply(const py::list& inputs, const Strategy& strategy_1ply,
                                             const std::shared_ptr<MultiPlyStrategy>& strategy_nply,
                                             int filter_max_moves, float filter_threshold, int n_threads,
                                             bool jacoby, bool beaver);

}  // namespace tavrin::adapters

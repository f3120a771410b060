// Performance rating: a strategy chooses a move in every recorded decision,
// optionally among the moves that a cheaper strategy keeps, and is charged the
// rollout equity it gives up, summed per game plan of the position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"
#include "engine/train/stop_check.h"

namespace tavrin {

struct PRDecision {
  Board board{};  // before the move, from the side on roll
  int32_t die1 = 0;
  int32_t die2 = 0;
  Boards candidates;                     // after each candidate move, mover's view (not mirrored)
  std::vector<double> rollout_equities;  // one per candidate, same order
};

// Sums of a rating run; the arrays are indexed by GamePlan.
struct PRResult {
  std::array<double, GAME_PLAN_COUNT> error_sum{};
  std::array<int32_t, GAME_PLAN_COUNT> n_decisions{};
  std::array<int32_t, GAME_PLAN_COUNT> n_with_error{};
  int32_t n_outside = 0;  // chosen move not among the candidates
  int32_t n_skipped = 0;  // fewer than two candidates: not scored

  friend bool operator==(const PRResult&, const PRResult&) = default;
};

// What makes a decision unscorable ("" when nothing): dice outside 1..6, or
// fewer rollout equities than candidates.
std::string pr_decision_problem(const PRDecision& d);

// Rates every decision on up to n_threads participants of the worker pool (<
// 1: one per hardware thread), in contiguous slices of at least 64; the sums
// run in decision order, so they do not depend on the thread count. With a filter strategy, the
// moves are ranked by its evaluate and the strategy picks, by cubeless
// equity, among the top filter.max_moves within filter.threshold of the best;
// the filter must then keep at least one move (max_moves >= 1, threshold >= 0).
// Bad input throws std::invalid_argument before any decision is scored. stop
// runs on the calling thread between decisions (see stop_check.h).
PRResult score_benchmark_pr(const Strategy& strategy, const Strategy* filter_strategy,
                            const std::vector<PRDecision>& decisions, const MoveFilter& filter, int n_threads,
                            const StopCheck& stop = {});

}  // namespace tavrin

/*
 * Scores move choices against expert-ranked answers. score_benchmarks and benchmark_set_score both
 * go through score_benchmarks_per_scenario. That function checks every scenario, picks a slice
 * count from the strategy's dynamic type and the thread count, and hands contiguous slices to
 * for_each_slice. Each slice walks its scenarios with one reused candidate list and writes one
 * loss per scenario into the caller's array at the slice's own offset. One StopSignal is polled
 * between problems, and rethrow_if_stopped runs only after every slice has returned.
 */
#include "engine/train/benchmark_scoring.h"

#include <stdexcept>

#include "engine/board/moves.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/train/scoring_common.h"

namespace tavrin {

namespace {

Boards slice_candidates() {
  Boards b;
  // Room for 32 boards is reserved once per slice, and every problem refills this same list, so
  // later problems reuse its storage.
  b.reserve(32);
  return b;
}

// The problems first[0..n-1] in order with one candidate list, their losses
// written to out[0..n-1]. Stops early once signal says so.
void score_benchmark_slice_per_scenario(const Strategy& strategy, const BenchmarkScenario* first, int n,
                                        double* out, StopSignal& signal) {
  Boards candidates = slice_candidates();
  // Each out[i] is written before the next stop check, so after a stop the remaining entries keep
  // whatever the caller put there.
  for (int i = 0; i < n && !signal.should_stop(); ++i) out[i] = benchmark_loss(strategy, first[i], candidates);
}

}  // namespace

std::string scenario_problem(const BenchmarkScenario& s) {
  // The dice are checked first, so a scenario with both problems reports only the dice.
  std::string problem = detail::dice_problem(s.die1, s.die2);
  if (problem.empty()) {
    problem = detail::values_problem("ranked_errors", s.ranked_errors.size(), s.ranked_boards.size(), "ranked boards");
  }
  return problem;
}

void check_scenario(const BenchmarkScenario& s) {
  const std::string problem = scenario_problem(s);
  if (!problem.empty()) throw std::invalid_argument(problem);
}

int benchmark_slice_size(const Strategy& strategy) {
  // By the dynamic type: a strategy that wraps a searcher counts as any other.
  if (dynamic_cast<const RolloutStrategy*>(&strategy) != nullptr) return 4;
  if (dynamic_cast<const MultiPlyStrategy*>(&strategy) != nullptr) return 8;
  // Example with 8 threads: 100 problems give one slice for a plain evaluator (100 / 64 = 1) but 8
  // for a rollout strategy (min(25, 8)).
  return 64;
}

double benchmark_loss(const Strategy& strategy, const BenchmarkScenario& s, Boards& candidates) {
  possible_boards(s.start_board, s.die1, s.die2, candidates);
  // With a single legal board the strategy is not consulted and index 0 is taken.
  const size_t pick = candidates.size() > 1 ? static_cast<size_t>(strategy.best_move_index(candidates, s.start_board)) : 0;
  // Flipped because ranked_boards are stored mirrored, so both sides of the comparison below share
  // one view.
  const Board chosen = flip(candidates[pick]);
  for (size_t j = 0; j < s.ranked_boards.size(); ++j) {
    // A match on the first ranked move costs 0.0 whatever ranked_errors[0] holds; with errors {0,
    // 0.03, 0.11}, a match at j = 2 costs 0.11.
    if (s.ranked_boards[j] == chosen) return j == 0 ? 0.0 : s.ranked_errors[j];
  }
  // A move outside the ranked list is charged the last error (0.11 in that example), but only when
  // at least two errors exist; otherwise it costs 0.0.
  return s.ranked_errors.size() >= 2 ? s.ranked_errors.back() : 0.0;
}

void score_benchmarks_per_scenario(const Strategy& strategy, const std::vector<BenchmarkScenario>& scenarios,
                                   double* errors, int n_threads, const StopCheck& stop) {
  const int n = static_cast<int>(scenarios.size());
  // An empty set returns before the null check, so errors may be null then.
  if (n == 0) return;
  if (errors == nullptr) throw std::invalid_argument("score_benchmarks_per_scenario needs an output array");
  // Every scenario is checked before any is scored, so a bad one throws with nothing written to
  // errors.
  detail::check_each(scenarios, "scenario", scenario_problem);
  const int t = detail::scoring_slice_count(n, benchmark_slice_size(strategy), n_threads);
  StopSignal signal(stop);
  // begin and count give the same offsets into scenarios and errors, so the slices write disjoint
  // ranges.
  detail::for_each_slice(n, t, signal, [&](int, int begin, int count) {
    score_benchmark_slice_per_scenario(strategy, scenarios.data() + begin, count, errors + begin, signal);
  });
  signal.rethrow_if_stopped();
}

BenchmarkResult score_benchmarks(const Strategy& strategy, const std::vector<BenchmarkScenario>& scenarios,
                                 int n_threads, const StopCheck& stop) {
  if (scenarios.empty()) return {};
  // Losses are summed in set order, so the total is the same for any thread count.
  std::vector<double> losses(scenarios.size());
  score_benchmarks_per_scenario(strategy, scenarios, losses.data(), n_threads, stop);
  BenchmarkResult result;
  for (double l : losses) result.total_error += l;
  result.count = static_cast<int32_t>(losses.size());
  return result;
}

double benchmark_set_score(const Strategy& strategy, const std::vector<BenchmarkScenario>* scenarios,
                           const StopCheck& stop, int n_threads) {
  // -1.0 marks a missing set, distinct from the 0.0 that a set with all-zero losses scores.
  if (scenarios == nullptr || scenarios->empty()) return -1.0;
  const BenchmarkResult r = score_benchmarks(strategy, *scenarios, n_threads, stop);
  // Multiplied before dividing, so this can differ in the last bits from BenchmarkResult::score,
  // which divides first.
  return r.count < 1 ? 0.0 : r.total_error * 1000.0 / r.count;
}

}  // namespace tavrin

// Benchmark scoring of move choices: a strategy picks a move in every problem
// of a set and is charged the equity that an expert analysis says the move
// gives up. The set is scored in contiguous slices on the worker pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/eval/strategy.h"
#include "engine/train/stop_check.h"

namespace tavrin {

struct BenchmarkScenario {
  Board start_board{};  // before the move, from the side on roll
  int32_t die1 = 0;
  int32_t die2 = 0;
  Boards ranked_boards;               // after each ranked move, mirrored (flip), best first
  std::vector<double> ranked_errors;  // equity each ranked move gives up, one per ranked board
};

struct BenchmarkResult {
  double total_error = 0.0;
  int32_t count = 0;
  // Mean error per problem times 1000 (divided first); 0.0 without problems.
  double score() const { return count > 0 ? total_error / count * 1000.0 : 0.0; }
};

// What makes a scenario unscorable ("" when nothing): dice outside 1..6, or
// fewer errors than ranked boards.
std::string scenario_problem(const BenchmarkScenario& s);
// Throws std::invalid_argument with scenario_problem's text.
void check_scenario(const BenchmarkScenario& s);

// Problems per slice for this strategy: small slices for expensive searchers
// keep the pool busy (8 for a MultiPlyStrategy), large ones keep scheduling
// cheap for 1-ply evaluators (64).
int benchmark_slice_size(const Strategy& strategy);

// Loss of one problem; candidates is the caller's reusable list.
double benchmark_loss(const Strategy& strategy, const BenchmarkScenario& s, Boards& candidates);

// The whole set on up to n_threads participants of the worker pool (n_threads
// < 1: one per hardware thread), in contiguous slices, never more
// participants than slices; the losses are summed in set order, so the result
// does not depend on the thread count. Every scenario is checked first:
// std::invalid_argument "scenario i: ..." for the first unscorable one. stop
// runs on the calling thread between problems (see stop_check.h).
BenchmarkResult score_benchmarks(const Strategy& strategy, const std::vector<BenchmarkScenario>& scenarios,
                                 int n_threads, const StopCheck& stop = {});
// errors receives one loss per scenario, in set order.
void score_benchmarks_per_scenario(const Strategy& strategy, const std::vector<BenchmarkScenario>& scenarios,
                                   double* errors, int n_threads, const StopCheck& stop = {});

// The training drivers' benchmark score: -1.0 without a set (null or empty),
// otherwise total error * 1000 / count (multiplied first), 0.0 when nothing
// was counted. Scored on n_threads participants (below 1: one per hardware
// thread).
double benchmark_set_score(const Strategy& strategy, const std::vector<BenchmarkScenario>* scenarios,
                           const StopCheck& stop = {}, int n_threads = 0);

}  // namespace tavrin

// Benchmark sets and the scoring of strategies on them: the ScenarioSet
// container, scenario construction and the score_benchmarks_* adapters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/eval/pubeval.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/train/benchmark_scoring.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

using Scenarios = std::vector<BenchmarkScenario>;
// A set's scenarios as they stood when the snapshot was taken: kept alive and
// unchanged however the set changes afterwards.
using ScenariosSnapshot = std::shared_ptr<const Scenarios>;

// A benchmark set built once from Python and used by many calls. Calls that
// run without the interpreter lock read a snapshot taken while they held it,
// so another Python thread may add to the set meanwhile: a change copies the
// scenarios first while a snapshot shares them (copy on write). Every member
// runs, and every snapshot is taken and dropped, with the lock held.
class ScenarioSet {
 public:
  ScenariosSnapshot snapshot() const { return scenarios_; }
  size_t size() const { return scenarios_->size(); }
  void reserve(size_t n);
  void add(BenchmarkScenario s);

 private:
  // The scenarios to change, with room for at least capacity: a copy of them
  // while a snapshot shares them. On failure the set is unchanged.
  Scenarios& writable(size_t capacity);

  std::shared_ptr<Scenarios> scenarios_ = std::make_shared<Scenarios>();
};

std::shared_ptr<ScenarioSet> py_ScenarioSet_init();
void py_ScenarioSet_reserve(ScenarioSet& set, int n);
int py_ScenarioSet_size(const ScenarioSet& set);
// Boards without 26 entries: RuntimeError; dice outside 1..6 or fewer errors
// than ranked boards: ValueError. A failed add leaves the set unchanged.
void py_ScenarioSet_add(ScenarioSet& set, const BoardArg& start_board, int die1, int die2,
                        const std::vector<BoardArg>& ranked_boards, const std::vector<double>& ranked_errors);
BenchmarkScenario py_make_scenario(const BoardArg& start_board, int die1, int die2,
                                   const std::vector<BoardArg>& ranked_boards,
                                   const std::vector<double>& ranked_errors);
std::unique_ptr<BenchmarkScenario> py_BenchmarkScenario_init();
std::unique_ptr<BenchmarkResult> py_BenchmarkResult_init();
double py_BenchmarkResult_score(const BenchmarkResult& r);

// What a trainer receives for a benchmark set: the snapshot's scenarios, or
// no benchmark (null) when it is empty. The caller keeps the snapshot until
// the trainer returns (a temporary one would leave the pointer dangling).
const Scenarios* optional_scenarios(const ScenariosSnapshot& snapshot);
const Scenarios* optional_scenarios(ScenariosSnapshot&&) = delete;

// Scores with the interpreter lock released; Ctrl-C stops it. Called with the
// lock held. A set is scored as it stands now, through a snapshot kept until
// scoring ends, so other threads may add to it meanwhile; plain scenarios (a
// list's temporary copy) must simply outlive the call.
BenchmarkResult score_with_lock_released(const Strategy& strategy, const ScenarioSet& set, int n_threads);
BenchmarkResult score_with_lock_released(const Strategy& strategy, const Scenarios& scenarios, int n_threads);
// One error per scenario, in set order.
std::vector<double> score_per_scenario_with_lock_released(const Strategy& strategy, const ScenarioSet& set,
                                                          int n_threads);
std::vector<double> score_per_scenario_with_lock_released(const Strategy& strategy, const Scenarios& scenarios,
                                                          int n_threads);

BenchmarkResult py_score_benchmarks_pubeval_scenarioset(const ScenarioSet& scenarios, PubEval::WeightSource weights,
                                                        int n_threads);
BenchmarkResult py_score_benchmarks_pubeval_list(const Scenarios& scenarios, PubEval::WeightSource weights,
                                                 int n_threads);
BenchmarkResult py_score_benchmarks_nn_scenarioset(const ScenarioSet& scenarios, const std::string& weights_path,
                                                   int n_hidden, int n_inputs, int n_threads);
BenchmarkResult py_score_benchmarks_nn_list(const Scenarios& scenarios, const std::string& weights_path,
                                            int n_hidden, int n_inputs, int n_threads);
BenchmarkResult py_score_benchmarks_multi_nn(const ScenarioSet& scenarios, const std::string& contact_weights,
                                             const std::string& race_weights, int n_hidden, int n_threads);
BenchmarkResult py_score_benchmarks_3nn(const ScenarioSet& scenarios, const std::string& contact_weights,
                                        const std::string& crashed_weights, const std::string& race_weights,
                                        int n_hidden_contact, int n_hidden_crashed, int n_hidden_race,
                                        int n_threads);
BenchmarkResult py_score_benchmarks_5nn(const ScenarioSet& scenarios, const std::string& purerace_weights,
                                        const std::string& racing_weights, const std::string& attacking_weights,
                                        const std::string& priming_weights, const std::string& anchoring_weights,
                                        int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                        int n_hidden_priming, int n_hidden_anchoring, int n_threads);
// The given search, after clear_cache() (the calling thread's caches, before
// scoring); None is a TypeError.
BenchmarkResult py_score_benchmarks_multipy(const ScenarioSet& scenarios,
                                            const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads);
// Scores with the rollout's own configuration; the strategy is held for the call.
BenchmarkResult py_score_benchmarks_rollout(const ScenarioSet& scenarios, const std::shared_ptr<RolloutStrategy>& strategy,
                                            int n_threads);
std::vector<double> py_score_benchmarks_per_scenario_5nn(
    const ScenarioSet& scenarios, const std::string& purerace_weights, const std::string& racing_weights,
    const std::string& attacking_weights, const std::string& priming_weights, const std::string& anchoring_weights,
    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking, int n_hidden_priming,
    int n_hidden_anchoring, int n_threads);
BenchmarkResult py_score_benchmarks_pair(const ScenarioSet& scenarios, const std::vector<std::string>& weight_paths,
                                         const std::vector<int>& hidden_sizes, int n_threads);
std::vector<double> py_score_benchmarks_per_scenario_pair(const ScenarioSet& scenarios,
                                                          const std::vector<std::string>& weight_paths,
                                                          const std::vector<int>& hidden_sizes, int n_threads);
BenchmarkResult py_score_benchmarks_stage9(const ScenarioSet& scenarios, const std::vector<std::string>& weight_paths,
                                           const std::vector<int>& hidden_sizes, int n_threads);

}  // namespace tavrin::adapters

/*
 * Builds benchmark scenarios from Python arguments, keeps them in a copy-on-write ScenarioSet, and
 * scores strategies on them. Each score adapter builds its strategy for the call, with weight
 * paths checked and, for network strategies, inside a NetworkCacheScope, and hands it to
 * score_with_lock_released. That function takes the Python stop check while the lock is still
 * held, releases the lock and runs the engine's scoring. Calls on a set score a snapshot, so a
 * Python thread adding to the set meanwhile changes a copy, never the scenarios being scored. The
 * rollout adapter instead runs its scoring through run_interruptible and rethrows any interrupt
 * once the lock is back.
 */
#include "python/adapters/benchmark_adapters.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/eval/network_cache.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "python/adapters/nply_adapters.h"
#include "python/adapters/rollout_interrupt.h"

namespace tavrin::adapters {

namespace {

// The scenario as add and make_scenario build it: boards checked in order,
// then the dice and the error count.
BenchmarkScenario build_scenario(const BoardArg& start_board, int die1, int die2,
                                 const std::vector<BoardArg>& ranked_boards,
                                 const std::vector<double>& ranked_errors) {
  // The scenario is assembled locally, so a board that to_board refuses, or a check that fails,
  // throws before anything reaches a set; add therefore leaves the set as it was.
  BenchmarkScenario s;
  s.start_board = to_board(start_board);
  s.die1 = die1;
  s.die2 = die2;
  s.ranked_boards.reserve(ranked_boards.size());
  for (const BoardArg& b : ranked_boards) s.ranked_boards.push_back(to_board(b));
  s.ranked_errors = ranked_errors;
  // Runs only after every field is filled, so it can compare the number of ranked errors with the
  // number of ranked boards.
  check_scenario(s);
  return s;
}

}  // namespace

// A use count above one means some snapshot still shares the vector. Example: the set holds 3
// scenarios while a scoring call holds a snapshot, and add asks for capacity 4. The copy reserves
// max(4, old capacity), receives the 3 scenarios and replaces scenarios_, while the snapshot keeps
// the old vector of 3. If the allocation or the copy throws, scenarios_ has not been reassigned
// yet.
Scenarios& ScenarioSet::writable(size_t capacity) {
  // Snapshots are only taken and dropped with the interpreter lock held, as
  // this runs, so the count cannot grow meanwhile.
  if (scenarios_.use_count() > 1) {
    auto copy = std::make_shared<Scenarios>();
    // The copy keeps at least the old capacity, so an earlier reserve is not lost when copy on
    // write happens.
    copy->reserve(std::max(capacity, scenarios_->capacity()));
    copy->insert(copy->end(), scenarios_->begin(), scenarios_->end());
    // This drops only the set's reference to the old vector; snapshot holders keep it alive until
    // they release it.
    scenarios_ = std::move(copy);
  }
  return *scenarios_;
}

void ScenarioSet::reserve(size_t n) {
  // Growth alone goes through writable, so reserving no more than the current capacity never
  // copies a shared vector. The second reserve covers the unshared case, where writable returns
  // the existing vector as it stands.
  if (n > scenarios_->capacity()) writable(n).reserve(n);
}

// Asking for size() + 1 gives a copy made for a shared vector room for the new scenario, so
// push_back does not reallocate it at once.
void ScenarioSet::add(BenchmarkScenario s) { writable(size() + 1).push_back(std::move(s)); }

std::shared_ptr<ScenarioSet> py_ScenarioSet_init() { return std::make_shared<ScenarioSet>(); }

// n is widened to ptrdiff_t before the conversion to size_t, so a negative count turns into a
// value far above any capacity and is passed on to reserve.
void py_ScenarioSet_reserve(ScenarioSet& set, int n) { set.reserve(static_cast<size_t>(static_cast<ptrdiff_t>(n))); }

int py_ScenarioSet_size(const ScenarioSet& set) { return static_cast<int>(set.size()); }

void py_ScenarioSet_add(ScenarioSet& set, const BoardArg& start_board, int die1, int die2,
                        const std::vector<BoardArg>& ranked_boards, const std::vector<double>& ranked_errors) {
  set.add(build_scenario(start_board, die1, die2, ranked_boards, ranked_errors));
}

BenchmarkScenario py_make_scenario(const BoardArg& start_board, int die1, int die2,
                                   const std::vector<BoardArg>& ranked_boards,
                                   const std::vector<double>& ranked_errors) {
  return build_scenario(start_board, die1, die2, ranked_boards, ranked_errors);
}

std::unique_ptr<BenchmarkScenario> py_BenchmarkScenario_init() { return std::make_unique<BenchmarkScenario>(); }

std::unique_ptr<BenchmarkResult> py_BenchmarkResult_init() { return std::make_unique<BenchmarkResult>(); }

double py_BenchmarkResult_score(const BenchmarkResult& r) { return r.score(); }

const Scenarios* optional_scenarios(const ScenariosSnapshot& snapshot) {
  // An empty set yields null, which the trainer takes as having no benchmark; the pointer stays
  // valid only while the caller's snapshot lives.
  return snapshot->empty() ? nullptr : snapshot.get();
}

BenchmarkResult score_with_lock_released(const Strategy& strategy, const ScenarioSet& set, int n_threads) {
  // The snapshot lives until this call returns, and dereferencing it selects the overload that
  // takes plain scenarios.
  const ScenariosSnapshot scenarios = set.snapshot();
  return score_with_lock_released(strategy, *scenarios, n_threads);
}

std::vector<double> score_per_scenario_with_lock_released(const Strategy& strategy, const ScenarioSet& set,
                                                          int n_threads) {
  const ScenariosSnapshot scenarios = set.snapshot();
  return score_per_scenario_with_lock_released(strategy, *scenarios, n_threads);
}

BenchmarkResult score_with_lock_released(const Strategy& strategy, const Scenarios& scenarios, int n_threads) {
  // The stop check is made before the release, while the lock is still held, and is passed to the
  // scoring that runs afterwards. The release object is destroyed on return, so the lock is held
  // again before the result reaches the caller.
  const StopCheck stop = python_stop_check();
  py::gil_scoped_release release;
  return score_benchmarks(strategy, scenarios, n_threads, stop);
}

std::vector<double> score_per_scenario_with_lock_released(const Strategy& strategy, const Scenarios& scenarios,
                                                          int n_threads) {
  // Allocated and zeroed with the lock held, one slot per scenario in set order; the scoring
  // writes each scenario's error into it through the raw pointer.
  std::vector<double> errors(scenarios.size(), 0.0);
  const StopCheck stop = python_stop_check();
  py::gil_scoped_release release;
  score_benchmarks_per_scenario(strategy, scenarios, errors.data(), n_threads, stop);
  return errors;
}

BenchmarkResult py_score_benchmarks_pubeval_scenarioset(const ScenarioSet& scenarios, PubEval::WeightSource weights,
                                                        int n_threads) {
  // The snapshot must outlive the scoring because the list overload only borrows its scenarios.
  const ScenariosSnapshot held = scenarios.snapshot();  // until scoring ends
  return py_score_benchmarks_pubeval_list(*held, weights, n_threads);
}

BenchmarkResult py_score_benchmarks_pubeval_list(const Scenarios& scenarios, PubEval::WeightSource weights,
                                                 int n_threads) {
  // The strategy is a local of this call, so it lives exactly as long as the scoring that borrows
  // it.
  const PubEval strategy(weights);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_nn_scenarioset(const ScenarioSet& scenarios, const std::string& weights_path,
                                                   int n_hidden, int n_inputs, int n_threads) {
  const ScenariosSnapshot held = scenarios.snapshot();  // until scoring ends
  return py_score_benchmarks_nn_list(*held, weights_path, n_hidden, n_inputs, n_threads);
}

BenchmarkResult py_score_benchmarks_nn_list(const Scenarios& scenarios, const std::string& weights_path,
                                            int n_hidden, int n_inputs, int n_threads) {
  // Declared before the strategy, the scope is destroyed after it, since locals are destroyed in
  // reverse order; every network adapter below relies on the same order.
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const NNStrategy strategy(checked_path(weights_path), n_hidden, n_inputs);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_multi_nn(const ScenarioSet& scenarios, const std::string& contact_weights,
                                             const std::string& race_weights, int n_hidden, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const MultiNNStrategy strategy(checked_path(contact_weights), checked_path(race_weights), n_hidden);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_3nn(const ScenarioSet& scenarios, const std::string& contact_weights,
                                        const std::string& crashed_weights, const std::string& race_weights,
                                        int n_hidden_contact, int n_hidden_crashed, int n_hidden_race,
                                        int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const MultiNNStrategy strategy(checked_path(contact_weights), checked_path(crashed_weights),
                                 checked_path(race_weights), n_hidden_contact, n_hidden_crashed, n_hidden_race);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_5nn(const ScenarioSet& scenarios, const std::string& purerace_weights,
                                        const std::string& racing_weights, const std::string& attacking_weights,
                                        const std::string& priming_weights, const std::string& anchoring_weights,
                                        int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                        int n_hidden_priming, int n_hidden_anchoring, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const GamePlanStrategy strategy(checked_path(purerace_weights), checked_path(racing_weights),
                                  checked_path(attacking_weights), checked_path(priming_weights),
                                  checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing, n_hidden_attacking,
                                  n_hidden_priming, n_hidden_anchoring);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_multipy(const ScenarioSet& scenarios,
                                            const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads) {
  // search_of turns None into the TypeError named in the header.
  const MultiPlyStrategy& search = search_of(strategy);
  // The cache is cleared on the calling thread, with the lock held, before any scoring starts.
  search.clear_cache();
  return score_with_lock_released(search, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_rollout(const ScenarioSet& scenarios, const std::shared_ptr<RolloutStrategy>& strategy,
                                            int n_threads) {
  if (!strategy) throw py::type_error("a RolloutStrategy is needed, got None");
  // This copy keeps the strategy alive for the whole call even if Python drops its own reference
  // meanwhile.
  const std::shared_ptr<RolloutStrategy> held = strategy;  // alive for the whole call
  const ScenariosSnapshot set = scenarios.snapshot();
  // Ctrl-C interrupts the rollouts that every scoring thread is running,
  // instead of waiting for them between problems.
  BenchmarkResult r;
  // r and interrupt are declared outside the block so they outlive the release object and can be
  // used once the lock is held again.
  std::exception_ptr interrupt;
  {
    py::gil_scoped_release release;
    // Any interrupt is caught into the exception pointer rather than thrown while the lock is
    // released.
    r = run_interruptible(*held, [&] { return score_benchmarks(*held, *set, n_threads); }, interrupt);
  }
  // The interrupt is rethrown only here, after the release block has ended, so it reaches Python
  // with the lock held.
  if (interrupt) std::rethrow_exception(interrupt);
  return r;
}

std::vector<double> py_score_benchmarks_per_scenario_5nn(
    const ScenarioSet& scenarios, const std::string& purerace_weights, const std::string& racing_weights,
    const std::string& attacking_weights, const std::string& priming_weights, const std::string& anchoring_weights,
    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking, int n_hidden_priming,
    int n_hidden_anchoring, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const GamePlanStrategy strategy(checked_path(purerace_weights), checked_path(racing_weights),
                                  checked_path(attacking_weights), checked_path(priming_weights),
                                  checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing, n_hidden_attacking,
                                  n_hidden_priming, n_hidden_anchoring);
  return score_per_scenario_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_pair(const ScenarioSet& scenarios, const std::vector<std::string>& weight_paths,
                                         const std::vector<int>& hidden_sizes, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // checked_paths checks every weight path before the networks are built.
  const GamePlanPairStrategy strategy(checked_paths(weight_paths), hidden_sizes);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

std::vector<double> py_score_benchmarks_per_scenario_pair(const ScenarioSet& scenarios,
                                                          const std::vector<std::string>& weight_paths,
                                                          const std::vector<int>& hidden_sizes, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const GamePlanPairStrategy strategy(checked_paths(weight_paths), hidden_sizes);
  return score_per_scenario_with_lock_released(strategy, scenarios, n_threads);
}

BenchmarkResult py_score_benchmarks_stage9(const ScenarioSet& scenarios, const std::vector<std::string>& weight_paths,
                                           const std::vector<int>& hidden_sizes, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const BackgameAwarePairStrategy strategy(checked_paths(weight_paths), hidden_sizes, false);
  return score_with_lock_released(strategy, scenarios, n_threads);
}

}  // namespace tavrin::adapters

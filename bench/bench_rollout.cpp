// Rollouts with the five-network base of create_rollout_5nn (hidden sizes 120
// for the pure race, 250 for the contact plans; seeded networks stand in for
// trained ones) at the default configuration: truncation after 7 moves,
// one-ply decisions, variance reduction on.
//
// BM_Rollout: rollouts of a contact position, n_trials per rollout (36 is the
// default, so per-rollout work such as the move caches counts; 1296 shows the
// trial rate), on `threads` threads (0: every hardware thread).
// trials_per_s is per second of wall time, trials_per_s_per_thread divides
// it by the threads used.
//
// BM_RolloutMemory (run it alone, in a fresh process): the heap and resident
// memory that a new rollout strategy of 1296 trials adds while idle (dice,
// trial evaluators; the networks exist already), and the resident memory the
// process has gained once one rollout on every hardware thread has run
// (caches and scratch of every thread that took part, the shared position
// cache's pages).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <malloc.h>

#include <fstream>
#include <memory>
#include <thread>

#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/search/worker_pool.h"

namespace {

using namespace tavrin;

std::shared_ptr<NeuralNetwork> network(bool race, unsigned seed) {
  return std::make_shared<NeuralNetwork>(race ? 120 : 250, race ? TESAURO_INPUTS : EXTENDED_INPUTS, 0.3f, seed);
}

std::shared_ptr<Strategy> five_networks() {
  static const std::shared_ptr<Strategy> s = std::make_shared<GamePlanStrategy>(
      network(true, 1), network(false, 2), network(false, 3), network(false, 4), network(false, 5));
  return s;
}

// A middle-game position after the mover's play.
Board contact_post() {
  const Board pre = {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0};
  return possible_boards(pre, 5, 2)[0];
}

int hardware_threads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void BM_Rollout(benchmark::State& state) {
  RolloutConfig c;
  c.n_trials = static_cast<int>(state.range(0));
  c.n_threads = static_cast<int>(state.range(1));
  const int threads = c.n_threads > 0 ? c.n_threads : hardware_threads();
  RolloutStrategy s(five_networks(), c);
  const Board post = contact_post();
  multipy_pool_threads();
  s.rollout_position(post, {});  // first call: thread caches, shared cache
  int64_t trials = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.rollout_position(post, {}));
    trials += c.n_trials;
  }
  state.counters["trials_per_s"] = benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
  state.counters["trials_per_s_per_thread"] =
      benchmark::Counter(static_cast<double>(trials) / threads, benchmark::Counter::kIsRate);
}

// Resident memory of the process in KiB.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heap_kib() { return static_cast<long>(mallinfo2().uordblks / 1024); }

void BM_RolloutMemory(benchmark::State& state) {
  const auto base = five_networks();
  multipy_pool_threads();
  long idle_heap = 0, idle_rss = 0, after = 0;
  for (auto _ : state) {
    const long rss0 = resident_kib();
    const long heap0 = heap_kib();
    RolloutConfig c;
    c.n_trials = 1296;
    auto s = std::make_unique<RolloutStrategy>(base, c);
    idle_heap = heap_kib() - heap0;
    idle_rss = resident_kib() - rss0;
    s->rollout_position(contact_post(), {});
    after = resident_kib() - rss0;
  }
  state.counters["idle_heap_kib"] = static_cast<double>(idle_heap);
  state.counters["idle_rss_kib"] = static_cast<double>(idle_rss);
  state.counters["rollout_rss_kib"] = static_cast<double>(after);
}

}  // namespace

BENCHMARK(BM_Rollout)
    ->ArgNames({"trials", "threads"})
    ->Args({36, 1})
    ->Args({1296, 1})
    ->Args({1296, 2})
    ->Args({1296, 4})
    ->Args({1296, 8})
    ->Args({1296, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RolloutMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

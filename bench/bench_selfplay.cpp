// Self-play series throughput: the public evaluator against itself and the
// five game-plan networks (seeded, default sizes) against the public
// evaluator, on one thread and on one thread per hardware thread (argument 0).
// games_per_s is wall-clock; games_per_s_per_thread divides it by the threads
// the series used.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/train/selfplay.h"

namespace {

using namespace tavrin;

const GamePlanStrategy& five_networks() {
  static const GamePlanStrategy s(std::make_shared<NeuralNetwork>(80, 196, 0.1f, 1),
                                  std::make_shared<NeuralNetwork>(120, 244, 0.1f, 2),
                                  std::make_shared<NeuralNetwork>(120, 244, 0.1f, 3),
                                  std::make_shared<NeuralNetwork>(120, 244, 0.1f, 4),
                                  std::make_shared<NeuralNetwork>(120, 244, 0.1f, 5));
  return s;
}

void run_series(benchmark::State& state, const Strategy& p1, const Strategy& p2, int games_per_thread) {
  const int requested = static_cast<int>(state.range(0));
  const int threads = series_thread_count(1 << 30, requested);
  const int n_games = games_per_thread * threads;
  unsigned seed = 1;
  int64_t played = 0;
  for (auto _ : state) {
    const GameStats s = play_games_parallel(p1, p2, n_games, seed++, requested);
    played += s.n_games;
    benchmark::DoNotOptimize(s);
  }
  state.counters["threads"] = threads;
  state.counters["games_per_s"] = benchmark::Counter(static_cast<double>(played), benchmark::Counter::kIsRate);
  state.counters["games_per_s_per_thread"] =
      benchmark::Counter(static_cast<double>(played) / threads, benchmark::Counter::kIsRate);
}

void BM_SelfPlay_PubEvalVsPubEval(benchmark::State& state) {
  const PubEval pe;
  run_series(state, pe, pe, 400);
}

void BM_SelfPlay_FiveNetworksVsPubEval(benchmark::State& state) {
  const PubEval pe;
  run_series(state, five_networks(), pe, 20);
}

}  // namespace

BENCHMARK(BM_SelfPlay_PubEvalVsPubEval)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfPlay_FiveNetworksVsPubEval)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

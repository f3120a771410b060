// TD self-play training speed: whole training runs of fresh networks of the
// default sizes (120 hidden units, 80 for the five-network trainer's pure
// race), one report at the start and one at the end, no benchmark sets; the
// progress lines are discarded and the files go to a temporary folder.
// games_per_s counts training games per second of one core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/train/td_trainers.h"

namespace {

using namespace tavrin;

constexpr int kGames = 200;

const std::string& output_dir() {
  static const std::string dir = [] {
    const auto p = std::filesystem::temp_directory_path() / ("tavrin_bench_training_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

template <class Config>
Config settings() {
  Config c;
  c.n_games = kGames;
  c.alpha = 0.1f;
  c.eps = 0.1f;
  c.seed = 42;
  c.benchmark_interval = kGames;
  c.models_dir = output_dir();
  return c;
}

template <class Train>
void run(benchmark::State& state, const Train& train) {
  std::ostringstream sink;
  std::streambuf* const old = std::cout.rdbuf(sink.rdbuf());
  int64_t games = 0;
  for (auto _ : state) {
    games += train().games_played;
    sink.str("");
  }
  std::cout.rdbuf(old);
  state.counters["games_per_s"] = benchmark::Counter(static_cast<double>(games), benchmark::Counter::kIsRate);
}

void BM_TdTrain(benchmark::State& state) {
  auto c = settings<TDTrainConfig>();
  c.n_hidden = 120;
  c.model_name = "bench_single";
  run(state, [&] { return td_train(c); });
}

void BM_TdTrainGamePlan(benchmark::State& state) {
  auto c = settings<GamePlanTDTrainConfig>();
  c.n_hidden_purerace = 80;
  c.n_hidden_racing = c.n_hidden_attacking = c.n_hidden_priming = c.n_hidden_anchoring = 120;
  c.model_name = "bench_gameplan";
  run(state, [&] { return td_train_gameplan(c); });
}

}  // namespace

BENCHMARK(BM_TdTrain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TdTrainGamePlan)->Unit(benchmark::kMillisecond);

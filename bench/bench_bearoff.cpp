// Bearoff database: generation time on one core, look-ups per second and the
// time to load a saved file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/eval/bearoff_db.h"

namespace {

using namespace tavrin;

// Builds the database once, on first call, and keeps it in a function-local static; the lookup and
// load benchmarks call this before their timed loops, so generation never falls inside their
// timings.
const BearoffDB& generated() {
  static const std::unique_ptr<BearoffDB> db = [] {
    auto d = std::make_unique<BearoffDB>();
    d->generate();
    return d;
  }();
  return *db;
}

// Two-sided bear-off boards from uniformly drawn one-sided positions, so most
// sides hold many checkers and long distributions.
std::vector<Board> race_boards(size_t n) {
  std::mt19937 rng(2024);
  // Inclusive bounds, so any one-sided index from 0 to kPositions - 1 can be drawn, and each side
  // of a board is drawn on its own.
  std::uniform_int_distribution<unsigned> any(0, BearoffDB::kPositions - 1);
  std::vector<Board> boards(n);
  for (Board& b : boards) {
    b = Board{};
    int mover[6], opponent[6];
    BearoffDB::index_to_position(any(rng), mover);
    BearoffDB::index_to_position(any(rng), opponent);
    // The mover's six counts go to points 1 to 6 and the opponent's to points 24 down to 19 as
    // negative counts: p = 0 fills points 1 and 24, p = 5 fills points 6 and 19.
    for (int p = 0; p < 6; ++p) {
      b[1 + p] = mover[p];
      b[24 - p] = -opponent[p];
    }
  }
  return boards;
}

// The same object regenerates on every iteration, and the registration caps the run at three
// iterations.
void BM_BearoffGenerate(benchmark::State& state) {
  auto db = std::make_unique<BearoffDB>();
  for (auto _ : state) {
    db->generate();
    benchmark::DoNotOptimize(db.get());
  }
}

void BM_BearoffLookupProbs(benchmark::State& state) {
  const BearoffDB& db = generated();
  // range(1) is the number of boards (64 or 4096) and range(0) the post_move flag passed to every
  // look-up.
  const std::vector<Board> boards = race_boards(state.range(1));
  const bool post_move = state.range(0) != 0;
  int64_t lookups = 0;
  for (auto _ : state) {
    for (const Board& b : boards) benchmark::DoNotOptimize(db.lookup_probs(b, post_move));
    lookups += static_cast<int64_t>(boards.size());
  }
  state.counters["lookups_per_s"] = benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
}

void BM_BearoffLoad(benchmark::State& state) {
  const std::string path = "/tmp/tavrin_bench_bearoff_" + std::to_string(getpid()) + ".bin";
  // The file is written before the timed loop; if saving fails the run is skipped before anything
  // is timed.
  if (!generated().save(path)) {
    state.SkipWithError("could not save the database");
    return;
  }
  auto db = std::make_unique<BearoffDB>();
  for (auto _ : state) {
    if (!db->load(path)) state.SkipWithError("load failed");
  }
  // The file is removed after the loop whether or not the loads succeeded.
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_BearoffGenerate)->Unit(benchmark::kMillisecond)->Iterations(3);
// Four runs: post_move 1 and 0, each with 64 and 4096 boards.
BENCHMARK(BM_BearoffLookupProbs)->ArgsProduct({{1, 0}, {64, 4096}})->ArgNames({"post_move", "races"});
BENCHMARK(BM_BearoffLoad)->Unit(benchmark::kMillisecond);

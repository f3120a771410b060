// Move generation throughput: distinct resulting positions per second over
// the benchmark positions and all 21 rolls.
#include <benchmark/benchmark.h>

#include "bench/positions.h"
#include "engine/board/moves.h"

namespace {

using namespace tavrin;

template <void (*Gen)(const Board&, int, int, Boards&)>
void BM_Generate(benchmark::State& state) {
  Boards out;
  int64_t produced = 0;
  for (auto _ : state) {
    for (const Board& b : bench::benchmark_positions()) {
      for (const auto& r : bench::all_rolls()) {
        Gen(b, r.d1, r.d2, out);
        produced += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
      }
    }
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

void BM_PossibleBoardsSorted(benchmark::State& s) { BM_Generate<possible_boards>(s); }
void BM_PossibleBoardsUnsorted(benchmark::State& s) { BM_Generate<possible_boards_unsorted>(s); }

}  // namespace

BENCHMARK(BM_PossibleBoardsSorted);
BENCHMARK(BM_PossibleBoardsUnsorted);

// Move generation throughput: distinct resulting positions per second over a
// set of positions and all 21 rolls.
#include <benchmark/benchmark.h>

#include "bench/positions.h"
#include "engine/board/moves.h"

namespace {

using namespace tavrin;
using Generator = void (*)(const Board&, int, int, Boards&);

// One Boards buffer serves every call, so its storage can be reused between rolls; after each
// call, out.size() is added to the count of positions produced.
void run(benchmark::State& state, Generator gen, const std::vector<Board>& positions) {
  Boards out;
  int64_t produced = 0;
  for (auto _ : state) {
    for (const Board& b : positions) {
      for (const auto& r : bench::all_rolls()) {
        gen(b, r.d1, r.d2, out);
        produced += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
      }
    }
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

// Both generators run on the same positions, so the two rates show what sorting costs.
void BM_MovesSorted(benchmark::State& s) { run(s, possible_boards, bench::benchmark_positions()); }
void BM_MovesUnsorted(benchmark::State& s) { run(s, possible_boards_unsorted, bench::benchmark_positions()); }
// The heavy-doubles positions get the same sorted and unsorted pair.
void BM_MovesSortedHeavyDoubles(benchmark::State& s) { run(s, possible_boards, bench::heavy_doubles_positions()); }
void BM_MovesUnsortedHeavyDoubles(benchmark::State& s) {
  run(s, possible_boards_unsorted, bench::heavy_doubles_positions());
}

}  // namespace

// Four runs in all: sorted and unsorted generation over the benchmark positions and over the
// heavy-doubles positions.
BENCHMARK(BM_MovesSorted);
BENCHMARK(BM_MovesUnsorted);
BENCHMARK(BM_MovesSortedHeavyDoubles);
BENCHMARK(BM_MovesUnsortedHeavyDoubles);

// Encoding throughput: positions encoded per second on one core, over the
// benchmark positions and every position one roll away from them, and an
// encode of 100,000 boards into one [N, width] buffer (the array encoder's loop).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/positions.h"
#include "engine/board/encoding.h"
#include "engine/board/moves.h"

namespace {

using namespace tavrin;

// The benchmark positions and all their distinct successors, each from the
// side of the player to move next (flipped), as a network would see them.
const std::vector<Board>& encoding_positions() {
  static const std::vector<Board> positions = [] {
    std::vector<Board> all;
    Boards out;
    for (const Board& b : bench::benchmark_positions()) {
      all.push_back(b);
      for (const auto& r : bench::all_rolls()) {
        possible_boards(b, r.d1, r.d2, out);
        for (const Board& next : out) all.push_back(flip(next));
      }
    }
    return all;
  }();
  return positions;
}

template <int Width, void (*Encode)(const Board&, float*)>
void BM_Encode(benchmark::State& state) {
  const auto& positions = encoding_positions();
  alignas(64) float out[Width];
  int64_t encoded = 0;
  for (auto _ : state) {
    for (const Board& b : positions) {
      Encode(b, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
    encoded += static_cast<int64_t>(positions.size());
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
}

constexpr void (*tesauro)(const Board&, float*) = compute_tesauro_inputs;
constexpr void (*extended)(const Board&, float*) = compute_extended_contact_inputs;

void BM_Tesauro196(benchmark::State& s) { BM_Encode<TESAURO_INPUTS, tesauro>(s); }
void BM_Extended244(benchmark::State& s) { BM_Encode<EXTENDED_INPUTS, extended>(s); }

// 100,000 boards into one row-major buffer, as encode_boards_batch does.
template <int Width, void (*Encode)(const Board&, float*)>
void BM_EncodeBatch100k(benchmark::State& state) {
  constexpr size_t N = 100'000;
  const auto& positions = encoding_positions();
  std::vector<Board> boards(N);
  for (size_t i = 0; i < N; ++i) boards[i] = positions[i % positions.size()];
  std::vector<float> out(N * Width);
  for (auto _ : state) {
    for (size_t i = 0; i < N; ++i) Encode(boards[i], out.data() + i * Width);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["positions_per_s"] =
      benchmark::Counter(static_cast<double>(N * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EncodeBatch100k_196(benchmark::State& s) { BM_EncodeBatch100k<TESAURO_INPUTS, tesauro>(s); }
void BM_EncodeBatch100k_244(benchmark::State& s) { BM_EncodeBatch100k<EXTENDED_INPUTS, extended>(s); }

}  // namespace

BENCHMARK(BM_Tesauro196);
BENCHMARK(BM_Extended244);
BENCHMARK(BM_EncodeBatch100k_196)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBatch100k_244)->Unit(benchmark::kMillisecond);

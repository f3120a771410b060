// Encoding throughput: positions encoded per second on one core.
// - Varied: the benchmark positions and every position one roll away from them.
// - Games: positions of games played with uniformly random legal plays, which
//   leave many more blots (and so more work for the shot features) than
//   games played well.
// - Batch100k: 100,000 game positions encoded into one [N, width] row-major
//   buffer, the loop of the array encoder (encode_boards_batch).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/positions.h"
#include "engine/board/encoding.h"
#include "engine/board/moves.h"

namespace {

using namespace tavrin;

// Each position is seen from the side to move next, as a network sees it.
const std::vector<Board>& varied_positions() {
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

const std::vector<Board>& game_positions() {
  static const std::vector<Board> positions = bench::random_game_positions(100'000);
  return positions;
}

using Encoder = void (*)(const Board&, float*);
constexpr Encoder tesauro = compute_tesauro_inputs;
constexpr Encoder extended = compute_extended_contact_inputs;

template <int Width, Encoder Encode, const std::vector<Board>& (*Positions)()>
void BM_Encode(benchmark::State& state) {
  const auto& all = Positions();
  // 20,000 positions at most per pass: a network encodes one position at a time.
  const size_t n = std::min<size_t>(all.size(), 20'000);
  alignas(64) float out[Width];
  int64_t encoded = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      Encode(all[i], out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
    encoded += static_cast<int64_t>(n);
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
}

template <int Width, Encoder Encode>
void BM_EncodeBatch100k(benchmark::State& state) {
  const auto& boards = game_positions();
  std::vector<float> out(boards.size() * Width);
  for (auto _ : state) {
    for (size_t i = 0; i < boards.size(); ++i) Encode(boards[i], out.data() + i * Width);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["positions_per_s"] =
      benchmark::Counter(static_cast<double>(boards.size() * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Tesauro196_Varied(benchmark::State& s) { BM_Encode<TESAURO_INPUTS, tesauro, varied_positions>(s); }
void BM_Tesauro196_Games(benchmark::State& s) { BM_Encode<TESAURO_INPUTS, tesauro, game_positions>(s); }
void BM_Extended244_Varied(benchmark::State& s) { BM_Encode<EXTENDED_INPUTS, extended, varied_positions>(s); }
void BM_Extended244_Games(benchmark::State& s) { BM_Encode<EXTENDED_INPUTS, extended, game_positions>(s); }
void BM_EncodeBatch100k_196(benchmark::State& s) { BM_EncodeBatch100k<TESAURO_INPUTS, tesauro>(s); }
void BM_EncodeBatch100k_244(benchmark::State& s) { BM_EncodeBatch100k<EXTENDED_INPUTS, extended>(s); }

}  // namespace

BENCHMARK(BM_Tesauro196_Varied);
BENCHMARK(BM_Tesauro196_Games);
BENCHMARK(BM_Extended244_Varied);
BENCHMARK(BM_Extended244_Games);
BENCHMARK(BM_EncodeBatch100k_196)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBatch100k_244)->Unit(benchmark::kMillisecond);

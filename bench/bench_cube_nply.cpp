// N-ply cube decisions of the five networks at the N-ply factory's default
// sizes (hidden 120 for the pure race, 250 for the contact plans; seeded
// networks stand in for trained ones), on one core: cube_decision_nply, and
// cube_decision_nply_with_details (its own recursion, counters and cache).
// Money (cube centred) and match (5-away/3-away, cube 1), 2 and 3 plies,
// every position cold: a new strategy over the same networks, so no cache
// holds anything of it (the Python functions build their strategy per call
// too). s_per_position is the time per position (0.12 reads 120 ms).
// BM_CubeDecisionNply/size:1 runs the hidden sizes of the Python
// cube_decision_nply's defaults instead (200 and 400).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/cube_decision_details.h"
#include "engine/search/cube_decision_nply.h"

namespace {

using namespace tavrin;

// A new GamePlanStrategy over the same five networks of the given sizes.
std::shared_ptr<Strategy> five_networks(bool large) {
  auto make = [](int race_hidden, int contact_hidden) {
    std::vector<std::shared_ptr<NeuralNetwork>> nets;
    for (unsigned i = 0; i < 5; ++i) {
      nets.push_back(std::make_shared<NeuralNetwork>(i == 0 ? race_hidden : contact_hidden,
                                                     i == 0 ? TESAURO_INPUTS : EXTENDED_INPUTS, 0.3f, i + 1));
    }
    return nets;
  };
  static const auto factory = make(120, 250);
  static const auto decision_defaults = make(200, 400);
  const auto& n = large ? decision_defaults : factory;
  return std::make_shared<GamePlanStrategy>(n[0], n[1], n[2], n[3], n[4]);
}

// Middle games and a race, the player on roll.
const std::vector<Board>& positions() {
  static const std::vector<Board> p = {
      starting_board(),
      {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0},
      {0, 0, -2, 0, 2, 2, 3, 0, 2, 0, 0, 1, -5, 3, 0, 0, -2, -2, -2, -2, 0, 0, 0, 2, 0, 0},
      {0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2},
      {0, -2, 0, 0, 2, 2, 3, 0, 3, 0, 0, 0, -4, 2, 0, 0, 0, -3, 0, -4, 0, -2, 0, 0, 3, 0},
      {0, 2, 2, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -3, -3, -2, -2, 0, 0},
  };
  return p;
}

void BM_CubeDecisionNply(benchmark::State& state) {
  const int plies = static_cast<int>(state.range(0));
  const bool details = state.range(1) != 0;
  const bool match = state.range(2) != 0;
  const bool large = state.range(3) != 0;
  CubeInfo cube;
  if (match) {
    cube.away1 = 5;
    cube.away2 = 3;
  }
  cube.jacoby = !match;
  cube.beaver = !match;
  TwoPlyDetails d;
  int64_t decided = 0;
  for (auto _ : state) {
    for (const Board& b : positions()) {
      state.PauseTiming();
      const auto s = five_networks(large);
      state.ResumeTiming();
      if (details) {
        benchmark::DoNotOptimize(cube_decision_nply_with_details(b, cube, *s, plies, MOVE_FILTER_TINY, 1, d, nullptr));
      } else {
        benchmark::DoNotOptimize(cube_decision_nply(b, cube, *s, plies, MOVE_FILTER_TINY, 1, nullptr));
      }
      ++decided;
    }
  }
  state.counters["s_per_position"] =
      benchmark::Counter(static_cast<double>(decided), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decision_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"plies", "details", "match", "size"});
  for (int plies : {2, 3}) {
    for (int details : {0, 1}) {
      for (int match : {0, 1}) b->Args({plies, details, match, 0});
    }
  }
  b->Args({3, 0, 0, 1});
  b->Args({3, 1, 0, 1});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

BENCHMARK(BM_CubeDecisionNply)->Apply(decision_args);

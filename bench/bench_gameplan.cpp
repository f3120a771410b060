// One-ply move choice of the game-plan strategies: every distinct play of
// every benchmark position and roll is scored and the best one chosen, with
// seeded networks of the default sizes (80 hidden units for the pure race,
// 120 for every contact network). best_move_index is the choice that
// self-play and benchmark scoring make (one full pass per play);
// cubeful_move is the cubeful choice, which scores the plays with one full
// pass and incremental passes from it.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/positions.h"
#include "bench/strategies.h"
#include "engine/board/moves.h"
#include "engine/eval/gameplan_pair_strategy.h"

namespace {

using namespace tavrin;

const GamePlanPairStrategy& pair_networks() {
  static const GamePlanPairStrategy s = [] {
    GamePlanPairStrategy::Networks nets;
    for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) nets[i] = bench::seeded_network(i == 0, 10 + i);
    return GamePlanPairStrategy(nets);
  }();
  return s;
}

// (position, its plays) for every benchmark position and roll.
const std::vector<std::pair<Board, Boards>>& move_lists() {
  static const std::vector<std::pair<Board, Boards>> lists = [] {
    std::vector<std::pair<Board, Boards>> out;
    for (const Board& b : bench::benchmark_positions()) {
      for (const auto& r : bench::all_rolls()) out.emplace_back(b, possible_boards(b, r.d1, r.d2));
    }
    return out;
  }();
  return lists;
}

template <class Choose>
void run(benchmark::State& state, const Choose& choose) {
  int64_t choices = 0, plays = 0;
  for (auto _ : state) {
    for (const auto& [pre, list] : move_lists()) {
      benchmark::DoNotOptimize(choose(list, pre));
      ++choices;
      plays += static_cast<int64_t>(list.size());
    }
  }
  state.counters["choices_per_s"] = benchmark::Counter(static_cast<double>(choices), benchmark::Counter::kIsRate);
  state.counters["plays_per_s"] = benchmark::Counter(static_cast<double>(plays), benchmark::Counter::kIsRate);
}

const CubeInfo kMoneyCube;

template <const Strategy& (*S)()>
void BM_BestMoveIndex(benchmark::State& state) {
  const Strategy& s = S();
  run(state, [&](const Boards& list, const Board& pre) { return s.best_move_index(list, pre); });
}

template <const Strategy& (*S)()>
void BM_CubefulMove(benchmark::State& state) {
  const Strategy& s = S();
  run(state, [&](const Boards& list, const Board& pre) {
    return s.best_move_index_cubeful(list, pre, kMoneyCube, 0.68f);
  });
}

const Strategy& five() { return bench::five_networks(); }
const Strategy& pair() { return pair_networks(); }

}  // namespace

BENCHMARK(BM_BestMoveIndex<five>)->Name("BM_GamePlanStrategy/best_move_index");
BENCHMARK(BM_CubefulMove<five>)->Name("BM_GamePlanStrategy/cubeful_move");
BENCHMARK(BM_BestMoveIndex<pair>)->Name("BM_GamePlanPairStrategy/best_move_index");
BENCHMARK(BM_CubefulMove<pair>)->Name("BM_GamePlanPairStrategy/cubeful_move");

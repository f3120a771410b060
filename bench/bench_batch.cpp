// Batch checker play, the work behind batch_checker_play without Python:
// rolls per second for the five game-plan networks on 1 thread, 2 threads and
// one thread per hardware thread (threads:0). A batch is 4,096 positions of
// random games, each with a random roll; each call starts its threads,
// generates, scores and sorts every play of every roll and copies the sorted
// plays into a fresh result slot per roll.
//
// N-ply rescoring (BM_BatchCheckerPlay/2ply): the first 128 of those rolls,
// scored at one ply, then every play rescored by a cubeful 2-ply search over
// the same networks and the plays kept by the move filter {5, 0.08} evaluated
// by a 2-ply MultiPlyStrategy (public-evaluator reply pre-filter, as the
// Python factory builds it); the search's cache is emptied after each batch,
// as the Python call does.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/positions.h"
#include "bench/strategies.h"
#include "engine/eval/pubeval.h"
#include "engine/search/multiply_strategy.h"
#include "python/adapters/batch_frame.h"
#include "python/adapters/batch_items.h"

namespace {

using namespace tavrin;
using namespace tavrin::adapters;

const std::vector<CheckerPlayRequest>& requests() {
  static const std::vector<CheckerPlayRequest> all = [] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> die(1, 6);
    std::vector<CheckerPlayRequest> out;
    for (const Board& b : bench::random_game_positions(4096)) {
      CheckerPlayRequest r;
      r.board = b;
      r.die1 = die(rng);
      r.die2 = die(rng);
      r.cube_value = 1;
      r.cube_owner = CENTERED;
      out.push_back(r);
    }
    return out;
  }();
  return all;
}

void BM_BatchCheckerPlay1Ply(benchmark::State& state) {
  const Strategy& s = bench::five_networks();
  const auto& reqs = requests();
  const int n = static_cast<int>(reqs.size());
  const int n_threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<ScoredMove>> results(reqs.size());
    run_batch(n, n_threads, [&](int i) { checker_play_1ply(s, reqs[i], true, true, results[i]); });
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["rolls_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int kNplyRolls = 128;

void BM_BatchCheckerPlayNply(benchmark::State& state) {
  const GamePlanStrategy& s = bench::five_networks();
  MultiPlyStrategy search(bench::shared_five_networks(), 2, MOVE_FILTER_TINY, false, false, 0);
  search.prefilter = std::make_shared<PubEval>(PubEval::TESAURO);
  const NplyRescoring rescoring{s, search, search.n_plies(), MOVE_FILTER_TINY};
  const auto& reqs = requests();
  const int n_threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<ScoredMove>> results(kNplyRolls);
    run_batch(kNplyRolls, n_threads, [&](int i) { checker_play_nply(rescoring, reqs[i], true, true, results[i]); });
    search.clear_cache();
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["rolls_per_s"] = benchmark::Counter(static_cast<double>(kNplyRolls) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BatchCheckerPlay1Ply)
    ->Name("BM_BatchCheckerPlay/1ply/GamePlanStrategy")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BatchCheckerPlayNply)
    ->Name("BM_BatchCheckerPlay/2ply/GamePlanStrategy")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

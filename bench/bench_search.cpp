// N-ply search with the five-network factory at its defaults: hidden sizes
// 120 (pure race) and 250 (the contact plans), move filter {5, 0.08}, the
// Tesauro public evaluator as reply pre-filter. Seeded networks stand in for
// trained ones.
//
// Fixed contact, race and bear-off sets; every position is searched with one
// roll (move choice: best_move_index over its plays) or as a post-move board
// (evaluate_board: evaluate_probs). "cold" searches each position with a new
// strategy over the same networks (a new evaluator id, so nothing of it is in
// any thread's cache), "warm" repeats positions whose results are cached.
// threads:1 is one core; threads:0 lets the search use every hardware thread
// (parallel evaluation on), threads:N at most N. Times are per position.
//
// BM_SearchFirstCall: one move choice on a new thread, with the thread's
// caches and scratch created on the way; vm_ and rss_per_thread_kib are the
// address space and the resident memory that the thread's first call added.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/search/cubeful.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/worker_pool.h"

namespace {

using namespace tavrin;

std::shared_ptr<NeuralNetwork> network(bool race, unsigned seed) {
  return std::make_shared<NeuralNetwork>(race ? 120 : 250, race ? TESAURO_INPUTS : EXTENDED_INPUTS, 0.3f, seed);
}

// A new strategy over the same five networks: a new evaluator id, so no
// cache holds anything of it yet.
std::shared_ptr<Strategy> five_networks() {
  static const std::shared_ptr<NeuralNetwork> nets[5] = {network(true, 1), network(false, 2), network(false, 3),
                                                         network(false, 4), network(false, 5)};
  return std::make_shared<GamePlanStrategy>(nets[0], nets[1], nets[2], nets[3], nets[4]);
}

const std::shared_ptr<Strategy>& prefilter() {
  static const std::shared_ptr<Strategy> p = std::make_shared<PubEval>(PubEval::TESAURO);
  return p;
}

// The searcher of the factory: plies; threads 1 without parallel
// evaluation, otherwise with it and that thread cap (0: every hardware thread).
std::unique_ptr<MultiPlyStrategy> searcher(int plies, int threads) {
  auto s = std::make_unique<MultiPlyStrategy>(five_networks(), plies, MOVE_FILTER_TINY, false, threads != 1, threads);
  s->prefilter = prefilter();
  return s;
}

struct Position {
  Board pre;
  Boards plays;
};

enum Set { CONTACT, RACE, BEAROFF };

const std::vector<Position>& positions(Set set) {
  static const auto make = [](std::vector<Board> boards, int d1, int d2) {
    std::vector<Position> out;
    for (const Board& b : boards) out.push_back({b, possible_boards(b, d1, d2)});
    return out;
  };
  static const std::vector<Position> contact = make(
      {
          starting_board(),
          {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0},
          {0, 0, -2, 0, 2, 2, 3, 0, 2, 0, 0, 1, -5, 3, 0, 0, -2, -2, -2, -2, 0, 0, 0, 2, 0, 0},
          {0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2},
          {0, -2, 0, 0, 2, 2, 3, 0, 3, 0, 0, 0, -4, 2, 0, 0, 0, -3, 0, -4, 0, -2, 0, 0, 3, 0},
          {0, 0, 0, -2, 2, 3, 3, 2, 0, 0, 0, 0, -3, 2, 0, 0, -2, -3, -3, -2, 0, 0, 0, 2, 1, 0},
      },
      5, 2);
  static const std::vector<Position> race = make(
      {
          {0, 2, 2, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -3, -3, -2, -2, 0, 0},
          {0, 0, 0, 1, 2, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, -4, -3, -3, -3, -2, 0, 0, 0, 0},
          {0, 1, 2, 2, 3, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, -1, -1, -2, -2, -3, -3, -2, -1, 0, 0, 0},
          {0, 0, 1, 1, 2, 2, 3, 2, 2, 1, 1, 0, 0, 0, -2, -2, -2, -2, -2, -2, -2, -1, 0, 0, 0, 0},
      },
      6, 3);
  static const std::vector<Position> bearoff = make(
      {
          {0, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, -3, -3, -2, -2, -2, 0, 0},
          {0, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -2, -3, 0, 0},
          {0, 1, 2, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -2, -2, -2, -2, -1, 0, 0},
      },
      4, 2);
  return set == CONTACT ? contact : set == RACE ? race : bearoff;
}

enum Op { EVALUATE, BEST_MOVE };

void BM_Search(benchmark::State& state, Op op, Set set) {
  const int plies = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  const int threads = static_cast<int>(state.range(2));
  auto s = searcher(plies, threads);
  const auto& list = positions(set);
  auto search = [&](const Position& p) {
    if (op == EVALUATE) {
      benchmark::DoNotOptimize(s->evaluate_probs(p.plays.front(), p.pre));
    } else {
      benchmark::DoNotOptimize(s->best_move_index(p.plays, p.pre));
    }
  };
  if (warm) {
    for (const Position& p : list) search(p);
  }
  int64_t searched = 0;
  for (auto _ : state) {
    for (const Position& p : list) {
      if (!warm) {
        state.PauseTiming();
        s = searcher(plies, threads);
        state.ResumeTiming();
      }
      search(p);
      ++searched;
    }
  }
  // Seconds per position (1.2m reads 1.2 ms).
  state.counters["s_per_position"] =
      benchmark::Counter(static_cast<double>(searched), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// (virtual, resident) memory of the process in KiB.
std::pair<long, long> memory_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  const long kib = sysconf(_SC_PAGESIZE) / 1024;
  return {pages * kib, resident * kib};
}

void BM_SearchFirstCall(benchmark::State& state) {
  const int plies = static_cast<int>(state.range(0));
  const auto s = searcher(plies, 1);
  const Position& p = positions(CONTACT)[1];
  std::pair<long, long> before, after;
  for (auto _ : state) {
    std::thread t([&] {
      before = memory_kib();
      benchmark::DoNotOptimize(s->best_move_index(p.plays, p.pre));
      after = memory_kib();
    });
    t.join();
  }
  state.counters["vm_per_thread_kib"] = static_cast<double>(after.first - before.first);
  state.counters["rss_per_thread_kib"] = static_cast<double>(after.second - before.second);
}

void search_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"plies", "warm", "threads"});
  for (int plies : {2, 3}) {
    for (int warm : {0, 1}) {
      for (int threads : {1, 0}) b->Args({plies, warm, threads});
    }
  }
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

// Thread scaling of the 3-ply searches, cold: 1, 2, 4 and 8 threads.
void scaling_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"plies", "warm", "threads"});
  for (int threads : {1, 2, 4, 8}) b->Args({3, 0, threads});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Search, best_move_contact, BEST_MOVE, CONTACT)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, best_move_race, BEST_MOVE, RACE)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, best_move_bearoff, BEST_MOVE, BEAROFF)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, evaluate_contact, EVALUATE, CONTACT)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, evaluate_race, EVALUATE, RACE)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, evaluate_bearoff, EVALUATE, BEAROFF)->Apply(search_args);
BENCHMARK_CAPTURE(BM_Search, scaling_evaluate_contact, EVALUATE, CONTACT)->Apply(scaling_args);
BENCHMARK_CAPTURE(BM_Search, scaling_best_move_contact, BEST_MOVE, CONTACT)->Apply(scaling_args);
// The machine's own limit for the scaling figures: 1, 2, 4 and 8 independent
// one-thread 3-ply searches at once (time per position of each thread).
BENCHMARK_CAPTURE(BM_Search, independent_evaluate_contact, EVALUATE, CONTACT)
    ->Args({3, 0, 1})
    ->ArgNames({"plies", "warm", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ThreadRange(1, 8);
BENCHMARK(BM_SearchFirstCall)->Arg(2)->Arg(3)->ArgName("plies")->Unit(benchmark::kMillisecond)->Iterations(5);

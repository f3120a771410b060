/*
 * Tests benchmark scoring. Each scenario holds a start board, two dice, and ranked mirrored boards
 * with their errors; score_benchmarks asks a strategy for its move and adds the error of the rank
 * its choice takes. The helper strategies refuse to be asked, record which threads chose moves, or
 * slow the choice down. With them the tests check that forced plays skip the strategy, that
 * results are the same for any thread count, that work is sliced by strategy type, and that a stop
 * check ends scoring. ranked_set builds large sets from random game positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/nn_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/train/benchmark_scoring.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/game_positions.h"
#include "tests/engine/network_files.h"

using namespace tavrin;
using tavrin::testing::make_board;
using tavrin::testing::random_game_problems;

namespace {

// Refuses to be asked: for problems that must be decided without the strategy.
class NeverAsked : public Strategy {
 public:
  // Only evaluate is overridden, and any use of it throws. A scenario scored with this strategy
  // therefore shows that the strategy was not consulted.
  double evaluate(const Board&, bool) const override { throw std::logic_error("strategy asked"); }
};

// The public evaluator, noting which threads asked it and optionally slow.
class Observed : public Strategy {
 public:
  // A nonzero delay slows each move choice by that amount.
  explicit Observed(std::chrono::milliseconds delay = {}) : delay_(delay) {}
  double evaluate(const Board& post, bool race) const override { return pe_.evaluate(post, race); }
  // The calling thread is recorded under the lock because scoring may call from several threads,
  // then the method optionally sleeps before the normal choice. The using line below keeps the
  // base class's other overloads visible despite this override.
  int best_move_index(const Boards& candidates, const Board& pre) const override {
    {
      std::lock_guard<std::mutex> lock(m_);
      threads_.insert(std::this_thread::get_id());
    }
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    return Strategy::best_move_index(candidates, pre);
  }
  using Strategy::best_move_index;
  size_t thread_count() const { return threads_.size(); }

 private:
  PubEval pe_;
  std::chrono::milliseconds delay_;
  mutable std::mutex m_;
  mutable std::set<std::thread::id> threads_;
};

// A one-ply search that notes which thread chose the move of each start board.
class ObservedSearch : public MultiPlyStrategy {
 public:
  // This is a one-ply search over PubEval, so its total error can be compared with PubEval's own.
  ObservedSearch() : MultiPlyStrategy(std::make_shared<PubEval>(), 1, MoveFilter{}, false, false, 0) {}
  int best_move_index(const Boards& candidates, const Board& pre) const override {
    {
      std::lock_guard<std::mutex> lock(m_);
      // Threads are keyed by start board, and a later choice for the same board would overwrite
      // the earlier one. For that reason the slicing test uses start boards that are all distinct.
      chooser_[pre] = std::this_thread::get_id();
    }
    // The 1 ms pause keeps every slice busy long enough for several threads to take part.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return MultiPlyStrategy::best_move_index(candidates, pre);
  }
  using MultiPlyStrategy::best_move_index;
  std::thread::id chooser(const Board& pre) const {
    std::lock_guard<std::mutex> lock(m_);
    const auto it = chooser_.find(pre);
    // A default thread id means the move for that board was never chosen, as happens for forced
    // plays.
    return it == chooser_.end() ? std::thread::id() : it->second;
  }

 private:
  mutable std::mutex m_;
  mutable std::map<Board, std::thread::id> chooser_;
};

// Holds a search without being one: scored as any other strategy.
class WrappedSearch : public Strategy {
 public:
  // This class delegates to a search it holds by value. The test expects such a wrapper to get the
  // 64-problem slices of a plain evaluator.
  double evaluate(const Board& post, bool race) const override { return search_.evaluate(post, race); }

 private:
  ObservedSearch search_;
};

// The stop check throws this type so the test can tell its own stop apart from any other
// exception.
struct StopRequested {};

// Ranked boards of a problem from its plays (mirrored, as sets store them),
// errors growing with the rank and the problem's index.
BenchmarkScenario ranked_scenario(const tavrin::testing::Problem& p, int index) {
  BenchmarkScenario s{p.board, p.die1, p.die2, {}, {}};
  const Boards plays = possible_boards(p.board, p.die1, p.die2);
  // At most five plays are kept, taken from the end of the list and flipped to the stored mirrored
  // form. The error is 0.013 per rank plus 1e-4 per problem index, so rank 2 of problem 10 gets
  // 0.026 + 0.001 = 0.027.
  for (size_t j = 0; j < plays.size() && j < 5; ++j) {
    s.ranked_boards.push_back(flip(plays[plays.size() - 1 - j]));
    s.ranked_errors.push_back(0.013 * static_cast<double>(j) + 1e-4 * index);
  }
  return s;
}

std::vector<BenchmarkScenario> ranked_set(int n, unsigned seed) {
  std::vector<BenchmarkScenario> set;
  const auto problems = random_game_problems(n, seed);
  for (int i = 0; i < n; ++i) set.push_back(ranked_scenario(problems[i], i));
  return set;
}

}  // namespace

TEST(BenchmarkScoring, LossOfOneProblem) {
  const PubEval pe;
  const Board start = starting_board();
  const Boards plays = possible_boards(start, 3, 1);
  ASSERT_GE(plays.size(), 4u);
  // The move PubEval picks here is the one score_benchmarks will see, so each case can place its
  // mirror c at a chosen rank.
  const Board choice = plays[pe.best_move_index(plays, start)];
  const Board c = flip(choice);
  Boards others;
  for (const Board& b : plays)
    if (b != choice) others.push_back(flip(b));
  const Board x = others[0], y = others[1], z = others[2];

  struct Case {
    const char* name;
    Boards ranked;
    std::vector<double> errors;
    double expected;
  };
  // The loss is the error at the rank where the mirrored choice is found. When the choice is
  // absent, the loss is the last error, taken from the error list even when that list is longer
  // than the boards. Unflipped boards do not match.
  const Case cases[] = {
      {"chosen first costs nothing", {c, x, y}, {0.5, 0.1, 0.2}, 0.0},
      {"chosen second", {x, c, y}, {0.0, 0.1, 0.2}, 0.1},
      {"chosen third", {x, y, c}, {0.0, 0.1, 0.2}, 0.2},
      {"absent among three costs the last", {x, y, z}, {0.0, 0.1, 0.3}, 0.3},
      {"absent among one costs nothing", {x}, {0.4}, 0.0},
      {"no ranked boards", {}, {}, 0.0},
      {"absent, the last of more errors", {x}, {0.0, 0.7}, 0.7},
      {"boards are matched mirrored", {choice, x, y}, {0.0, 0.1, 0.2}, 0.2},
  };
  for (const Case& k : cases) {
    // This is a one-scenario set, so both the total and the per-scenario value must equal the
    // expected loss.
    const std::vector<BenchmarkScenario> set{{start, 3, 1, k.ranked, k.errors}};
    const BenchmarkResult r = score_benchmarks(pe, set, 1);
    EXPECT_EQ(r.count, 1) << k.name;
    EXPECT_DOUBLE_EQ(r.total_error, k.expected) << k.name;
    double one = -1.0;
    score_benchmarks_per_scenario(pe, set, &one, 1);
    EXPECT_DOUBLE_EQ(one, k.expected) << k.name;
  }
}

TEST(BenchmarkScoring, ForcedPlayIsTakenWithoutAskingTheStrategy) {
  // A checker on the bar against a closed board: the unchanged board is the only play.
  const Board dance = make_board({{25, 1}, {6, 14}, {19, -2}, {20, -2}, {21, -2}, {22, -2}, {23, -2}, {24, -2}});
  // The opponent holds points 19 to 24, so no roll enters the barred checker. The first scenario
  // ranks the unchanged board first and costs nothing; the second ranks it second. The total is
  // therefore 0.25, and the strategy is never called.
  const std::vector<BenchmarkScenario> set{{dance, 6, 5, {flip(dance)}, {0.3}},
                                           {dance, 2, 2, {starting_board(), flip(dance)}, {0.0, 0.25}}};
  const BenchmarkResult r = score_benchmarks(NeverAsked{}, set, 1);
  EXPECT_EQ(r.count, 2);
  EXPECT_DOUBLE_EQ(r.total_error, 0.25);
}

TEST(BenchmarkScoring, EmptySetsAndScores) {
  const PubEval pe;
  const std::vector<BenchmarkScenario> none;
  const BenchmarkResult r = score_benchmarks(pe, none, 8);
  EXPECT_EQ(r.total_error, 0.0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.score(), 0.0);
  score_benchmarks_per_scenario(pe, none, nullptr, 8);
  // A result of 4 problems with total error 0.5 scores 125, which is 0.5 / 4 × 1000.
  EXPECT_EQ((BenchmarkResult{0.5, 4}).score(), 125.0);
  // A null or empty set scores -1, while scenarios without ranked boards score 0.
  EXPECT_EQ(benchmark_set_score(pe, nullptr), -1.0);
  EXPECT_EQ(benchmark_set_score(pe, &none), -1.0);
  const std::vector<BenchmarkScenario> two{{starting_board(), 3, 1, {}, {}}, {starting_board(), 6, 5, {}, {}}};
  EXPECT_EQ(benchmark_set_score(pe, &two), 0.0);
}

TEST(BenchmarkScoring, UnscorableScenariosAreRefusedBeforeScoring) {
  const Board start = starting_board();
  const BenchmarkScenario good{start, 3, 1, {start, start}, {0.0, 0.1}};
  struct Case {
    BenchmarkScenario bad;
    std::string message;
  };
  const Case cases[] = {
      {{start, 3, 1, {start, start}, {0.0}}, "ranked_errors holds 1 entries for 2 ranked boards"},
      {{start, 0, 3, {}, {}}, "die values must be between 1 and 6, got 0"},
      {{start, 3, 7, {}, {}}, "die values must be between 1 and 6, got 7"},
      {{start, -1, 2, {}, {}}, "die values must be between 1 and 6, got -1"},
  };
  const NeverAsked strategy;
  for (const Case& c : cases) {
    // The same message comes from three places. scenario_problem returns it, check_scenario throws
    // it, and the scoring functions throw it prefixed with the failing scenario's index, here 1
    // because the good scenario comes first.
    EXPECT_EQ(scenario_problem(c.bad), c.message);
    EXPECT_EQ(tavrin::testing::error_of<std::invalid_argument>([&] { check_scenario(c.bad); }), c.message);
    const std::vector<BenchmarkScenario> set{good, c.bad};
    EXPECT_EQ(tavrin::testing::error_of<std::invalid_argument>([&] { score_benchmarks(strategy, set, 1); }),
              "scenario 1: " + c.message);
    double out[2];
    EXPECT_EQ(tavrin::testing::error_of<std::invalid_argument>([&] { score_benchmarks_per_scenario(strategy, set, out, 4); }),
              "scenario 1: " + c.message);
  }
  EXPECT_EQ(scenario_problem(good), "");
}

TEST(BenchmarkScoring, ResultsDoNotDependOnTheThreadCount) {
  const auto set = ranked_set(1500, 21);
  const PubEval pe;
  const NNStrategy nn(tavrin::testing::seeded_network(196, 5));
  // The same checks run for PubEval and for a seeded network strategy.
  for (const Strategy* s : {static_cast<const Strategy*>(&pe), static_cast<const Strategy*>(&nn)}) {
    const BenchmarkResult one = score_benchmarks(*s, set, 1);
    EXPECT_EQ(one.count, 1500);
    EXPECT_GT(one.total_error, 0.0);
    std::vector<double> per_one(set.size()), per_many(set.size());
    score_benchmarks_per_scenario(*s, set, per_one.data(), 1);
    score_benchmarks_per_scenario(*s, set, per_many.data(), 8);
    // Exact equality is required: per-scenario errors must not depend on how many threads scored
    // them.
    EXPECT_EQ(per_one, per_many);
    double sum = 0.0;
    for (double e : per_one) sum += e;
    // The total must equal, bit for bit, the per-scenario errors summed in index order. The loop
    // below demands the same for thread counts 2, 7 and 0.
    EXPECT_EQ(one.total_error, sum);
    for (int threads : {2, 7, 0}) {
      const BenchmarkResult r = score_benchmarks(*s, set, threads);
      EXPECT_EQ(r.count, one.count) << threads;
      EXPECT_EQ(r.total_error, one.total_error) << threads;
    }
  }
}

TEST(BenchmarkScoring, SmallSetsStayOnTheCallingThread) {
  // 100 problems of a 1-ply evaluator make one slice of 64 or more.
  const auto set = ranked_set(100, 4);
  const Observed s;
  score_benchmarks(s, set, 8);
  // Only one thread ever asked the strategy, even though 8 were allowed.
  EXPECT_EQ(s.thread_count(), 1u);
}

TEST(BenchmarkScoring, SlicesAreSmallForSearches) {
  // Slice sizes depend on the strategy type: 8 for a multi-ply search, 4 for a rollout, and 64 for
  // a plain evaluator or a strategy that only holds a search.
  EXPECT_EQ(benchmark_slice_size(ObservedSearch()), 8);
  EXPECT_EQ(benchmark_slice_size(RolloutStrategy(std::make_shared<PubEval>(), RolloutConfig{})), 4);
  EXPECT_EQ(benchmark_slice_size(PubEval()), 64);
  EXPECT_EQ(benchmark_slice_size(WrappedSearch()), 64);

  // 100 problems with distinct start boards: a search on 8 threads takes
  // slices of 13, 13, 13, 13, 12, 12, 12, 12, so the chooser changes only
  // where a slice ends.
  std::vector<BenchmarkScenario> set;
  std::set<Board> seen;
  const auto problems = random_game_problems(400, 31);
  // Duplicate start boards are skipped because ObservedSearch records one chooser per start board.
  for (size_t i = 0; i < problems.size() && set.size() < 100; ++i) {
    if (seen.insert(problems[i].board).second) set.push_back(ranked_scenario(problems[i], static_cast<int>(i)));
  }
  ASSERT_EQ(set.size(), 100u);
  const ObservedSearch s;
  const BenchmarkResult many = score_benchmarks(s, set, 8);
  // The one-ply PubEval search must give the same total as PubEval itself on one thread.
  EXPECT_EQ(many.total_error, score_benchmarks(PubEval(), set, 1).total_error);
  // These are the starts of slices two to eight. Four slices of 13 give 13, 26, 39 and 52, and 12
  // more each give 64, 76 and 88.
  const std::set<int> slice_ends = {13, 26, 39, 52, 64, 76, 88};
  std::set<std::thread::id> choosers;
  int last = -1;  // the last problem whose move was chosen (forced moves are not)
  for (int i = 0; i < 100; ++i) {
    const std::thread::id t = s.chooser(set[i].start_board);
    if (t == std::thread::id()) continue;
    choosers.insert(t);
    // If two consecutive chosen problems went to different threads, a slice must start after last
    // and no later than i. upper_bound finds the first slice start above last.
    if (last >= 0 && t != s.chooser(set[last].start_board)) {
      const auto end = slice_ends.upper_bound(last);
      EXPECT_TRUE(end != slice_ends.end() && *end <= i) << "problems " << last << " and " << i;
    }
    last = i;
  }
  // On a single-core machine all slices may run on one thread, so the spread is only required with
  // two or more hardware threads.
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_GT(choosers.size(), 1u);
  }
}

TEST(BenchmarkScoring, StopCheckEndsScoring) {
  const auto set = ranked_set(300, 8);
  for (int threads : {1, 4}) {
    const Observed slow(std::chrono::milliseconds(2));
    int checks = 0;
    // The check counts itself and throws at once, so any second call would show up as checks above
    // 1.
    const StopCheck stop = [&checks] {
      ++checks;
      throw StopRequested{};
    };
    EXPECT_THROW(score_benchmarks(slow, set, threads, stop), StopRequested) << threads;
    // Exactly one check is made for both 1 and 4 threads: the first throw ends scoring and reaches
    // the caller.
    EXPECT_EQ(checks, 1) << threads;
  }
}

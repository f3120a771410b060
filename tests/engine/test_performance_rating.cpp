/*
 * Tests score_benchmark_pr, which picks a play for each decision's position and dice with a
 * strategy, optionally after a second strategy prunes the candidates. It then charges the chosen
 * play against the rollout equities listed for each candidate. The result counts decisions,
 * errored decisions and error sums per game plan, plus skipped decisions and choices that fall
 * outside the candidate list. A fixed set of opening 3-1 plays, together with strategies whose
 * choices are known, makes each expected error computable by hand. Further tests cover input
 * validation, independence from the thread count, and a stop callback that aborts scoring.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/eval/pubeval.h"
#include "engine/train/performance_rating.h"
#include "tests/engine/game_positions.h"
#include "tests/engine/network_files.h"

using namespace tavrin;

namespace {

// Prefers what the public evaluator likes least, with distinct probabilities.
class Contrary : public Strategy {
 public:
  // Negating the public evaluator's score makes best_move_index pick the play PubEval rates
  // lowest.
  double evaluate(const Board& post, bool race) const override { return -pe_.evaluate(post, race); }
  Probs evaluate_probs(const Board& post, const Board& pre) const override {
    // A logistic of the positive PubEval score, so a higher PubEval score gives a lower win
    // probability and distinct scores give distinct probabilities.
    const double w = 1.0 / (1.0 + std::exp(pe_.evaluate(post, is_race(pre))));
    return {static_cast<float>(w), 0.0f, 0.0f, 0.0f, 0.0f};
  }
  using Strategy::evaluate_probs;

 private:
  PubEval pe_;
};

// The public evaluator, slowed down so that a rating run lasts.
class Slow : public PubEval {
 public:
  int best_move_index(const Boards& candidates, const Board& pre) const override {
    // Each move choice costs 2 ms, so a run over hundreds of decisions is still busy when the stop
    // callback is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return PubEval::best_move_index(candidates, pre);
  }
  using PubEval::best_move_index;
};

// Thrown by the stop callback, as a type of its own, so the test can see that score_benchmark_pr
// lets it propagate.
struct StopRequested {};

// The start with 3-1: the public evaluator's play, its least liked play and two others.
struct StartPlays {
  Board start = starting_board();
  Board best, worst, x, y;
  StartPlays() {
    const PubEval pe;
    const Boards plays = possible_boards(start, 3, 1);
    best = plays[pe.best_move_index(plays, start)];
    // The worst play is the one Contrary chooses, which is PubEval's lowest-rated play.
    worst = plays[Contrary{}.best_move_index(plays, start)];
    Boards others;
    for (const Board& b : plays)
      if (b != best && b != worst) others.push_back(b);
    // at() throws if 3-1 has fewer than two plays besides best and worst, so the fixture fails
    // instead of reading out of range.
    x = others.at(0);
    y = others.at(1);
  }
};

// Expected result of one scored decision: every per-plan count goes to the plan's index, and
// n_with_error counts the decision only for a positive error.
PRResult expected_for(GamePlan plan, double error, bool outside) {
  PRResult r;
  const int p = static_cast<int>(plan);
  r.error_sum[p] = error;
  r.n_decisions[p] = 1;
  r.n_with_error[p] = error > 0.0 ? 1 : 0;
  r.n_outside = outside ? 1 : 0;
  return r;
}

std::vector<PRDecision> random_decisions(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> eq(-1.0, 1.0);
  std::vector<PRDecision> out;
  for (const auto& p : tavrin::testing::random_game_problems(n, seed)) {
    PRDecision d{p.board, p.die1, p.die2, possible_boards(p.board, p.die1, p.die2), {}};
    // Candidates are capped at six, so the strategy's play can be missing from the list; one
    // uniform equity in [-1, 1] is drawn per kept candidate.
    if (d.candidates.size() > 6) d.candidates.resize(6);
    for (size_t j = 0; j < d.candidates.size(); ++j) d.rollout_equities.push_back(eq(rng));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

TEST(PerformanceRating, OneDecisionWithoutFilter) {
  const StartPlays s;
  const GamePlan plan = classify_game_plan(s.start);
  struct Case {
    const char* name;
    Boards candidates;
    std::vector<double> equities;
    PRResult expected;
  };
  PRResult skipped;
  skipped.n_skipped = 1;
  // PubEval always plays best here. With {x, best, y} at {0.5, 0.25, -0.5} the error is 0.5 - 0.25
  // = 0.25. When best is absent, the cost is the highest minus the lowest listed equity, e.g. 0.3
  // - (-0.1) = 0.4. The equity 9.0 lies past the two candidates and is ignored.
  const Case cases[] = {
      {"one candidate is skipped", {s.best}, {0.1}, skipped},
      {"no candidates is skipped", {}, {}, skipped},
      {"best candidate costs nothing", {s.x, s.best}, {0.1, 0.3}, expected_for(plan, 0.0, false)},
      {"worse candidate costs the difference", {s.x, s.best, s.y}, {0.5, 0.25, -0.5}, expected_for(plan, 0.25, false)},
      {"outside costs best minus worst", {s.x, s.y, s.worst}, {0.3, -0.1, 0.2}, expected_for(plan, 0.4, true)},
      {"candidates are not mirrored", {flip(s.best), s.x}, {0.5, 0.1}, expected_for(plan, 0.4, true)},
      {"extra equities are not read", {s.best, s.x}, {0.0, 0.2, 9.0}, expected_for(plan, 0.2, false)},
  };
  const PubEval pe;
  for (const Case& c : cases) {
    const std::vector<PRDecision> one{{s.start, 3, 1, c.candidates, c.equities}};
    // With no filter strategy the meaningless filter {0, -1} is accepted; the checks below show
    // that it is refused only when a filter is given.
    EXPECT_EQ(score_benchmark_pr(pe, nullptr, one, MoveFilter{0, -1.0f}, 1), c.expected) << c.name;
  }
}

TEST(PerformanceRating, FilterStrategyPrunesBeforeTheStrategyChooses) {
  const StartPlays s;
  const GamePlan plan = classify_game_plan(s.start);
  // Alone, Contrary would pick worst, costing 0.2 - 0.0 = 0.2; PubEval as filter ranks best first.
  const std::vector<PRDecision> one{{s.start, 3, 1, {s.best, s.worst}, {0.2, 0.0}}};
  const PubEval pe;
  const Contrary contrary;
  struct Case {
    const char* name;
    MoveFilter filter;
    double error;
  };
  // Keeping one move or using a zero threshold leaves only PubEval's top play, so the error is 0.
  // A huge threshold keeps both plays and Contrary picks worst, for an error of 0.2.
  const Case cases[] = {
      {"one kept move is the filter's top", {1, 10.0f}, 0.0},
      {"zero threshold keeps only the top", {100, 0.0f}, 0.0},
      {"a wide filter lets the strategy choose", {100, 1e9f}, 0.2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_benchmark_pr(contrary, &pe, one, c.filter, 1), expected_for(plan, c.error, false)) << c.name;
  }
}

TEST(PerformanceRating, BadInputIsRefusedBeforeScoring) {
  const StartPlays s;
  const PRDecision good{s.start, 3, 1, {s.best, s.x}, {0.0, 0.1}};
  const PubEval pe;
  struct Case {
    PRDecision bad;
    std::string message;
  };
  const Case cases[] = {
      {{s.start, 3, 1, {s.best, s.x}, {0.0}}, "rollout_equities holds 1 entries for 2 candidates"},
      {{s.start, 0, 1, {s.best, s.x}, {0.0, 0.1}}, "die values must be between 1 and 6, got 0"},
      {{s.start, 3, 9, {}, {}}, "die values must be between 1 and 6, got 9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pr_decision_problem(c.bad), c.message);
    const std::vector<PRDecision> set{good, c.bad};
    // The bad decision sits at index 1 after a valid one, so the prefix shows its index; the throw
    // happens before any scoring.
    EXPECT_EQ(tavrin::testing::error_of<std::invalid_argument>(
                  [&] { score_benchmark_pr(pe, nullptr, set, MOVE_FILTER_TINY, 1); }),
              "decision 1: " + c.message);
  }
  const std::vector<PRDecision> set{good};
  // Zero max_moves, a negative threshold and a NaN threshold are each refused only when a filter
  // strategy is passed.
  for (const MoveFilter f : {MoveFilter{0, 0.1f}, MoveFilter{3, -0.1f},
                             MoveFilter{3, std::numeric_limits<float>::quiet_NaN()}}) {
    EXPECT_THROW(score_benchmark_pr(pe, &pe, set, f, 1), std::invalid_argument) << f.max_moves;
    EXPECT_NO_THROW(score_benchmark_pr(pe, nullptr, set, f, 1)) << f.max_moves;
  }
  // An empty decision set gives a default-constructed result even with eight threads.
  EXPECT_EQ(score_benchmark_pr(pe, nullptr, {}, MOVE_FILTER_TINY, 8), PRResult{});
}

TEST(PerformanceRating, ResultsDoNotDependOnTheThreadCount) {
  const auto decisions = random_decisions(2000, 17);
  const PubEval pe;
  const Contrary contrary;
  for (const Strategy* filter : {static_cast<const Strategy*>(nullptr), static_cast<const Strategy*>(&pe)}) {
    const PRResult one = score_benchmark_pr(contrary, filter, decisions, MOVE_FILTER_NORMAL, 1);
    int scored = 0;
    for (int n : one.n_decisions) scored += n;
    // Every decision is either scored under exactly one plan or skipped.
    EXPECT_EQ(scored + one.n_skipped, 2000);
    EXPECT_GT(one.n_skipped, 0);
    EXPECT_GT(one.n_outside, 0);
    // Each thread count, 0 included, must reproduce the single-threaded result exactly.
    for (int threads : {2, 8, 0}) {
      EXPECT_EQ(score_benchmark_pr(contrary, filter, decisions, MOVE_FILTER_NORMAL, threads), one) << threads;
    }
  }
}

TEST(PerformanceRating, StopCheckEndsScoring) {
  const auto decisions = random_decisions(300, 3);
  const Slow slow;
  for (int threads : {1, 4}) {
    int checks = 0;
    // Throws on its first call; the count of one shows that scoring ends there without calling
    // stop again, with one thread or with four.
    const StopCheck stop = [&checks] {
      ++checks;
      throw StopRequested{};
    };
    EXPECT_THROW(score_benchmark_pr(slow, nullptr, decisions, MOVE_FILTER_TINY, threads, stop), StopRequested);
    EXPECT_EQ(checks, 1);
  }
}

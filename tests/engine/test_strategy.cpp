#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>

#include "engine/cube/match.h"
#include "engine/eval/strategy.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

// A contact position whose point 13 holds a tag 1..9 that names the
// candidate; the 6-point takes the rest of the fifteen checkers.
Board tagged(int tag) {
  Board b = starting_board();
  b[13] = tag;
  b[6] = 10 - tag;
  return b;
}

// Scores candidates by their tag through a table; counts its evaluations.
class TableStrategy : public Strategy {
 public:
  explicit TableStrategy(std::map<int, double> scores) : scores_(std::move(scores)) {}
  double evaluate(const Board& post, bool) const override {
    ++calls;
    return scores_.at(post[13]);
  }
  mutable std::atomic<int> calls{0};

 private:
  std::map<int, double> scores_;
};

// Hands out fixed Probs by the tag of each candidate.
class ProbsStrategy : public Strategy {
 public:
  explicit ProbsStrategy(std::map<int, Probs> probs) : probs_(std::move(probs)) {}
  double evaluate(const Board& post, bool race) const override { return cubeless_equity_of(evaluate_probs(post, race)); }
  Probs evaluate_probs(const Board& post, bool) const override { return probs_.at(post[13]); }
  using Strategy::evaluate_probs;

 private:
  std::map<int, Probs> probs_;
};

// A race where the mover has borne off one checker and the opponent none,
// with no opponent checker in the mover's home.
const Board kMoverBoreOff = make_board({{1, 4}, {2, 5}, {3, 5}, {20, -15}});
// The opponent has borne off everything and the mover nothing: a gammon loss.
const Board kGammonLoss = make_board({{3, 15}});

}  // namespace

TEST(Strategy, EvaluatorIdsAreUniqueAndIncreasing) {
  TableStrategy a({}), b({});
  EXPECT_EQ(b.eval_id(), a.eval_id() + 1);
  TableStrategy c({});
  EXPECT_EQ(c.eval_id(), b.eval_id() + 1);
  EXPECT_GE(a.eval_id(), 1u);
  EXPECT_EQ(a.root_pin_for(starting_board()), -1);
}

TEST(Strategy, ProbabilitiesFromAnEquity) {
  struct Case {
    double equity;
    float p0;
  };
  for (const Case& c : {Case{1.7, 1.0f}, Case{-3.0, 0.0f}, Case{0.0, 0.5f}, Case{0.3, 0.65f}}) {
    TableStrategy s({{1, c.equity}});
    EXPECT_EQ(s.evaluate_probs(tagged(1), false), (Probs{c.p0, 0, 0, 0, 0})) << c.equity;
    EXPECT_EQ(s.evaluate_probs(tagged(1), starting_board()), (Probs{c.p0, 0, 0, 0, 0})) << c.equity;
  }
}

TEST(Strategy, EmptyCandidateListsGiveIndexZero) {
  TableStrategy s({});
  const Boards none;
  const Board pre = starting_board();
  double eq = 123;
  Probs best{9, 9, 9, 9, 9};
  EXPECT_EQ(s.best_move_index(none, false), 0);
  EXPECT_EQ(s.best_move_index(none, pre), 0);
  EXPECT_EQ(s.evaluate_candidates_equity(none, pre, &eq), 0);
  EXPECT_EQ(s.batch_evaluate_candidates_equity(none, pre, &eq), 0);
  EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(none, pre, &eq, nullptr), 0);
  EXPECT_EQ(s.batch_evaluate_candidates_best_prob(none, pre, &eq, &best), 0);
  EXPECT_EQ(best, (Probs{0, 0, 0, 0, 0}));
  EXPECT_EQ(eq, 123);
  EXPECT_EQ(s.calls, 0);
}

TEST(Strategy, ChoosersTakeTheFirstOfEqualCandidates) {
  // Scores 1.3 and 2.1 both clamp to win probability 1, so the equity slots
  // see a tie where the plain chooser does not.
  struct Case {
    const char* name;
    std::map<int, double> scores;
    int plain;
    int by_equity;
  };
  const Case cases[] = {
      {"equal scores", {{1, 0.2}, {2, 0.4}, {3, 0.4}}, 1, 1},
      {"clamped tie", {{1, -0.5}, {2, 1.3}, {3, 2.1}}, 2, 1},
      {"strict best last", {{1, -0.5}, {2, 0.1}, {3, 0.2}}, 2, 2},
  };
  const Boards cands = {tagged(1), tagged(2), tagged(3)};
  const Board pre = starting_board();
  for (const Case& c : cases) {
    TableStrategy s(c.scores);
    EXPECT_EQ(s.best_move_index(cands, false), c.plain) << c.name;
    EXPECT_EQ(s.best_move_index(cands, pre), c.plain) << c.name;
    double eq[3];
    Probs probs[3], best;
    EXPECT_EQ(s.evaluate_candidates_equity(cands, pre, eq), c.by_equity) << c.name;
    EXPECT_EQ(s.batch_evaluate_candidates_equity(cands, pre, nullptr), c.by_equity) << c.name;
    EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(cands, pre, nullptr, probs), c.by_equity) << c.name;
    EXPECT_EQ(s.batch_evaluate_candidates_best_prob(cands, pre, eq, &best), c.by_equity) << c.name;
    EXPECT_EQ(best, probs[c.by_equity]) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(eq[i], 2.0 * probs[i][0] - 1.0) << c.name;
  }
}

TEST(Strategy, FinishedCandidatesUseTheirFixedOutcome) {
  TableStrategy s({{1, 0.9}});
  const Boards cands = {tagged(1), kGammonLoss};
  ASSERT_EQ(check_game_over(kGammonLoss), -2);
  double eq[2];
  Probs probs[2];
  EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(cands, starting_board(), eq, probs), 0);
  EXPECT_EQ(eq[1], -2.0);
  EXPECT_EQ(probs[1], (Probs{0, 0, 0, 1, 0}));
  EXPECT_EQ(s.calls, 1);

  const Probs table[] = {terminal_probs(1), terminal_probs(2), terminal_probs(3),
                         terminal_probs(-1), terminal_probs(-2), terminal_probs(-3)};
  const double equity[] = {1, 2, 3, -1, -2, -3};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cubeless_equity_of(table[k]), equity[k]) << k;
  EXPECT_EQ(terminal_probs(-3), (Probs{0, 0, 0, 1, 1}));
}

TEST(Strategy, ClearImpossibleOutcomes) {
  struct Case {
    const char* name;
    Board post;
    Probs expected;
  };
  const Probs all{0.6f, 0.3f, 0.1f, 0.2f, 0.05f};
  const Case cases[] = {
      {"contact keeps everything", starting_board(), all},
      {"mover bore off: no gammon loss; race: no backgammon win", kMoverBoreOff, {0.6f, 0.3f, 0, 0, 0}},
      {"opponent bore off: no gammon win", make_board({{20, -14}, {24, 2}, {13, 13}}), {0.6f, 0, 0, 0.2f, 0.05f}},
      {"race, opponent still on mover's 3-point: backgammon win stays",
       make_board({{1, 5}, {2, 10}, {3, -1}, {20, -14}}), {0.6f, 0.3f, 0.1f, 0.2f, 0}},
      {"race, nobody in the other's home: no backgammons",
       make_board({{10, 15}, {12, -15}}), {0.6f, 0.3f, 0, 0.2f, 0}},
  };
  for (const Case& c : cases) {
    Probs p = all;
    clear_impossible_outcomes(p, c.post);
    EXPECT_EQ(p, c.expected) << c.name;
  }
}

TEST(Strategy, CubefulChoiceBreaksNearTiesByCubelessEquity) {
  const CubeInfo cube(1, CENTERED);
  const float x = 0.68f;
  const Probs a{0.6f, 0.15f, 0.01f, 0.10f, 0.01f};
  const float ca = cl2cf(a, cube, x);
  // More gammons, and a win chance bisected to a cubeful value just below a's.
  Probs b{0.6f, 0.25f, 0.01f, 0.10f, 0.01f};
  float lo = 0.3f, hi = 0.9f;
  for (int it = 0; it < 60; ++it) {
    b[0] = 0.5f * (lo + hi);
    (cl2cf(b, cube, x) < ca ? lo : hi) = b[0];
  }
  b[0] = lo;
  const float cb = cl2cf(b, cube, x);
  ASSERT_LT(cb, ca);
  ASSERT_LT(ca - cb, 1e-6f);
  ASSERT_GT(cubeless_equity_of(b), cubeless_equity_of(a));

  ProbsStrategy s({{1, a}, {2, b}, {3, {0.2f, 0, 0, 0, 0}}});
  const Board pre = starting_board();
  EXPECT_EQ(s.best_move_index_cubeful({tagged(1), tagged(2), tagged(3)}, pre, cube, x), 1);
  // Far apart, the cubeful value decides alone.
  ProbsStrategy far({{1, a}, {2, {0.5f, 0.3f, 0.01f, 0.1f, 0.01f}}});
  EXPECT_EQ(far.best_move_index_cubeful({tagged(1), tagged(2)}, pre, cube, x), 0);
  // Equal candidates: the first.
  EXPECT_EQ(s.best_move_index_cubeful({tagged(3), tagged(1), tagged(1)}, pre, cube, x), 1);

  const CubeInfo cubes[2] = {cube, DEAD_CUBE};
  int out[2] = {-1, -1};
  s.best_move_index_cubeful_multi({tagged(3), tagged(1), tagged(2)}, pre, cubes, 2, x, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 2);
}

TEST(Strategy, CubefulChoiceClearsImpossibleOutcomesFirst) {
  // Candidate 1 has borne off a checker, so its large gammon loss is
  // impossible and cleared; uncleared it would be the worse play.
  Board bore_off = kMoverBoreOff;
  bore_off[13] = 1;
  bore_off[3] -= 1;  // keep fourteen checkers on the board and the tag on 13
  ASSERT_GT(player_borne_off(bore_off), 0);
  ProbsStrategy s({{1, {0.5f, 0.2f, 0, 0.4f, 0}}, {2, {0.55f, 0.1f, 0, 0.1f, 0}}});
  const Boards cands = {tagged(2), bore_off};
  const Board pre = starting_board();
  EXPECT_EQ(s.best_move_index_cubeful(cands, pre, DEAD_CUBE, 0.68f), 1);
  int out = -1;
  s.best_move_index_cubeful_multi(cands, pre, &DEAD_CUBE, 1, 0.68f, &out);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(s.batch_evaluate_candidates_equity(cands, pre, nullptr), 0);  // cubeless slots do not clear
}

TEST(Strategy, CubefulChoiceWithoutCandidatesOrCubeStates) {
  TableStrategy s({});
  const Board pre = starting_board();
  EXPECT_EQ(s.best_move_index_cubeful({}, pre, DEAD_CUBE, 0.68f), 0);
  const CubeInfo cubes[3] = {DEAD_CUBE, DEAD_CUBE, DEAD_CUBE};
  int out[3] = {7, 7, 7};
  s.best_move_index_cubeful_multi({}, pre, cubes, 3, 0.68f, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);
  out[0] = 7;
  TableStrategy one({{1, 0.5}});
  one.best_move_index_cubeful_multi({tagged(1)}, pre, cubes, 0, 0.68f, out);
  EXPECT_EQ(out[0], 7);
}

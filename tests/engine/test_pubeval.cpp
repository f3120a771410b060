#include <gtest/gtest.h>

#include "engine/eval/pubeval.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

// Mover: blot on 1, four on 5, seven on 10, three borne off. Opponent: blot on
// 20, two on 2, one on the bar, eleven borne off.
const Board kMixed = make_board({{1, 1}, {5, 4}, {10, 7}, {20, -1}, {2, -2}, {0, 1}});

}  // namespace

TEST(PubEval, InputsOfEachPointPattern) {
  const PubEval pe;
  double in[PubEval::N_INPUTS];
  pe.compute_inputs(kMixed, in);
  struct Expect {
    int k;
    double value;
  };
  // Point p owns inputs 5*(24-p) .. +4.
  const Expect nonzero[] = {
      {20, 1.0},                              // opponent blot on 20
      {70 + 2, 1.0}, {70 + 4, 2.0},           // seven on 10: made, (7-3)/2
      {95 + 2, 1.0}, {95 + 4, 0.5},           // four on 5: made, input 3 stays 0
      {115 + 1, 1.0},                         // blot on 1
      {120, 0.5}, {121, 3 * 0.06666666666666667},
  };
  double expected[PubEval::N_INPUTS] = {};
  for (const Expect& e : nonzero) expected[e.k] = e.value;
  for (int k = 0; k < PubEval::N_INPUTS; ++k) EXPECT_EQ(in[k], expected[k]) << k;

  pe.compute_inputs(make_board({{8, 3}}), in);
  EXPECT_EQ(in[80 + 2], 1.0);
  EXPECT_EQ(in[80 + 3], 1.0);
  EXPECT_EQ(in[80 + 4], 0.0);
}

TEST(PubEval, ScoresOfThePublishedWeights) {
  struct Case {
    const char* name;
    PubEval::WeightSource source;
    Board board;
    bool race;
    double expected;
  };
  // Hand sums of the published weights at the inputs each board sets.
  const Case cases[] = {
      {"start, contact", PubEval::TESAURO, starting_board(), false,
       -1.66135 + 1.78389 + 0.36797 + 1.83120 + 0.58722 + 3.35809 + 0.57353},
      {"start, race weights", PubEval::TESAURO, starting_board(), true,
       0.27010 + -0.10839 + -0.88035 + 0.20178 + -0.06285 + 5.16874 + 5.35000},
      {"mixed, contact", PubEval::TESAURO, kMixed, false,
       -1.50197 + 1.78964 + 2 * 0.41174 + 4.37655 + 0.5 * 0.21746 + -1.59529 + 0.5 * 5.62596 +
           0.2 * -2.75800},
      {"listnet quoted entries", PubEval::LISTNET, make_board({{24, 5}, {0, 1}, {6, 5}, {7, 5}}), false,
       -0.29747 + -0.73623 + 2.64983 + 0.82132 + 3.35809 + 0.57353 + 0.5 * 0.3855},
      {"sixteen on one point", PubEval::TESAURO, make_board({{6, 16}, {19, -15}}), false,
       3.35809 + 6.5 * 0.57353 + (-1.0 / 15.0) * -2.75800},
      {"listnet race, quoted entries", PubEval::LISTNET, make_board({{24, 3}, {23, -1}, {1, 2}}), true,
       0.094 + -0.037 + 0.0 + -7.26713 + (10.0 / 15.0) * 0.683018},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(PubEval(c.source).evaluate(c.board, c.race), c.expected, 1e-12) << c.name;
  }
}

TEST(PubEval, FinishedGames) {
  struct Case {
    Board board;
    double expected;
  };
  const Case cases[] = {
      {make_board({{12, -15}}), 2.0},          // mover off, opponent none off
      {make_board({{12, -14}}), 1.0},          // opponent has borne one off
      {make_board({{3, 15}}), -2.0},           // opponent off, mover none off
      {make_board({{3, 2}}), -1.0},
  };
  const PubEval pe;
  for (const Case& c : cases) {
    EXPECT_EQ(pe.evaluate(c.board, false), c.expected);
    EXPECT_EQ(pe.evaluate(c.board, true), c.expected);
  }
}

TEST(PubEval, WeightSources) {
  const PubEval tesauro(PubEval::TESAURO), listnet(PubEval::LISTNET), other(static_cast<PubEval::WeightSource>(5));
  for (bool race : {false, true}) {
    EXPECT_EQ(other.evaluate(kMixed, race), listnet.evaluate(kMixed, race));
    EXPECT_NE(tesauro.evaluate(kMixed, race), listnet.evaluate(kMixed, race));
  }
  EXPECT_NE(tesauro.evaluate(kMixed, true), tesauro.evaluate(kMixed, false));
  const PubEval copy = tesauro;
  EXPECT_EQ(copy.evaluate(kMixed, false), tesauro.evaluate(kMixed, false));
  EXPECT_NE(copy.eval_id(), tesauro.eval_id());
}

// One-ply cube decisions, money and match, on cases that standard cube
// theory settles by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "tests/engine/cube_states.h"

using namespace tavrin;
using tavrin::testing::match_state;

namespace {

// Probabilities with only a plain win chance p; the other four entries, read as gammon and
// backgammon chances by the dead-cube formula below, are zero.
Probs single(float p) { return {p, 0.0f, 0.0f, 0.0f, 0.0f}; }

struct VerdictCase {
  const char* name;
  float p;      // winning chance, no gammons
  float cube_x;
  bool should_double, should_take;
};

}  // namespace

// Without gammons a dead cube (x = 0) is taken with 25% and doubled as soon
// as the player is the favourite; a fully live cube (x = 1) is taken with 20%,
// and its no-double value already reaches the +1 of a pass at the cash point
// (80%), so doubling never gains.
TEST(CubeDecision, MoneyTakeAndDoublePoints) {
  // Dead cube: doubling gives 2 × (2p − 1), better than holding at 2p − 1 once p > 0.5, and the
  // opponent passes once that exceeds 1, above 75%. At 75% the double/take value 2 × 0.5 = 1 ties
  // the pass and the row expects a take. For 60% the values are 0.2 and 0.4, checked below.
  const VerdictCase cases[] = {
      {"dead cube, 75%: double, take", 0.75f, 0.0f, true, true},
      {"dead cube, 76%: double, pass", 0.76f, 0.0f, true, false},
      {"dead cube, 60%: double, take", 0.60f, 0.0f, true, true},
      {"dead cube, 49%: no double", 0.49f, 0.0f, false, true},
      {"live cube, 79%: no double, take", 0.79f, 1.0f, false, true},
      {"live cube, 81%: no gain in doubling, pass", 0.81f, 1.0f, false, false},
      {"x = 0.68, 85%: double, pass", 0.85f, 0.68f, true, false},
  };
  for (const auto& c : cases) {
    const CubeDecision d = cube_decision_1ply(single(c.p), CubeInfo(), c.cube_x);
    EXPECT_EQ(d.should_double, c.should_double) << c.name;
    EXPECT_EQ(d.should_take, c.should_take) << c.name;
    // In every row a pass is worth +1 in units of the current cube.
    EXPECT_EQ(d.equity_dp, 1.0f) << c.name;
    EXPECT_FALSE(d.is_beaver) << c.name;
    // When the player doubles, the opponent picks the cheaper of take and pass, so the decision's
    // value is min(double/take, 1); otherwise it is the no-double value.
    const float best = c.should_double ? std::min(d.equity_dt, 1.0f) : d.equity_nd;
    EXPECT_EQ(d.optimal_equity, best) << c.name;
  }
  // Dead cube: the double/take doubles the cubeless equity.
  const CubeDecision d = cube_decision_1ply(single(0.6f), CubeInfo(), 0.0f);
  EXPECT_NEAR(d.equity_nd, 0.2f, 1e-6f);
  EXPECT_NEAR(d.equity_dt, 0.4f, 1e-6f);
}

TEST(CubeDecision, MoneyCertainWinIsNoDouble) {
  // A win with p = 1 is worth 1 held and 2 doubled; the opponent then passes, so holding and
  // doubling both end at 1.
  const CubeDecision d = cube_decision_1ply(single(1.0f), CubeInfo(), 0.68f);
  EXPECT_EQ(d.equity_nd, 1.0f);
  EXPECT_EQ(d.equity_dt, 2.0f);
  EXPECT_FALSE(d.should_take);
  EXPECT_FALSE(d.should_double);  // min(2, 1) is not more than 1
  EXPECT_EQ(d.optimal_equity, 1.0f);
}

TEST(CubeDecision, MoneyOpponentOwnedNeverDoubles) {
  for (float p : {0.1f, 0.5f, 0.85f, 0.99f}) {
    // With the cube on the opponent's side the player cannot double, so for every p the decision
    // is a hold valued by cl2cf_money from the opponent-owned view, and the take is reported as
    // true.
    const CubeDecision d = cube_decision_1ply({p, 0.2f, 0.0f, 0.0f, 0.0f}, CubeInfo(2, OPPONENT), 0.68f);
    EXPECT_FALSE(d.should_double) << p;
    EXPECT_TRUE(d.should_take) << p;
    EXPECT_EQ(d.optimal_equity, d.equity_nd) << p;
    EXPECT_EQ(d.equity_nd, cl2cf_money({p, 0.2f, 0.0f, 0.0f, 0.0f}, OPPONENT, 0.68f)) << p;
  }
  // The double/take value is still reported.
  EXPECT_GT(cube_decision_1ply(single(0.7f), CubeInfo(2, OPPONENT), 0.68f).equity_dt, 0.0f);
}

TEST(CubeDecision, MoneyBeaver) {
  CubeInfo cube;
  const Probs behind{0.3f, 0.05f, 0.0f, 0.1f, 0.0f};
  const CubeDecision plain = cube_decision_1ply(behind, cube, 0.68f);
  // The beaver case needs a negative double/take value; the test first asserts that these
  // probabilities give one.
  ASSERT_LT(plain.equity_dt, 0.0f);
  EXPECT_FALSE(plain.is_beaver);
  cube.beaver = true;
  const CubeDecision beavered = cube_decision_1ply(behind, cube, 0.68f);
  EXPECT_TRUE(beavered.is_beaver);
  // A beaver redoubles at once, so the double/take value is exactly twice the plain one.
  EXPECT_EQ(beavered.equity_dt, 2.0f * plain.equity_dt);
  // A positive double/take value is never beavered.
  EXPECT_FALSE(cube_decision_1ply(single(0.7f), cube, 0.68f).is_beaver);
}

TEST(CubeDecision, MoneyJacobyAppliesOnlyBeforeTheDouble) {
  CubeInfo cube;
  cube.jacoby = true;
  const Probs gammonish{0.7f, 0.3f, 0.0f, 0.05f, 0.0f};
  const CubeDecision d = cube_decision_1ply(gammonish, cube, 0.68f);
  // Jacoby touches only the no-double value: once doubled the cube is owned, so the double/take
  // value matches the same call with jacoby off.
  EXPECT_EQ(d.equity_nd, cl2cf_money(gammonish, CENTERED, 0.68f, true));
  cube.jacoby = false;
  EXPECT_EQ(d.equity_dt, cube_decision_1ply(gammonish, cube, 0.68f).equity_dt);
}

TEST(CubeDecision, MoneyDeadCube) {
  CubeInfo cube(4, CENTERED);
  cube.max_cube_value = 4;
  const Probs p{0.8f, 0.3f, 0.05f, 0.1f, 0.01f};
  // Cubeless money equity: 2 × 0.8 − 1 = 0.6, plus gammon and backgammon wins 0.35, minus losses
  // 0.11, giving 0.84. A cube of 4 already at max_cube_value cannot be turned, so hold and
  // double/take both equal it.
  const float m = (2.0f * p[0] - 1.0f) + (p[1] + p[2]) - (p[3] + p[4]);
  const CubeDecision d = cube_decision_1ply(p, cube, 0.68f);
  EXPECT_EQ(d.equity_nd, m);
  EXPECT_EQ(d.equity_dt, m);
  EXPECT_EQ(d.optimal_equity, m);
  EXPECT_EQ(d.equity_dp, 1.0f);
  EXPECT_FALSE(d.should_double);
  EXPECT_TRUE(d.should_take);
}

TEST(CubeDecision, MatchCrawfordGameNeverDoubles) {
  // In the Crawford game no double is possible, so the value is the cubeless match winning chance
  // turned into equity.
  const CubeInfo cube = match_state(3, 1, 1, CENTERED, true);
  for (float p : {0.2f, 0.6f, 0.95f}) {
    const CubeDecision d = cube_decision_1ply(single(p), cube, 0.68f);
    EXPECT_FALSE(d.should_double) << p;
    EXPECT_TRUE(d.should_take) << p;
    EXPECT_EQ(d.equity_nd, mwc2eq(cubeless_mwc(single(p), 3, 1, 1, true), 3, 1, 1, true)) << p;
    EXPECT_EQ(d.optimal_equity, d.equity_nd) << p;
    EXPECT_FALSE(d.is_beaver) << p;
  }
}

TEST(CubeDecision, MatchTrailerAgainstOneAwayAlwaysDoubles) {
  // Post-Crawford, 3-away against 1-away: the opponent's next win ends the
  // match anyway, so doubling costs nothing.
  for (float p : {0.01f, 0.3f, 0.5f, 0.99f}) {
    const CubeDecision d = cube_decision_1ply({p, 0.1f * p, 0.0f, 0.0f, 0.0f}, match_state(3, 1, 1, CENTERED), 0.68f);
    EXPECT_TRUE(d.should_double) << p;
    // The opponent answers the double, so the result is the lower of pass and take.
    EXPECT_EQ(d.optimal_equity, std::min(d.equity_dp, d.equity_dt)) << p;
  }
}

TEST(CubeDecision, MatchOneAwayBothIsTwoPMinusOne) {
  for (float p : {0.0f, 0.3f, 0.5f, 0.8f}) {
    const CubeDecision d = cube_decision_1ply(single(p), match_state(1, 1, 1, CENTERED), 0.68f);
    EXPECT_FALSE(d.should_double) << p;
    // At 1-away each, the next game decides the match, so equity is 2p − 1: 0.3 gives −0.4.
    EXPECT_NEAR(d.equity_nd, 2.0f * p - 1.0f, 1e-6f) << p;
    EXPECT_EQ(d.optimal_equity, d.equity_nd) << p;
  }
}

TEST(CubeDecision, MatchUselessDouble) {
  // 2-away holding a cube of 2: a double cannot gain anything.
  const CubeDecision d = cube_decision_1ply(single(0.9f), match_state(2, 5, 2, PLAYER), 0.68f);
  EXPECT_FALSE(d.should_double);
  EXPECT_TRUE(d.should_take);
  EXPECT_EQ(d.optimal_equity, d.equity_nd);
  // A pass hands the player the match, so the pass equity is mwc2eq of a match winning chance of
  // 1.
  EXPECT_EQ(d.equity_dp, mwc2eq(1.0f, 2, 5, 2, false));
}

TEST(CubeDecision, MatchDoubleWindow) {
  // 5-away/5-away, no gammons: a small favourite holds, a big one doubles
  // out, a certain win is played on; the double/take and double/pass
  // equities are on the scale of the undoubled cube.
  const CubeInfo cube = match_state(5, 5, 1, CENTERED);
  const CubeDecision small = cube_decision_1ply(single(0.55f), cube, 0.68f);
  EXPECT_FALSE(small.should_double);
  EXPECT_TRUE(small.should_take);
  const CubeDecision big = cube_decision_1ply(single(0.9f), cube, 0.68f);
  EXPECT_TRUE(big.should_double);
  EXPECT_FALSE(big.should_take);
  EXPECT_EQ(big.optimal_equity, big.equity_dp);
  // The pass equity comes out near 1, the value of one game won at cube 1.
  EXPECT_NEAR(big.equity_dp, 1.0f, 1e-6f);
}

TEST(CubeDecision, MatchDeadCube) {
  CubeInfo cube = match_state(7, 5, 2, CENTERED);
  cube.max_cube_value = 2;
  const Probs p{0.6f, 0.2f, 0.01f, 0.1f, 0.0f};
  const CubeDecision d = cube_decision_1ply(p, cube, 0.68f);
  // Cube 2 at its maximum: hold and double/take both use the cubeless match winning chance, while
  // the pass value still comes from dp_mwc.
  const float e = mwc2eq(cubeless_mwc(p, 7, 5, 2, false), 7, 5, 2, false);
  EXPECT_EQ(d.equity_nd, e);
  EXPECT_EQ(d.equity_dt, e);
  EXPECT_EQ(d.optimal_equity, e);
  EXPECT_EQ(d.equity_dp, mwc2eq(dp_mwc(7, 5, 2, false), 7, 5, 2, false));
  EXPECT_FALSE(d.should_double);
  EXPECT_TRUE(d.should_take);
}

TEST(CubeDecision, BoardFormChoosesTheCubeLife) {
  const Probs p{0.7f, 0.1f, 0.0f, 0.05f, 0.0f};
  Board race{};
  race[3] = 15;    // player: 45 pips
  race[22] = -15;  // opponent: 45 pips (his 3-point)
  ASSERT_EQ(pip_counts(race), std::make_pair(45, 45));
  auto same = [](const CubeDecision& a, const CubeDecision& b) {
    return a.equity_nd == b.equity_nd && a.equity_dt == b.equity_dt && a.optimal_equity == b.optimal_equity;
  };
  CubeInfo cube;
  // With the flag false this race gets the fixed 0.68; with it true the cube life comes from
  // cube_efficiency on the two pip counts. A cube_x_override replaces both, and 0.0 is honoured as
  // an override rather than ignored.
  EXPECT_TRUE(same(cube_decision_1ply(p, cube, race, false), cube_decision_1ply(p, cube, 0.68f)));
  EXPECT_TRUE(same(cube_decision_1ply(p, cube, race, true),
                   cube_decision_1ply(p, cube, cube_efficiency(p, true, 45, 45))));
  cube.cube_x_override = 0.5f;
  EXPECT_TRUE(same(cube_decision_1ply(p, cube, race, true), cube_decision_1ply(p, cube, 0.5f)));
  EXPECT_TRUE(same(cube_decision_1ply(p, cube, race, false), cube_decision_1ply(p, cube, 0.5f)));
  cube.cube_x_override = 0.0f;
  EXPECT_TRUE(same(cube_decision_1ply(p, cube, race, false), cube_decision_1ply(p, cube, 0.0f)));
}

TEST(CubeDecision, ExtremeInputsEnd) {
  // Cube values of INT_MAX, 0 and negative, and away scores of INT_MAX and −2, must only return;
  // their results are not checked.
  const int states[][3] = {{7, 5, INT_MAX}, {7, 5, 0}, {7, 5, -4}, {INT_MAX, INT_MAX, 1}, {-2, 5, 1}};
  for (const auto& s : states) {
    for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
      (void)cube_decision_1ply(single(0.7f), match_state(s[0], s[1], s[2], owner), 0.68f);
    }
  }
  const float nan = std::nanf("");
  // A NaN win chance must carry into the hold value and must not lead to a double, in money and
  // match alike.
  const CubeDecision money = cube_decision_1ply({nan, 0, 0, 0, 0}, CubeInfo(), 0.68f);
  EXPECT_TRUE(std::isnan(money.equity_nd));
  EXPECT_FALSE(money.should_double);
  const CubeDecision match = cube_decision_1ply({nan, 0, 0, 0, 0}, match_state(5, 5, 1, CENTERED), 0.68f);
  EXPECT_TRUE(std::isnan(match.equity_nd));
  EXPECT_FALSE(match.should_double);
  (void)cube_decision_1ply({1.5f, -0.2f, 2.0f, 3.0f, -1.0f}, CubeInfo(), 0.68f);
  (void)cube_decision_1ply({1.5f, -0.2f, 2.0f, 3.0f, -1.0f}, match_state(5, 5, 1, CENTERED), 0.68f);
}

// Match-play cubeful equity: live cash points, cl2cf_match and the cl2cf
// dispatcher.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "tests/engine/cube_states.h"

using namespace tavrin;
using tavrin::testing::match_state;

namespace {

std::pair<float, float> cash_points(int away1, int away2, int cube, bool crawford = false, float rG0 = 0,
                                    float rBG0 = 0, float rG1 = 0, float rBG1 = 0) {
  float pcp = -1, ocp = -1;
  get_match_points(away1, away2, cube, crawford, rG0, rBG0, rG1, rBG1, pcp, ocp);
  return {pcp, ocp};
}

constexpr Probs kMixed{0.55f, 0.15f, 0.01f, 0.12f, 0.02f};

}  // namespace

TEST(CubeMatch, CashPointsByHand) {
  // 2-away/2-away: a redouble would be dead and the game then decides the
  // match, so a side cashes once its chance reaches the MWC of the cash,
  // 1-away/2-away.
  auto [pcp, ocp] = cash_points(2, 2, 1);
  EXPECT_NEAR(pcp, MET_PRE[0][1], 1e-6f);
  EXPECT_NEAR(ocp, MET_PRE[0][1], 1e-6f);
  // 1-away post-Crawford against 5-away: the player cannot use the cube and
  // cashes only a certain win.
  EXPECT_EQ(cash_points(1, 5, 1).first, 1.0f);
}

TEST(CubeMatch, CashPointsAreSymmetricAndInRange) {
  const int scores[][3] = {{3, 3, 1}, {4, 4, 1}, {7, 7, 1}, {9, 9, 2}, {25, 25, 1}};
  for (const auto& s : scores) {
    auto [pcp, ocp] = cash_points(s[0], s[1], s[2], false, 0.2f, 0.02f, 0.2f, 0.02f);
    EXPECT_NEAR(pcp, ocp, 1e-6f) << s[0];
    EXPECT_GT(pcp, 0.5f) << s[0];
    EXPECT_LE(pcp, 1.0f) << s[0];
  }
  // Exchanging the scores (and the ratios) exchanges the cash points.
  auto a = cash_points(5, 3, 1, false, 0.3f, 0.05f, 0.1f, 0.0f);
  auto b = cash_points(3, 5, 1, false, 0.1f, 0.0f, 0.3f, 0.05f);
  EXPECT_NEAR(a.first, b.second, 1e-6f);
  EXPECT_NEAR(a.second, b.first, 1e-6f);
}

TEST(CubeMatch, UnusableCubeIsCubeless) {
  struct Case {
    const char* name;
    CubeInfo cube;
  };
  CubeInfo dead = match_state(5, 5, 4, CENTERED);
  dead.max_cube_value = 4;
  const Case cases[] = {
      {"player owns and needs no more than the cube", match_state(2, 5, 2, PLAYER)},
      {"opponent owns and needs no more than the cube", match_state(5, 2, 2, OPPONENT)},
      {"centred and both need no more than the cube", match_state(2, 2, 2, CENTERED)},
      {"owner outside 0..2", match_state(5, 5, 1, static_cast<CubeOwner>(5))},
      {"dead cube", dead},
  };
  for (const auto& c : cases) {
    const float cl = cubeless_mwc(kMixed, c.cube.away1, c.cube.away2, c.cube.cube_value, false);
    for (float x : {0.0f, 0.68f, 1.0f}) EXPECT_EQ(cl2cf_match(kMixed, c.cube, x), cl) << c.name << " x=" << x;
  }
}

TEST(CubeMatch, CrawfordGameIsCubeless) {
  const CubeInfo cube = match_state(4, 1, 1, CENTERED, true);
  for (float x : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(cl2cf_match(kMixed, cube, x), cubeless_mwc(kMixed, 4, 1, 1, true));
}

TEST(CubeMatch, CertainLossWithCentredCube) {
  // p0 = 0: live is the MWC of the losses, which is also the cubeless MWC.
  // Losses at 5-away/5-away: single 5/4, gammon 5/3, backgammon 5/2.
  const Probs p{0.0f, 0.0f, 0.0f, 0.4f, 0.1f};
  const float expected = 0.6f * MET_PRE[4][3] + 0.3f * MET_PRE[4][2] + 0.1f * MET_PRE[4][1];
  for (float x : {0.0f, 0.68f, 1.0f}) EXPECT_NEAR(cl2cf_match(p, match_state(5, 5, 1, CENTERED), x), expected, 1e-6f);
}

TEST(CubeMatch, OneAwayPlayerCashesOnlyACertainWin) {
  // At p0 = 1 the centred line past the cash point of 1 takes its guard, the
  // value of the win.
  const CubeInfo cube = match_state(1, 5, 1, CENTERED);
  EXPECT_EQ(cl2cf_match({1, 0, 0, 0, 0}, cube, 1.0f), 1.0f);
}

TEST(CubeMatch, CubeLifeInterpolates) {
  // Between the cubeless (x = 0) and the fully live value (x = 1), linearly.
  const CubeInfo cube = match_state(7, 5, 1, CENTERED);
  const float cl = cl2cf_match(kMixed, cube, 0.0f);
  const float live = cl2cf_match(kMixed, cube, 1.0f);
  EXPECT_EQ(cl, cubeless_mwc(kMixed, 7, 5, 1, false));
  EXPECT_NEAR(cl2cf_match(kMixed, cube, 0.5f), 0.5f * (cl + live), 1e-6f);
  // Owning the cube is worth more than facing it.
  EXPECT_GT(cl2cf_match(kMixed, match_state(7, 5, 2, PLAYER), 1.0f),
            cl2cf_match(kMixed, match_state(7, 5, 2, OPPONENT), 1.0f));
}

TEST(CubeMatch, DispatcherMoney) {
  CubeInfo centred_jacoby;
  centred_jacoby.jacoby = true;
  EXPECT_EQ(cl2cf(kMixed, centred_jacoby, 0.68f), cl2cf_money(kMixed, CENTERED, 0.68f, true));
  CubeInfo owned_jacoby(2, PLAYER);
  owned_jacoby.jacoby = true;
  EXPECT_EQ(cl2cf(kMixed, owned_jacoby, 0.68f), cl2cf_money(kMixed, PLAYER, 0.68f, false));
  // A dead money cube is the cubeless equity, gammons counted even under Jacoby.
  CubeInfo dead = DEAD_CUBE;
  dead.jacoby = true;
  const float m = (2.0f * kMixed[0] - 1.0f) + kMixed[1] + kMixed[2] - (kMixed[3] + kMixed[4]);
  EXPECT_EQ(cl2cf(kMixed, dead, 1.0f), m);
  EXPECT_EQ(cl2cf(kMixed, DEAD_CUBE, 0.3f), m);
}

TEST(CubeMatch, DispatcherMatch) {
  const CubeInfo cube = match_state(7, 5, 2, CENTERED);
  EXPECT_EQ(cl2cf(kMixed, cube, 0.68f), mwc2eq(cl2cf_match(kMixed, cube, 0.68f), 7, 5, 2, false));
  CubeInfo dead = cube;
  dead.max_cube_value = 2;
  EXPECT_EQ(cl2cf(kMixed, dead, 0.68f), mwc2eq(cubeless_mwc(kMixed, 7, 5, 2, false), 7, 5, 2, false));
  // 1-away/1-away: the cube is useless and every game decides the match.
  const Probs p{0.3f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_NEAR(cl2cf(p, match_state(1, 1, 1, CENTERED), 0.68f), 2.0f * 0.3f - 1.0f, 1e-6f);
}

// Scores and cubes outside any real match: every call ends, and the level
// walk stays within its 16 levels.
TEST(CubeMatch, ExtremeInputsEnd) {
  const int big[][3] = {{INT_MAX, INT_MAX, 1}, {1000000000, 999999999, 1}, {5, 5, 0},       {5, 5, -8},
                        {INT_MAX, INT_MAX, 0}, {7, 5, INT_MAX},            {-3, -4, 1},     {INT_MIN, 5, INT_MIN},
                        {INT_MAX, 2, INT_MIN}, {65536 * 4, 65536 * 4, 1}};
  for (const auto& s : big) {
    auto [pcp, ocp] = cash_points(s[0], s[1], s[2], false, 0.2f, 0.02f, 0.2f, 0.02f);
    EXPECT_GE(pcp, 0.0f);
    EXPECT_LE(pcp, 1.0f);
    EXPECT_GE(ocp, 0.0f);
    EXPECT_LE(ocp, 1.0f);
    for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
      const float v = cl2cf(kMixed, match_state(s[0], s[1], s[2], owner), 0.68f);
      EXPECT_FALSE(std::isnan(v)) << s[0] << "/" << s[1] << " cube " << s[2];
    }
  }
}

TEST(CubeMatch, InvalidProbabilitiesDoNotCrash) {
  const float nan = std::nanf("");
  for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
    EXPECT_TRUE(std::isnan(cl2cf({nan, 0, 0, 0, 0}, match_state(7, 5, 1, owner), 0.68f))) << owner;
    (void)cl2cf({1.5f, -0.2f, 2.0f, 3.0f, -1.0f}, match_state(7, 5, 1, owner), 0.68f);
    (void)cl2cf({-0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, match_state(7, 5, 1, owner), 0.68f);
  }
}

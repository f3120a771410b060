// Money-play cube theory: win/loss values, Janowski's live-cube lines, the
// cubeful money equity and the cube life index.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/cube/cube.h"

using namespace tavrin;

namespace {

constexpr Probs kNoGammons60{0.6f, 0.0f, 0.0f, 0.0f, 0.0f};
// W = 1.5 and L = 1.5: TP = 1 / 3.5, CP = 2.5 / 3.5.
constexpr Probs kGammons{0.6f, 0.3f, 0.0f, 0.2f, 0.0f};

}  // namespace

TEST(CubeMoney, WinAndLossValues) {
  float W, L;
  compute_WL(kGammons, W, L);
  EXPECT_NEAR(W, 1.5f, 1e-6f);
  EXPECT_NEAR(L, 1.5f, 1e-6f);
  // A side that cannot win (or lose) averages one point there, whatever the
  // gammon entries hold.
  compute_WL({0.0f, 0.3f, 0.1f, 0.5f, 0.1f}, W, L);
  EXPECT_EQ(W, 1.0f);
  EXPECT_NEAR(L, 1.6f, 1e-6f);
  compute_WL({1.0f, 0.4f, 0.1f, 0.3f, 0.1f}, W, L);
  EXPECT_NEAR(W, 1.5f, 1e-6f);
  EXPECT_EQ(L, 1.0f);
}

struct LiveCase {
  const char* name;
  CubeOwner owner;
  bool jacoby;
  float p;
  float expected;
};

// The live-cube lines meet at -L (p = 0), -1 (TP), +1 (CP) and W (p = 1);
// here W = L = 1.5, TP = 1/3.5 and CP = 2.5/3.5.
TEST(CubeMoney, LiveCubeCornerPoints) {
  const float tp = 1.0f / 3.5f, cp = 2.5f / 3.5f;
  const LiveCase cases[] = {
      {"opponent owns, p = 0", OPPONENT, false, 0.0f, -1.5f},
      {"opponent owns, at TP", OPPONENT, false, tp, -1.0f},
      {"opponent owns, p = 1", OPPONENT, false, 1.0f, 1.5f},
      {"player owns, p = 0", PLAYER, false, 0.0f, -1.5f},
      {"player owns, at CP", PLAYER, false, cp, 1.0f},
      {"player owns, p = 1", PLAYER, false, 1.0f, 1.5f},
      {"centred, p = 0", CENTERED, false, 0.0f, -1.5f},
      {"centred, at TP", CENTERED, false, tp, -1.0f},
      {"centred, midway", CENTERED, false, 0.5f, 0.0f},
      {"centred, at CP", CENTERED, false, cp, 1.0f},
      {"centred, p = 1", CENTERED, false, 1.0f, 1.5f},
      {"centred Jacoby, p = 0", CENTERED, true, 0.0f, -1.0f},
      {"centred Jacoby, p = 1", CENTERED, true, 1.0f, 1.0f},
      {"owner outside 0..2", static_cast<CubeOwner>(7), false, 0.7f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(money_live(1.5f, 1.5f, c.p, c.owner, c.jacoby), c.expected, 2e-6f) << c.name;
}

TEST(CubeMoney, CubelessWhenTheCubeIsDead) {
  for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
    EXPECT_EQ(cl2cf_money(kGammons, owner, 0.0f), (2.0f * 0.6f - 1.0f) + 0.3f - 0.2f) << owner;
    // Jacoby drops the gammons from the cubeless part.
    EXPECT_EQ(cl2cf_money(kGammons, owner, 0.0f, true), 2.0f * 0.6f - 1.0f) << owner;
  }
  EXPECT_EQ(cl2cf_money(kGammons, CENTERED, 0.5f), cl2cf_money(kGammons, CENTERED, 0.5f, false));
}

TEST(CubeMoney, FullyLiveCubeIsTheLiveLine) {
  for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
    EXPECT_NEAR(cl2cf_money(kNoGammons60, owner, 1.0f), money_live(1.0f, 1.0f, 0.6f, owner, false), 1e-6f) << owner;
  }
  // No gammons: TP = 0.2, CP = 0.8; a centred cube at 0.6 is worth 2 * 0.4 / 0.6 - 1.
  EXPECT_NEAR(cl2cf_money(kNoGammons60, CENTERED, 1.0f), 1.0f / 3.0f, 1e-6f);
  // An owner outside 0..2 has a live value of 0: m * (1 - x).
  EXPECT_NEAR(cl2cf_money(kNoGammons60, static_cast<CubeOwner>(-1), 0.25f), 0.2f * 0.75f, 1e-6f);
}

TEST(CubeMoney, JacobyCapsTheCentredCashAtOne) {
  // p0 = 0.9 with gammons lies past CP: under Jacoby the live value is +1 and
  // the cubeless part has no gammons; without Jacoby the player-owned line
  // exceeds +1 (W = 14/9, L = 1, CP = 0.654545).
  const Probs p{0.9f, 0.5f, 0.0f, 0.0f, 0.0f};
  EXPECT_NEAR(cl2cf_money(p, CENTERED, 0.5f, true), 0.8f + 0.5f * (1.0f - 0.8f), 1e-6f);
  EXPECT_NEAR(cl2cf_money(p, CENTERED, 0.5f, false), 1.3473684f, 1e-5f);
}

struct EfficiencyCase {
  const char* name;
  bool race;
  int player_pips, opponent_pips;
  float expected;
};

TEST(CubeMoney, CubeEfficiency) {
  const EfficiencyCase cases[] = {
      {"contact ignores pips", false, 10, 300, 0.68f},
      {"race, no pips", true, 0, 0, 0.6f},
      {"race, 80 pips", true, 40, 40, 0.6f},
      {"race, 200 pips", true, 100, 100, std::fma(6.25e-4f, 200.0f, 0.55f)},
      {"race, 240 pips", true, 120, 120, 0.7f},
      {"race, 300 pips", true, 150, 150, 0.7f},
      {"race, negative pips", true, -50, -50, 0.6f},
      {"race, pip sum beyond int", true, INT_MAX, INT_MAX, 0.7f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(cube_efficiency({}, c.race, c.player_pips, c.opponent_pips), c.expected) << c.name;
  }
  EXPECT_EQ(cube_efficiency({}, true, 100, 100), std::fma(6.25e-4f, 200.0f, 0.55f));
}

TEST(CubeMoney, CubeRecords) {
  const CubeInfo d;
  EXPECT_EQ(d.cube_value, 1);
  EXPECT_EQ(d.owner, CENTERED);
  EXPECT_EQ(d.max_cube_value, 0);
  EXPECT_LT(d.cube_x_override, 0.0f);
  EXPECT_TRUE(is_money(d));
  EXPECT_FALSE(is_dead_cube(d));
  const CubeInfo two(4, PLAYER);
  EXPECT_EQ(two.cube_value, 4);
  EXPECT_EQ(two.owner, PLAYER);
  EXPECT_EQ(two.away1, 0);
  EXPECT_TRUE(is_dead_cube(DEAD_CUBE));
  EXPECT_TRUE(is_money(DEAD_CUBE));
  EXPECT_EQ(DEAD_CUBE.cube_value, 1);
}

TEST(CubeMoney, InvalidProbabilitiesDoNotCrash) {
  const float nan = std::nanf("");
  EXPECT_TRUE(std::isnan(cl2cf_money({nan, 0, 0, 0, 0}, CENTERED, 0.68f)));
  EXPECT_TRUE(std::isnan(cl2cf_money({nan, 0, 0, 0, 0}, CENTERED, 0.68f, true)));
  // Out of range: some value comes back (possibly not finite), nothing traps.
  for (CubeOwner owner : {CENTERED, PLAYER, OPPONENT}) {
    (void)cl2cf_money({1.5f, -0.2f, 2.0f, 3.0f, -1.0f}, owner, 0.68f);
    (void)cl2cf_money({-0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, owner, 0.68f);
  }
}

// Match equity tables and the functions that read them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/cube/met.h"

using namespace tavrin;

TEST(Met, PreCrawfordTableProperties) {
  for (int a = 0; a < 25; ++a) {
    EXPECT_EQ(MET_PRE[a][a], 0.5f) << a;
    for (int b = 0; b < 25; ++b) {
      EXPECT_NEAR(MET_PRE[a][b] + MET_PRE[b][a], 1.0f, 1e-6f) << a << "," << b;
      if (b > 0) {
        EXPECT_GT(MET_PRE[a][b], MET_PRE[a][b - 1]) << "row " << a << " col " << b;
      }
      if (a > 0) {
        EXPECT_LT(MET_PRE[a][b], MET_PRE[a - 1][b]) << "row " << a << " col " << b;
      }
    }
  }
}

TEST(Met, PostCrawfordTableProperties) {
  EXPECT_EQ(MET_POST_CRAWFORD[0], 0.5f);
  for (int n = 1; n < 25; ++n) EXPECT_LE(MET_POST_CRAWFORD[n], MET_POST_CRAWFORD[n - 1]) << n;
}

TEST(Met, TellingValues) {
  const float row1[] = {0.5f, 0.67736f, 0.75076f, 0.81436f, 0.84179f, 0.88731f, 0.90724f, 0.9325f};
  const float row2[] = {0.32264f, 0.5f, 0.59947f, 0.6687f, 0.74359f, 0.7994f, 0.84225f, 0.87539f};
  const float post[] = {0.5f, 0.48803f, 0.32264f, 0.31002f, 0.19012f, 0.18072f, 0.11559f, 0.10906f};
  // Each entry rounds to the listed five decimals.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(MET_PRE[0][i], row1[i], 5e-6f) << i;
    EXPECT_NEAR(MET_PRE[1][i], row2[i], 5e-6f) << i;
    EXPECT_NEAR(MET_POST_CRAWFORD[i], post[i], 5e-6f) << i;
  }
}

// One score to look up: each side's away count, whether the post-Crawford table may be used, and
// the exact value `get_met` must return.
struct MetCase {
  const char* name;
  int away1, away2;
  bool post;
  float expected;
};

// These cases pin the lookup rules. An away count of 0 or below means that side has won, even with
// the post flag set. Counts above 25 are clamped to 25, so 30/40 reads the 25/25 diagonal, which
// is 0.5. The post flag only matters when a side is 1-away: 3/4 with the flag still reads
// `MET_PRE[2][3]`. Post-Crawford, the leader gets 1 minus the trailer's entry. `INT_MAX` clamps
// like any other large count.
TEST(Met, GetMet) {
  const MetCase cases[] = {
      {"player has won", 0, 5, false, 1.0f},
      {"player won by more", -3, 5, true, 1.0f},
      {"opponent has won", 3, 0, false, 0.0f},
      {"scores above 25 read as 25", 30, 40, false, 0.5f},
      {"pre-Crawford table", 2, 1, false, MET_PRE[1][0]},
      {"pre-Crawford, 1-away", 1, 2, false, MET_PRE[0][1]},
      {"post-Crawford, 1-away both", 1, 1, true, 0.5f},
      {"post-Crawford, trailer", 2, 1, true, MET_POST_CRAWFORD[1]},
      {"post-Crawford, leader", 1, 2, true, 1.0f - MET_POST_CRAWFORD[1]},
      {"post-Crawford, trailer far behind", 40, 1, true, MET_POST_CRAWFORD[24]},
      {"post flag without a 1-away side", 3, 4, true, MET_PRE[2][3]},
      {"huge scores", INT_MAX, INT_MAX, false, 0.5f},
  };
  // `EXPECT_EQ` rather than `EXPECT_NEAR`, so the function must return the table entry itself, not
  // a value recomputed from it.
  for (const auto& c : cases) EXPECT_EQ(get_met(c.away1, c.away2, c.post), c.expected) << c.name;
  EXPECT_EQ(get_met(30, 40, false), get_met(25, 25, false));
}

// `points` is what the game just played was worth. `won` says whether the player or the opponent
// gained them. `crawford` says the game just played was the Crawford game.
struct AfterCase {
  const char* name;
  int away1, away2, points;
  bool won, crawford;
  float expected;
};

// Worked cases. In 3/1 the player wins 1 and reaches 2/1; the opponent was already 1-away, so the
// next game is post-Crawford and reads `MET_POST_CRAWFORD[1]`. In 3/2 the player loses 1 and
// reaches 3/1; the opponent has only now reached 1-away, so the next game is Crawford and reads
// `MET_PRE[2][0]`. The same loss after a Crawford game reads `MET_POST_CRAWFORD[2]`. Points beyond
// what a side needs end the match, and extreme values must produce the listed result.
TEST(Met, GetMetAfter) {
  const AfterCase cases[] = {
      {"a side was already 1-away: post-Crawford", 3, 1, 1, true, false, MET_POST_CRAWFORD[1]},
      {"the opponent only reaches 1-away: the next game is Crawford", 3, 2, 1, false, false, MET_PRE[2][0]},
      {"after the Crawford game", 3, 2, 1, false, true, MET_POST_CRAWFORD[2]},
      {"win ends the match", 2, 5, 4, true, false, 1.0f},
      {"loss ends the match", 2, 5, 6, false, false, 0.0f},
      {"gammon of a huge cube", 5, 5, INT_MAX, true, false, 1.0f},
      {"most negative scores and points", INT_MIN, INT_MIN, INT_MIN, false, false, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_met_after(c.away1, c.away2, c.points, c.won, c.crawford), c.expected) << c.name;
  }
}

// The five probabilities are weighted by the score each result leads to. At 2-away/2-away, with a
// win chance of 0.5 of which 0.2 is gammons: the single wins (0.3) reach 1-away/2-away at 0.67736.
// The gammons win the match. The losses, 0.5 of which 0.1 is opponent gammons, leave 0.4 single
// losses at 0.32264.
TEST(Met, CubelessMwc) {
  // A certain single win is worth winning the cube.
  EXPECT_EQ(cubeless_mwc({1, 0, 0, 0, 0}, 5, 3, 2, false), get_met_after(5, 3, 2, true, false));
  // 2-away/2-away: a single win leaves 1-away/2-away, a gammon wins the match.
  EXPECT_NEAR(cubeless_mwc({0.5f, 0.2f, 0.0f, 0.1f, 0.0f}, 2, 2, 1, false),
              0.3f * 0.67736f + 0.2f + 0.4f * 0.32264f, 1e-6f);
  // 1-away/1-away: every result decides the match, so the MWC is the win chance.
  EXPECT_NEAR(cubeless_mwc({0.37f, 0.12f, 0.02f, 0.2f, 0.05f}, 1, 1, 1, false), 0.37f, 1e-6f);
  // Huge cubes overflow nothing: every result decides the match.
  EXPECT_NEAR(cubeless_mwc({0.37f, 0.12f, 0.02f, 0.2f, 0.05f}, 7, 9, INT_MAX, false), 0.37f, 1e-6f);
}

// A score and cube at which the equity/MWC conversions are checked for the player winning or
// losing `cube` points.
struct ScoreCase {
  int away1, away2, cube;
  bool crawford;
};

// `eq2mwc` is pinned to the MWC after losing the cube at equity −1 and after winning it at +1. The
// inner loop uses equities beyond ±1 (−1.5 and 2.0) and requires `mwc2eq` to invert every one of
// them to within 1e-5. At 1-away/1-away the ends are 0 and 1, so an MWC of 0.3 maps back to −0.4.
TEST(Met, EquityAndMwcConversions) {
  const ScoreCase scores[] = {{5, 5, 1, false}, {3, 1, 1, false}, {7, 2, 2, false},
                              {2, 4, 1, true},  {1, 1, 1, false}, {9, 11, 4, false}};
  for (const auto& s : scores) {
    const float h = get_met_after(s.away1, s.away2, s.cube, true, s.crawford);
    const float l = get_met_after(s.away1, s.away2, s.cube, false, s.crawford);
    EXPECT_NEAR(eq2mwc(1.0f, s.away1, s.away2, s.cube, s.crawford), h, 1e-6f);
    EXPECT_NEAR(eq2mwc(-1.0f, s.away1, s.away2, s.cube, s.crawford), l, 1e-6f);
    for (float e : {-1.5f, -0.3f, 0.0f, 0.8f, 2.0f}) {
      const float mwc = eq2mwc(e, s.away1, s.away2, s.cube, s.crawford);
      EXPECT_NEAR(mwc2eq(mwc, s.away1, s.away2, s.cube, s.crawford), e, 1e-5f) << s.away1 << "/" << s.away2;
    }
  }
  // Both ends lead to the same MWC (the player has already won): no scale.
  EXPECT_EQ(mwc2eq(0.7f, 0, 3, 1, false), 0.0f);
  // 1-away/1-away: equity 2p - 1.
  EXPECT_NEAR(mwc2eq(0.3f, 1, 1, 1, false), -0.4f, 1e-6f);
}

// A cube state and score at which `can_double_match` must give `expected`.
struct DoubleCase {
  const char* name;
  int away1, away2, cube;
  CubeOwner owner;
  bool crawford, expected;
};

// The player may double when the cube is centred or their own. They may not when the opponent owns
// it, in the Crawford game, when they are 1-away, or when the current cube already covers what
// they need (2-away with cube 2). Only the player's count is consulted, so 3/1 with a centred cube
// is a legal double. An owner value that is none of the three named ones is refused.
TEST(Met, CanDoubleMatch) {
  const DoubleCase cases[] = {
      {"centred, 5-away", 5, 5, 1, CENTERED, false, true},
      {"player owns", 5, 3, 2, PLAYER, false, true},
      {"opponent owns", 5, 3, 2, OPPONENT, false, false},
      {"Crawford game", 5, 1, 1, CENTERED, true, false},
      {"player 1-away", 1, 5, 1, CENTERED, false, false},
      {"player needs no more than the cube", 2, 5, 2, PLAYER, false, false},
      {"opponent's score is not consulted", 3, 1, 1, CENTERED, false, true},
      {"owner outside 0..2", 5, 5, 1, static_cast<CubeOwner>(3), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_double_match(c.away1, c.away2, c.cube, c.owner, c.crawford), c.expected) << c.name;
  }
}

// A passed double hands the player the current cube. At 2/5 with cube 2 that wins the match. At
// 5/4 with cube 1 it reaches 4-away/4-away, which is `MET_PRE[3][3]`. At 5/1 with cube 2 it
// reaches 3-away against a 1-away opponent, which is `MET_POST_CRAWFORD[2]`.
TEST(Met, PassedDouble) {
  EXPECT_EQ(dp_mwc(2, 5, 2, false), 1.0f);
  EXPECT_EQ(dp_mwc(5, 4, 1, false), MET_PRE[3][3]);
  EXPECT_EQ(dp_mwc(5, 1, 2, false), MET_POST_CRAWFORD[2]);
}

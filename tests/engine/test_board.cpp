/*
 * Checks the board functions on hand-built positions and on 20000 random boards. Points 1 to 24
 * hold the mover's checkers as positive counts and the opponent's as negative counts; entry 25 is
 * the mover's bar and entry 0 the opponent's. PlainCounts recomputes checker counts and pip totals
 * with 64-bit loops, and wrapped cuts them to 32 bits. The random test can therefore compare the
 * library with simple sums even for extreme values that overflow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "engine/board/board.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

TEST(Board, StartingPosition) {
  const Board s = starting_board();
  // Each side has 167 pips, and the position is its own mirror.
  EXPECT_EQ(pip_counts(s), std::make_pair(167, 167));
  EXPECT_EQ(check_game_over(s), 0);
  EXPECT_FALSE(is_race(s));
  EXPECT_FALSE(is_crashed(s));
  EXPECT_EQ(flip(s), s);
  EXPECT_EQ(player_borne_off(s), 0);
  EXPECT_EQ(opponent_borne_off(s), 0);
  EXPECT_EQ(player_checkers_on_board(s), 15);
}

TEST(Board, FlipTwiceIsIdentity) {
  // flip swaps the bars and moves point i to 25-i with its sign changed. So b[7]=-4 becomes
  // f[18]=4, b[3]=2 becomes f[22]=-2, and the bar counts 1 and 2 trade places.
  Board b = make_board({{0, 1}, {3, 2}, {7, -4}, {20, 1}, {25, 2}});
  const Board f = flip(b);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[25], 1);
  EXPECT_EQ(f[22], -2);
  EXPECT_EQ(f[18], 4);
  EXPECT_EQ(flip(f), b);
}

struct GameOverCase {
  const char* name;
  Board board;
  int expected;
};

TEST(Board, CheckGameOver) {
  // Positive results are mover wins once all mover checkers are off. A win is 1 for a single, 2
  // for a gammon when the opponent has none off, and 3 for a backgammon when, in addition, one
  // opponent checker is on the bar or in points 1 to 6. Negative results mirror this for the
  // opponent.
  const GameOverCase cases[] = {
      {"opponent 15 with one in player's home: backgammon", make_board({{3, -1}, {20, -14}}), 3},
      {"opponent 15 on the bar: backgammon", make_board({{0, 1}, {20, -14}}), 3},
      {"opponent 15 all on 7..24: gammon", make_board({{7, -1}, {20, -14}}), 2},
      {"opponent 14 left: single", make_board({{20, -14}}), 1},
      {"player 15 with one on bar: backgammoned", make_board({{25, 1}, {5, 14}}), -3},
      {"player 15 with one on 19..24: backgammoned", make_board({{22, 1}, {5, 14}}), -3},
      {"player 15 on 1..18: gammoned", make_board({{18, 1}, {5, 14}}), -2},
      {"player 10 left: single loss", make_board({{5, 10}}), -1},
      {"empty board", Board{}, 0},
      {"both sides in play", make_board({{5, 1}, {20, -1}}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(check_game_over(c.board), c.expected) << c.name;
}

TEST(Board, EmptyBoard) {
  const Board e{};
  // With no checkers anywhere, both sides count 15 off and the board counts as a race.
  EXPECT_TRUE(is_race(e));
  EXPECT_EQ(pip_counts(e), std::make_pair(0, 0));
  EXPECT_EQ(player_borne_off(e), 15);
  EXPECT_EQ(opponent_borne_off(e), 15);
}

TEST(Board, RaceAndBar) {
  EXPECT_TRUE(is_race(make_board({{5, 3}, {6, 2}, {7, -1}})));
  EXPECT_TRUE(is_race(make_board({{6, 2}, {6 + 0, 2}, {10, -1}})));
  // A mover checker on point 8 has passed the opponent's checker on 7, so there is still contact.
  // A checker on either bar also breaks the race.
  EXPECT_FALSE(is_race(make_board({{8, 3}, {7, -1}})));
  EXPECT_FALSE(is_race(make_board({{5, 3}, {10, -1}, {25, 1}})));
  EXPECT_FALSE(is_race(make_board({{5, 3}, {10, -1}, {0, 1}})));
}

TEST(Board, Crashed) {
  // The mover has fourteen checkers: two on point 20 and the rest on points 1 to 5.
  Board crashed = make_board({{20, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 2}, {5, 2}});
  EXPECT_TRUE(is_crashed(crashed));
  Board on_six = crashed;
  on_six[5] -= 1;
  on_six[6] = 1;
  EXPECT_FALSE(is_crashed(on_six));
  for (int p = 7; p <= 18; ++p) {
    Board outfield = crashed;
    outfield[5] -= 1;
    outfield[p] = 1;
    EXPECT_FALSE(is_crashed(outfield)) << p;
  }
  // The flipped board, where these checkers belong to the other side, must count as crashed too.
  EXPECT_TRUE(is_crashed(flip(crashed)));
}

TEST(Board, AbsurdCountsDoNotOverflow) {
  Board b{};
  b[25] = INT_MAX;
  b[24] = INT_MAX;
  b[1] = INT_MIN;
  b[0] = INT_MAX;
  // Only defined behaviour is asked for; the values wrap to 32 bits.
  (void)pip_counts(b);
  (void)check_game_over(b);
  (void)player_borne_off(b);
  (void)opponent_borne_off(b);
  (void)is_crashed(b);
  // flip must carry extreme values through unchanged.
  EXPECT_EQ(flip(flip(b))[0], INT_MAX);
}

namespace {

// The counts as plain 64-bit loops over the entries.
struct PlainCounts {
  // hi is the mover's highest occupied point and lo the opponent's lowest; the race rule compares
  // the two.
  int64_t mine = 0, theirs = 0, mine_pips = 0, theirs_pips = 0;
  int hi = 0, lo = 25;
  explicit PlainCounts(const Board& b) {
    mine = b[25];
    theirs = b[0];
    // A bar checker counts 25 pips, and an opponent checker on point i counts 25-i.
    mine_pips = 25 * static_cast<int64_t>(b[25]);
    theirs_pips = 25 * static_cast<int64_t>(b[0]);
    for (int i = 1; i <= 24; ++i) {
      const int64_t v = b[i];
      if (v > 0) {
        mine += v;
        mine_pips += i * v;
        hi = i;
      }
      if (v < 0) {
        theirs -= v;
        theirs_pips -= (25 - i) * v;
        lo = std::min(lo, i);
      }
    }
  }
};

// This keeps the low 32 bits of the 64-bit sum, read as a signed value, to match the library's
// 32-bit arithmetic.
int32_t wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

TEST(Board, CountsMatchPlainSumsOnRandomBoards) {
  std::mt19937 rng(31);
  const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -1000000000, -16, 16, 1000000000, INT_MAX - 1, INT_MAX};
  std::uniform_int_distribution<int> small(-4, 4), pick(0, 19);
  for (int t = 0; t < 20000; ++t) {
    Board b{};
    for (int i = 0; i < 26; ++i) {
      const int r = pick(rng);
      // Even rounds use small values only. Odd rounds take one of the eight extremes when r is
      // below 8, which is about two entries in five.
      b[i] = t % 2 == 0 || r >= 8 ? small(rng) : extremes[r];
    }
    // Every third board has empty bars, so that races and game ends come up.
    if (t % 3 == 0) b[0] = b[25] = 0;
    // One side without checkers in play: finished games.
    if (t % 5 == 1) std::replace_if(b.begin(), b.end(), [](int32_t v) { return v > 0; }, 0);
    if (t % 5 == 2) std::replace_if(b.begin(), b.end(), [](int32_t v) { return v < 0; }, 0);
    const PlainCounts c(b);
    ASSERT_EQ(pip_counts(b), std::make_pair(wrapped(c.mine_pips), wrapped(c.theirs_pips))) << ::testing::PrintToString(b);
    ASSERT_EQ(player_borne_off(b), wrapped(15 - c.mine));
    ASSERT_EQ(opponent_borne_off(b), wrapped(15 - c.theirs));
    ASSERT_EQ(player_checkers_on_board(b), wrapped(c.mine));
    // Negative bar entries do not count as checkers on the bar for the race test.
    ASSERT_EQ(is_race(b), b[0] <= 0 && b[25] <= 0 && c.hi <= c.lo) << ::testing::PrintToString(b);
    int over = 0;
    if (c.mine == 0 && c.theirs > 0) {
      bool back = b[0] > 0;
      for (int i = 1; i <= 6; ++i) back = back || b[i] < 0;
      // The mover has no checkers left. The result is a single win if the opponent has borne off
      // any checker. Otherwise it is a backgammon when an opponent checker sits on entry 0 or in
      // points 1 to 6, and a gammon if not.
      over = c.theirs < 15 ? 1 : (back ? 3 : 2);
    } else if (c.mine > 0 && c.theirs == 0) {
      bool back = b[25] > 0;
      for (int i = 19; i <= 24; ++i) back = back || b[i] > 0;
      over = c.mine < 15 ? -1 : (back ? -3 : -2);
    }
    ASSERT_EQ(check_game_over(b), over) << ::testing::PrintToString(b);
  }
}

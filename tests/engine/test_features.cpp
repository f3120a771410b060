#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/board/features.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

constexpr float C36 = 1.0f / 36.0f;

}  // namespace

TEST(Features, StartingPosition) {
  const Board s = starting_board();
  EXPECT_EQ(max_point(s), 24);
  EXPECT_EQ(max_anchor_point(s), 24);
  EXPECT_EQ(forward_anchor_points(s), std::make_pair(12, 12));
  EXPECT_EQ(highest_opponent_point(s), 19);
  EXPECT_EQ(break_contact(s), 10);
  EXPECT_EQ(free_pip(s), 119);
  EXPECT_EQ(prob_no_enter_from_bar(s), std::make_pair(C36, C36));
  EXPECT_EQ(backg(s), 0.0f);
  EXPECT_EQ(backg1(s), 0.25f);
  EXPECT_EQ(timing(s), 76);
  EXPECT_EQ(mobility(s), 2234);
  EXPECT_EQ(moment2(s), 42);
  EXPECT_EQ(back_escapes(s), 9);
  EXPECT_EQ(back_rescue_escapes(s), 25);
  EXPECT_EQ(acontainment(s), 0.0f);
}

TEST(Features, OpponentPointCountsAreInTheOpponentsOrder) {
  int32_t op[25];
  opponent_point_counts(make_board({{0, 2}, {1, -3}, {24, -1}, {12, 4}}), op);
  EXPECT_EQ(op[23], 3);  // Board point 1 is the opponent's 24-point
  EXPECT_EQ(op[0], 1);   // Board point 24 is its ace point
  EXPECT_EQ(op[12], 0);  // the player's checkers count as 0
  EXPECT_EQ(op[24], 2);  // its bar
}

TEST(Features, NoOpponentChecker) {
  // The player alone: a prime on 2..7 and a few checkers further back.
  const Board b = make_board({{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {20, 3}});
  EXPECT_EQ(highest_opponent_point(b), 0);
  EXPECT_EQ(break_contact(b), 0);
  EXPECT_EQ(free_pip(b), 0);
  EXPECT_EQ(back_rescue_escapes(b), 36);
  // All nine windows count, so the prime right in front of window 1 gives 1.
  EXPECT_EQ(acontainment(b), 1.0f);
  EXPECT_EQ(containment(b), 1.0f);
}

TEST(Features, ContainmentRounding) {
  // One point made (point 8): the best window leaves 30 escaping rolls.
  const Board b = make_board({{8, 2}, {1, -1}});
  EXPECT_EQ(containment(b), std::fma(30.0f, -C36, 1.0f));
  EXPECT_EQ(acontainment(b), 1.0f - 30.0f * C36);
  // An opposing checker on 10 or above switches acontainment off.
  EXPECT_EQ(acontainment(make_board({{8, 2}, {10, -1}})), 0.0f);
  // From the opponent's checker on 5 only windows 5..9 count: 33 rolls.
  EXPECT_EQ(acontainment(make_board({{8, 2}, {5, -1}})), 1.0f - 33.0f * C36);
}

struct BackEscapeCase {
  const char* name;
  Board board;
  int expected;
};

TEST(Features, BackEscapes) {
  const BackEscapeCase cases[] = {
      {"no checker on 19..24, even with one on the bar", make_board({{25, 2}, {10, 3}, {5, -2}}), 36},
      {"open board from 24: every roll of 9+ pips and the doubles 3-3 to 6-6", make_board({{24, 1}}),
       // 3-6, 4-5, 4-6, 5-6 (8) + 3-3, 4-4, 5-5, 6-6 (4)
       12},
      // From 19 the 6-6 walks 13, 7 and must stop at a block on 7; the walk
      // never goes further down the board.
      // Everything but 1-2 (too short) and 6-6.
      {"6-6 from 19 blocked on 7", make_board({{19, 1}, {7, -2}}), 33},
      {"starting position", starting_board(), 9},
  };
  for (const auto& c : cases) EXPECT_EQ(back_escapes(c.board), c.expected) << c.name;
}

TEST(Features, BackgAndBackg1) {
  const Board two = make_board({{24, 2}, {21, 3}, {25, 1}});
  EXPECT_EQ(backg(two), 0.75f);  // (6 - 3) x 0.25
  EXPECT_EQ(backg1(two), 0.0f);
  const Board one = make_board({{24, 2}, {21, 1}});
  EXPECT_EQ(backg(one), 0.0f);
  EXPECT_EQ(backg1(one), 0.375f);
}

TEST(Features, Backbone) {
  // Made points 13 (count 3), 8 (count 2) and 2 (count 4): gaps 5 and 6 both
  // weigh 11, so s = 11 x (3 + 2) and tot = 5.
  EXPECT_EQ(backbone(make_board({{13, 3}, {8, 2}, {2, 4}})), 0.0f);
  // Gap 9 weighs 4: 1 - 4 x 2 / (11 x 2).
  EXPECT_EQ(backbone(make_board({{20, 2}, {11, 2}})), 1.0f - 8.0f / 22.0f);
  // A gap of 12 or more weighs nothing; one made point alone gives 0.
  EXPECT_EQ(backbone(make_board({{20, 2}, {8, 2}})), 1.0f);
  EXPECT_EQ(backbone(make_board({{20, 2}, {1, 5}})), 0.0f);
}

TEST(Features, PlayerWithoutCheckers) {
  const Board b = make_board({{3, -5}, {20, -10}});
  EXPECT_EQ(moment2(b), 0);
  EXPECT_EQ(mobility(b), 0);
  EXPECT_EQ(backbone(b), 0.0f);
  EXPECT_EQ(max_point(b), 0);
  EXPECT_EQ(timing(b), 0);
}

TEST(Features, TimingNeverNegative) {
  EXPECT_EQ(timing(make_board({{25, -3}, {5, 2}, {20, -2}})), 0);
  // One spare on 16 behind the opponent (rearmost on 12): 15 pips, 1 free
  // checker, which then fills the blot on 6 (5 pips): 10.
  EXPECT_EQ(timing(make_board({{16, 3}, {6, 1}, {12, -1}})), 10);
}

TEST(Features, Moment2) {
  // Mean position ceil(13 / 5) = 3; only the checker at position 6 is behind
  // it, 3 positions back.
  EXPECT_EQ(moment2(make_board({{1, 1}, {3, 2}, {4, 1}, {7, 1}})), 9);
  // A checker on the bar stands at position 24, 12 behind the mean.
  EXPECT_EQ(moment2(make_board({{1, 1}, {25, 1}})), 144);
  // A mean beyond position 23 gives 0.
  EXPECT_EQ(moment2(make_board({{25, 2}})), 0);
}

TEST(Features, OutOfRangeCountsStayInsideTheBoard) {
  const int32_t values[] = {INT_MIN, INT_MIN + 1, -40, -1, 0, 1, 40, INT_MAX};
  for (int32_t v : values) {
    Board b{};
    b.fill(v);
    // Every feature runs without reading outside the board or overflowing.
    const int ints[] = {max_point(b),    max_anchor_point(b), back_escapes(b),        break_contact(b),
                        free_pip(b),     timing(b),           mobility(b),            moment2(b),
                        back_rescue_escapes(b), highest_opponent_point(b), forward_anchor_points(b).first};
    const float floats[] = {backbone(b),     backg(b),        backg1(b),
                            containment(b),  acontainment(b), prob_no_enter_from_bar(b).first};
    EXPECT_LE(back_escapes(b), 36);
    EXPECT_LE(back_rescue_escapes(b), 36);
    (void)ints;
    (void)floats;
    EXPECT_GE(timing(b), 0);
  }
}

/*
 * Checks that check_checker_counts accepts a board whose two sides each hold at most
 * MAX_SIDE_CHECKERS checkers and otherwise throws std::invalid_argument naming the side and its
 * exact count. The refusal helper turns that throw into its message, so each table row compares
 * one string, with "" standing for an accepted board.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/board/checker_limit.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

// Rows at exactly kMax must pass and rows at kMax + 1 must fail, which pins the bound as
// inclusive.
constexpr int32_t kMax = MAX_SIDE_CHECKERS;

// The message of the refusal, or "" when the board is taken.
std::string refusal(const Board& b) {
  // Only std::invalid_argument is caught, so any other exception fails the test instead of turning
  // into a message.
  try {
    check_checker_counts(b);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// Every entry v, the player's bar b25: sums as wide as a board allows.
Board filled(int32_t v, int32_t b25) {
  Board b;
  // fill sets both bars too, so entry 0, the opponent's bar, keeps v while only entry 25 is
  // overwritten afterwards.
  b.fill(v);
  b[25] = b25;
  return b;
}

}  // namespace

// Each side's count is its point counts plus the size of its bar entry; the
// other side's checkers never count against it. Sums of any entries are exact.
TEST(CheckerLimit, EachSideIsBoundOnItsOwn) {
  // Entries 1 to 24 are points, positive for the player on move and negative for the opponent;
  // entry 25 is the player's bar and entry 0 the opponent's, each counted by its size. The wide
  // rows need sums past 32 bits: 24 points plus the bar at INT32_MAX give 25 × 2147483647 =
  // 53687091175, and INT32_MIN on one bar alone gives 2147483648. Where both sides are over, as in
  // the four-entry smallest-int row, the player on move is the one reported.
  const struct {
    const char* name;
    Board board;
    const char* message;
  } cases[] = {
      {"starting position", starting_board(), ""},
      {"empty board", Board{}, ""},
      {"both sides at the limit on points", make_board({{6, kMax}, {19, -kMax}}), ""},
      {"both sides at the limit with bars", make_board({{25, kMax - 3}, {1, 3}, {0, kMax - 2}, {24, -2}}), ""},
      {"negative bars at the limit", make_board({{25, -kMax}, {0, -kMax}}), ""},
      {"player one over on points", make_board({{6, kMax}, {8, 1}}),
       "the player on move has 1048577 checkers on the points and bar, more than the 1048576 a side may have"},
      {"player one over with his bar", make_board({{25, 1}, {6, kMax}}),
       "the player on move has 1048577 checkers on the points and bar, more than the 1048576 a side may have"},
      {"player's negative bar counts by its size", make_board({{25, -1}, {6, kMax}}),
       "the player on move has 1048577 checkers on the points and bar, more than the 1048576 a side may have"},
      {"opponent one over on points", make_board({{19, -kMax}, {1, -1}}),
       "the opponent has 1048577 checkers on the points and bar, more than the 1048576 a side may have"},
      {"opponent's negative bar counts by its size", make_board({{0, -1}, {19, -kMax}}),
       "the opponent has 1048577 checkers on the points and bar, more than the 1048576 a side may have"},
      {"bars and points 1, 24 the largest int", make_board({{0, INT32_MAX}, {1, INT32_MAX}, {24, INT32_MAX}, {25, INT32_MAX}}),
       "the player on move has 6442450941 checkers on the points and bar, more than the 1048576 a side may have"},
      {"bars and points 1, 24 the smallest int", make_board({{0, INT32_MIN}, {1, INT32_MIN}, {24, INT32_MIN}, {25, INT32_MIN}}),
       "the player on move has 2147483648 checkers on the points and bar, more than the 1048576 a side may have"},
      {"opponent alone over with the smallest int", make_board({{0, INT32_MIN}, {6, 5}}),
       "the opponent has 2147483648 checkers on the points and bar, more than the 1048576 a side may have"},
      {"all 26 entries the largest int", filled(INT32_MAX, INT32_MAX),
       "the player on move has 53687091175 checkers on the points and bar, more than the 1048576 a side may have"},
      {"25 entries the smallest int", filled(INT32_MIN, 0),
       "the opponent has 53687091200 checkers on the points and bar, more than the 1048576 a side may have"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.board), c.message) << c.name;
}

/*
 * Checks the backgame classifiers on hand-built boards: the anchor category with and without game
 * plans, the containment, snake and massive flags, the backgame phase, and that all of them stay
 * in range on nonsense counts. Boards start empty via make_board, and with_racing_opponent places
 * the opponent's fifteen checkers on 13..16. Most checks are tables of named cases looped over
 * with the name attached to each failure. Many cases repeat a board after flip to show that the
 * answer is the same whichever side holds the position.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/board/backgame.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

// The opponent's 15 checkers on 13..16 (163 pips), clear of the player's
// home board.
Board with_racing_opponent(Board b) {
  // 5 + 5 + 3 + 2 gives the opponent's full fifteen checkers.
  b[13] = -5;
  b[14] = -5;
  b[15] = -3;
  b[16] = -2;
  return b;
}

// expected is -1 when the board is not a backgame, otherwise a category from 0 to 2.
struct CategoryCase {
  const char* name;
  Board board;
  int expected;
};

}  // namespace

TEST(Backgame, Category) {
  // The player holds two checkers each on 22 and 20 plus eleven on 12: 44 + 40 + 132 = 216 pips
  // against the opponent's 163, so the player trails.
  const Board double_game = with_racing_opponent(make_board({{22, 2}, {20, 2}, {12, 11}}));
  const CategoryCase cases[] = {
      {"anchors 22 and 20: two anchors, depth 3", double_game, 2},
      {"the same held by the opponent", flip(double_game), 2},
      {"anchors 24 and 23", with_racing_opponent(make_board({{24, 2}, {23, 2}, {12, 11}})), 0},
      {"anchors 24 and 20", with_racing_opponent(make_board({{24, 2}, {20, 2}, {12, 11}})), 1},
      {"three anchors 21, 20, 19", with_racing_opponent(make_board({{21, 2}, {20, 2}, {19, 2}, {12, 9}})), 1},
      {"one anchor", with_racing_opponent(make_board({{22, 2}, {20, 1}, {12, 12}})), -1},
      {"starting position", starting_board(), -1},
      {"pure race", make_board({{5, 3}, {20, -2}}), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(backgame_category(c.board), c.expected) << c.name;

  // With the plans given: only anchoring against racing counts, and only for
  // the side that trails.
  const Board leading = with_racing_opponent(make_board({{22, 2}, {20, 2}, {5, 11}}));
  // Moving the eleven checkers to 5 gives 44 + 40 + 55 = 139 pips, fewer than 163. The player now
  // leads, so the same anchors no longer count.
  EXPECT_EQ(backgame_category_with_plans(leading, GamePlan::ANCHORING, GamePlan::RACING), -1);
  EXPECT_EQ(backgame_category_with_plans(double_game, GamePlan::ANCHORING, GamePlan::RACING), 2);
  // The same trailing board fails when the opponent's plan is PRIMING rather than RACING.
  EXPECT_EQ(backgame_category_with_plans(double_game, GamePlan::ANCHORING, GamePlan::PRIMING), -1);
  // Flipping the board and swapping the two plans gives the same category as the unflipped case.
  EXPECT_EQ(backgame_category_with_plans(flip(double_game), GamePlan::RACING, GamePlan::ANCHORING), 2);
}

struct FlagCase {
  const char* name;
  Board board;
  bool expected;
};

TEST(Backgame, ContainmentSnakeMassive) {
  // The opponent: 12 in play, one of them on the bar.
  const Board contained = make_board({{0, 1}, {20, -11}, {5, 1}, {3, 2}});
  const FlagCase containment[] = {
      {"one straggler on the bar behind the player's checker on 5", contained, true},
      {"the same seen by the other side", flip(contained), true},
      {"player without checkers in play", make_board({{0, 1}, {20, -11}}), false},
      {"opponent with 13 in play", make_board({{0, 1}, {20, -12}, {5, 1}}), false},
      {"four stragglers", make_board({{0, 1}, {2, -3}, {20, -8}, {5, 1}}), false},
  };
  for (const auto& c : containment) EXPECT_EQ(containment_category(c.board), c.expected) << c.name;

  // The player's made points 13..16 (eight checkers) plus seven on 8 make fifteen. The opponent's
  // straggler on 3 is the trapped checker.
  const Board snake = make_board({{13, 2}, {14, 2}, {15, 2}, {16, 2}, {3, -1}, {20, -10}, {8, 7}});
  Board short_snake = snake;
  short_snake[16] = 1;
  Board nothing_trapped = snake;
  // Moves the straggler from 3 to 10, so no opponent checker remains back.
  nothing_trapped[3] = 0;
  nothing_trapped[10] = -1;
  const FlagCase snakes[] = {
      {"four made points 13..16 and a straggler", snake, true},
      {"the same seen by the other side", flip(snake), true},
      {"point 16 with one checker", short_snake, false},
      {"no opponent checker back", nothing_trapped, false},
  };
  for (const auto& c : snakes) EXPECT_EQ(snake_category(c.board), c.expected) << c.name;

  // Three back anchors and trailing, but also a snake on 13..16.
  const Board snake_and_anchors =
      make_board({{13, 2}, {14, 2}, {15, 2}, {16, 2}, {22, 2}, {23, 2}, {24, 2}, {12, 1}, {3, -1}, {5, -4}, {19, -4},
                  {20, -3}, {21, -3}});
  // A snake on 13..16 is still found alongside three back anchors. The last massives case then
  // shows this board is not massive.
  EXPECT_TRUE(snake_category(snake_and_anchors));
  const Board massive = with_racing_opponent(make_board({{21, 2}, {20, 2}, {19, 2}, {12, 9}}));
  const FlagCase massives[] = {
      {"three anchors, trailing", massive, true},
      {"held by the opponent", flip(massive), true},
      {"two anchors with six back", with_racing_opponent(make_board({{21, 3}, {20, 3}, {12, 9}})), false},
      {"two anchors with seven back", with_racing_opponent(make_board({{21, 4}, {20, 3}, {12, 8}})), true},
      {"three anchors, leading", with_racing_opponent(make_board({{21, 2}, {20, 2}, {19, 2}, {2, 9}})), false},
      {"a snake is not massive", snake_and_anchors, false},
  };
  for (const auto& c : massives) EXPECT_EQ(massive_category(c.board), c.expected) << c.name;
}

TEST(Backgame, Phase) {
  // The player holds 22 and 20 and trails; the opponent defends.
  auto held = [](std::initializer_list<std::pair<int, int>> defender) {
    // The attacker's side is fixed. Each case changes only the defender's checkers, which override
    // any entry already set.
    Board b = make_board({{22, 2}, {20, 2}, {12, 11}});
    for (auto [i, n] : defender) b[i] = n;
    return b;
  };
  const CategoryCase cases[] = {
      {"defender with 12 in play, one on the bar", held({{0, 1}, {18, -11}}), 3},
      {"defender with 13 in play, one on the bar", held({{0, 1}, {18, -12}}), 2},
      {"defender has borne off, nothing back", held({{18, -14}}), 1},
      {"defender with ten home", held({{18, -5}, {19, -10}}), 1},
      {"defender waiting", held({{13, -5}, {14, -5}, {15, -3}, {16, -2}}), 0},
      {"the opponent holds it and the player defends", flip(held({{0, 1}, {18, -11}})), 3},
      {"starting position", starting_board(), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(backgame_phase(c.board), c.expected) << c.name;
}

TEST(Backgame, OutOfRangeCountsStayInsideTheBoard) {
  // Fills every third entry with v and the rest with w, including INT_MIN and INT_MAX. The results
  // must stay inside their ranges: category -1..2, phase -1..3.
  for (int32_t v : {INT_MIN, -40, -2, 2, 40, INT_MAX}) {
    for (int32_t w : {INT_MIN, -1, 0, 2, INT_MAX}) {
      Board b{};
      for (int i = 0; i < 26; ++i) b[i] = i % 3 == 0 ? v : w;
      const int category = backgame_category(b);
      const int phase = backgame_phase(b);
      EXPECT_GE(category, -1);
      EXPECT_LE(category, 2);
      EXPECT_GE(phase, -1);
      EXPECT_LE(phase, 3);
      (void)(containment_category(b) + snake_category(b) + massive_category(b));
    }
  }
}

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/board/gameplan.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

struct PlanCase {
  const char* name;
  Board board;
  GamePlan expected;
};

Board start_with_back_checkers_on_13() {
  Board b = starting_board();
  b[24] = 0;
  b[13] = 7;
  return b;
}

}  // namespace

TEST(GamePlan, Classification) {
  const PlanCase cases[] = {
      {"starting position (opponent back, level race, two back checkers)", starting_board(), GamePlan::ANCHORING},
      {"flipped starting position", flip(starting_board()), GamePlan::ANCHORING},
      {"back checkers run to 13: leading, no consecutive points", start_with_back_checkers_on_13(),
       GamePlan::RACING},
      {"race even with a crashed side", make_board({{20, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 2}, {21, -3}}),
       GamePlan::PURERACE},
      // Opponent has nothing back, player trails with two checkers back.
      {"nothing back, trailing with an anchor", make_board({{24, 2}, {10, 5}, {14, -5}, {18, -5}}),
       GamePlan::ANCHORING},
      {"nothing back, leading", make_board({{20, 1}, {5, 5}, {14, -5}, {18, -5}}), GamePlan::RACING},
      // Leading with 8+ in the home half, the opponent on the bar.
      {"leading, opponent on the bar", make_board({{0, 1}, {2, -1}, {4, 3}, {5, 3}, {6, 3}, {8, 4}, {20, -14}}),
       GamePlan::ATTACKING},
      // Leading, opponent's rearmost on 2, three points 4, 5, 6 in a row.
      {"leading behind a three-point block", make_board({{2, -2}, {4, 2}, {5, 2}, {6, 2}, {8, 4}, {20, -13}}),
       GamePlan::PRIMING},
      // Leading, a blot on 3 with a player's checker on 4..6 behind it.
      {"leading, blot in the home board", make_board({{3, -1}, {4, 2}, {6, 3}, {8, 4}, {20, -14}}),
       GamePlan::ATTACKING},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(classify_game_plan(c.board)), static_cast<int>(c.expected)) << c.name;
  }
}

// The close-race rule: 2 (P - O) / (P + O) not above 0.1 is close. P = 105 and
// O = 95 sit exactly on the limit; one more pip for the player is not close.
TEST(GamePlan, CloseRaceBoundary) {
  // Opponent: 2 on 3 (44 pips), 3 on 19 (18), 3 on 14 (33) = 95.
  auto opponent_95 = [](Board b) {
    b[3] = -2;
    b[19] = -3;
    b[14] = -3;
    return b;
  };
  // Player: point 2 made, two back on 24, 4 on 13 and one on 1 = 105; moving
  // the checker from 1 to 2 gives 106.
  const Board anchored = opponent_95(make_board({{2, 2}, {24, 2}, {13, 4}, {1, 1}}));
  const Board anchored_106 = opponent_95(make_board({{2, 3}, {24, 2}, {13, 4}}));
  // Without back checkers: 4 on 12 and 4 on 13 instead of those on 24 and 13.
  const Board free = opponent_95(make_board({{2, 2}, {12, 4}, {13, 4}, {1, 1}}));
  const Board free_106 = opponent_95(make_board({{2, 3}, {12, 4}, {13, 4}}));
  // The opponent holds point 5 and has a blot on 10 (2 x 20 + 15 + 4 x 10 =
  // 95); the player has no point on 1..3: 1 on 1, 1 on 4, 4 on 12 and 4 on 13.
  const Board held = make_board({{5, -2}, {10, -1}, {15, -4}, {1, 1}, {4, 1}, {12, 4}, {13, 4}});
  const Board held_106 = make_board({{5, -2}, {10, -1}, {15, -4}, {2, 1}, {4, 1}, {12, 4}, {13, 4}});
  const PlanCase cases[] = {
      {"ratio exactly 0.1 with a low point: attacking", anchored, GamePlan::ATTACKING},
      {"ratio above 0.1 with back checkers: anchoring", anchored_106, GamePlan::ANCHORING},
      {"ratio exactly 0.1, no back checkers: attacking", free, GamePlan::ATTACKING},
      {"ratio above 0.1, no back checkers: racing", free_106, GamePlan::RACING},
      {"opponent holds a point on 4..6, near blot, close race: attacking", held, GamePlan::ATTACKING},
      {"opponent holds a point on 4..6, race not close: racing", held_106, GamePlan::RACING},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(classify_game_plan(c.board)), static_cast<int>(c.expected)) << c.name;
  }
}

TEST(GamePlan, Names) {
  EXPECT_STREQ(game_plan_name(GamePlan::PURERACE), "purerace");
  EXPECT_STREQ(game_plan_name(GamePlan::ANCHORING), "anchoring");
  for (int v : {5, 6, 1000, -1, INT_MIN, INT_MAX}) EXPECT_STREQ(game_plan_name(static_cast<GamePlan>(v)), "unknown");

  EXPECT_EQ(game_plan_pair_index(GamePlan::RACING, GamePlan::RACING), 0);
  EXPECT_EQ(game_plan_pair_index(GamePlan::ANCHORING, GamePlan::ANCHORING), 15);
  EXPECT_EQ(game_plan_pair_index(GamePlan::PRIMING, GamePlan::ATTACKING), 9);
  EXPECT_STREQ(game_plan_pair_name(1 + game_plan_pair_index(GamePlan::RACING, GamePlan::RACING)), "race_race");
  EXPECT_STREQ(game_plan_pair_name(16), "anch_anch");
  EXPECT_STREQ(game_plan_pair_name(10), "prim_att");
  for (int v : {17, -1, INT_MIN, INT_MAX}) EXPECT_STREQ(game_plan_pair_name(v), "unknown");

  const auto& names = game_plan_pair_names();
  ASSERT_EQ(names.size(), 17u);
  EXPECT_STREQ(names[0], "purerace");
  EXPECT_STREQ(names[16], "anch_anch");
  for (int i = 0; i < 17; ++i) EXPECT_STREQ(names[i], game_plan_pair_name(i));
}

TEST(GamePlan, OutOfRangeCountsGiveAPlan) {
  for (int32_t v : {INT_MIN, -40, -1, 1, 40, INT_MAX}) {
    for (int32_t w : {INT_MIN, -2, 0, 3, INT_MAX}) {
      Board b{};
      for (int i = 0; i < 26; ++i) b[i] = i % 2 == 0 ? v : w;
      const int plan = static_cast<int>(classify_game_plan(b));
      EXPECT_GE(plan, 0);
      EXPECT_LE(plan, 4);
    }
  }
}

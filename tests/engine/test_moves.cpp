#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>

#include "engine/board/checker_limit.h"
#include "engine/board/moves.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

std::set<Board> as_set(const Boards& v) { return {v.begin(), v.end()}; }

// An independent statement of the rules: try every order of the dice, keep
// the plays that use the most dice (a play that bears off the last checker
// uses them all), and with one die of a non-double only the larger if it can
// be played.
struct Reference {
  static bool legal_single(const Board& b, int from, int die, Board& out) {
    out = b;
    if (b[25] > 0 && from != 25) return false;
    if (b[from] <= 0) return false;
    int to = from - die;
    if (to >= 1) {
      if (b[to] < -1) return false;
      if (b[to] == -1) {
        out[to] = 0;
        out[0] += 1;
      }
      out[from] -= 1;
      out[to] += 1;
      return true;
    }
    for (int i = 7; i <= 25; ++i)
      if (b[i] > 0) return false;
    if (to < 0)
      for (int i = from + 1; i <= 6; ++i)
        if (b[i] > 0) return false;
    out[from] -= 1;
    return true;
  }

  static bool finished(const Board& b) {
    for (int i = 1; i <= 25; ++i)
      if (b[i] > 0) return false;
    return true;
  }

  // Collects (dice used, position) for every maximal sequence.
  static void walk(const Board& b, std::vector<int> dice, int used, std::vector<std::pair<int, Board>>& out) {
    if (finished(b)) {
      out.push_back({used + static_cast<int>(dice.size()), b});
      return;
    }
    if (dice.empty()) {
      out.push_back({used, b});
      return;
    }
    bool any = false;
    const int die = dice.front();
    std::vector<int> rest(dice.begin() + 1, dice.end());
    for (int from = 1; from <= 25; ++from) {
      Board next;
      if (legal_single(b, from, die, next)) {
        any = true;
        walk(next, rest, used + 1, out);
      }
    }
    if (!any) out.push_back({used, b});
  }

  static std::set<Board> plays(const Board& b, int d1, int d2) {
    std::vector<std::pair<int, Board>> all;
    if (d1 == d2) {
      walk(b, {d1, d1, d1, d1}, 0, all);
    } else {
      walk(b, {d1, d2}, 0, all);
      walk(b, {d2, d1}, 0, all);
    }
    int best = 0;
    for (auto& [n, _] : all) best = std::max(best, n);
    std::set<Board> result;
    if (best == 0) return {b};
    if (d1 != d2 && best == 1) {
      // Only one die can be played: the larger when possible.
      for (int die : {std::max(d1, d2), std::min(d1, d2)}) {
        for (int from = 1; from <= 25; ++from) {
          Board next;
          if (legal_single(b, from, die, next)) result.insert(next);
        }
        if (!result.empty()) return result;
      }
    }
    for (auto& [n, pos] : all)
      if (n == best) result.insert(pos);
    return result;
  }
};

// The order of discovery written plainly: depth-first over the dice, each
// level in the single-die order, a complete play kept where first found.
struct DiscoveryOrder {
  static void walk(const Board& b, const int* dice, int n, Boards& out) {
    if (Reference::finished(b)) {
      if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
      return;
    }
    Boards level;
    possible_boards_one_die(b, dice[0], level);
    for (const Board& next : level) {
      if (n == 1) {
        if (std::find(out.begin(), out.end(), next) == out.end()) out.push_back(next);
      } else {
        walk(next, dice + 1, n - 1, out);
      }
    }
  }

  static Boards plays(const Board& b, int d1, int d2) {
    Boards out;
    if (d1 == d2) {
      const int dice[4] = {d1, d1, d1, d1};
      for (int n = 4; n >= 1 && out.empty(); --n) walk(b, dice, n, out);
    } else {
      const int first[2] = {d1, d2};
      const int second[2] = {d2, d1};
      walk(b, first, 2, out);
      walk(b, second, 2, out);
      if (out.empty()) possible_boards_one_die(b, std::max(d1, d2), out);
      if (out.empty()) possible_boards_one_die(b, std::min(d1, d2), out);
    }
    if (out.empty()) out.push_back(b);
    return out;
  }
};

Board random_board(std::mt19937& rng) {
  Board b{};
  auto place = [&](int sign) {
    const int on_board = std::uniform_int_distribution<int>(1, 15)(rng);
    for (int k = 0; k < on_board; ++k) {
      for (int tries = 0; tries < 50; ++tries) {
        int p = std::uniform_int_distribution<int>(0, 30)(rng);
        // Bias towards the home boards so that bear-offs get exercised.
        if (p > 24) p = sign > 0 ? 1 + p % 6 : 19 + p % 6;
        if (p == 0) {
          if (std::uniform_int_distribution<int>(0, 9)(rng) != 0) continue;
          b[sign > 0 ? 25 : 0] += 1;
          break;
        }
        if (b[p] * sign < 0) continue;
        b[p] += sign;
        break;
      }
    }
  };
  place(+1);
  place(-1);
  return b;
}

}  // namespace

// The reference is slow under the sanitizers, which need fewer positions to
// watch the generator's memory use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRandomPositions = 50;
#else
constexpr int kRandomPositions = 200;
#endif

TEST(Moves, MatchesReferenceOnRandomPositions) {
  std::mt19937 rng(12345);
  Boards out;
  for (int n = 0; n < kRandomPositions; ++n) {
    const Board b = random_board(rng);
    for (int d1 = 1; d1 <= 6; ++d1) {
      for (int d2 = d1; d2 <= 6; ++d2) {
        possible_boards(b, d1, d2, out);
        const auto expected = Reference::plays(b, d1, d2);
        ASSERT_EQ(as_set(out), expected) << "position " << n << " roll " << d1 << d2;
        ASSERT_TRUE(std::is_sorted(out.begin(), out.end()));
        ASSERT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());

        Boards unsorted;
        possible_boards_unsorted(b, d1, d2, unsorted);
        ASSERT_EQ(unsorted, DiscoveryOrder::plays(b, d1, d2)) << "position " << n << " roll " << d1 << d2;
        ASSERT_EQ(as_set(unsorted), expected);
        possible_boards_unsorted(b, d2, d1, unsorted);
        ASSERT_EQ(unsorted, DiscoveryOrder::plays(b, d2, d1));
        ASSERT_EQ(possible_boards(b, d1, d2), out);
      }
    }
  }
}

struct RollCase {
  const char* name;
  Board board;
  int d1, d2;
  std::vector<Board> expected;  // as a set
};

TEST(Moves, RuleCases) {
  Board closed{};
  for (int p = 19; p <= 24; ++p) closed[p] = -2;
  closed[25] = 1;
  closed[6] = 5;

  // Two on the bar; only the 4 enters (point 21); the 3 (point 22) is blocked.
  Board two_on_bar = make_board({{25, 2}, {6, 5}, {22, -2}, {20, -2}});
  Board entered4 = two_on_bar;
  entered4[25] = 1;
  entered4[21] = 1;

  // The 6 and the 5 can each be played, but not both: a lone checker on 13
  // with 7 (13-6) open, 8 (13-5) open, 2 and 3 blocked, and the bar clear.
  Board six_or_five = make_board({{13, 1}, {2, -2}, {3, -2}, {1, -2}, {12, -2}, {24, -2}});
  Board played6 = make_board({{7, 1}, {2, -2}, {3, -2}, {1, -2}, {12, -2}, {24, -2}});

  // Only the 5 can be played: 7 (13-6) blocked.
  Board only_five = make_board({{13, 1}, {7, -2}, {3, -2}, {2, -2}, {1, -2}, {12, -2}});
  Board played5 = make_board({{8, 1}, {7, -2}, {3, -2}, {2, -2}, {1, -2}, {12, -2}});

  // 4-4: a checker on 13 can go 13->9->5; 1 and 13-12=1 are blocked for a third step.
  Board two_of_four = make_board({{13, 1}, {1, -2}, {20, -2}});
  Board after_two = make_board({{5, 1}, {1, -2}, {20, -2}});

  const RollCase cases[] = {
      {"bar facing a closed board", closed, 6, 5, {closed}},
      {"bar facing a closed board, doubles", closed, 3, 3, {closed}},
      {"two on the bar, only the larger enters", two_on_bar, 4, 3, {entered4}},
      {"6-5 where only one die fits: the 6", six_or_five, 6, 5, {played6}},
      {"6-5 where only the 5 fits", only_five, 6, 5, {played5}},
      {"doubles playing only two dice", two_of_four, 4, 4, {after_two}},
      {"bear off last checker with first die of a double",
       make_board({{2, 1}, {20, -3}}), 5, 5, {make_board({{20, -3}})}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_set(possible_boards(c.board, c.d1, c.d2)), std::set<Board>(c.expected.begin(), c.expected.end()))
        << c.name;
  }
}

TEST(Moves, SingleDieOrderAndBearOff) {
  // Mover only on 1..4; a 6 bears off from 4 only.
  Board home = make_board({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {20, -2}});
  Boards out;
  possible_boards_one_die(home, 6, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][4], 1);

  // A 3 with a checker on 4: 3 bears off, 4 moves to 1; nothing from 2 or 1.
  out.clear();
  possible_boards_one_die(home, 3, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][3], 1);  // from point 3, listed first (increasing source)
  EXPECT_EQ(out[1][4], 1);
  EXPECT_EQ(out[1][1], 3);

  // Checker coming home with the first die allows bearing off with the second.
  Board almost = make_board({{7, 1}, {1, 14}, {20, -2}});
  bool bore_off = false;
  for (const Board& b : possible_boards(almost, 1, 6)) {
    if (b[7] == 0 && b[6] == 0 && b[1] == 14) bore_off = true;  // 7->6, 6 off
  }
  EXPECT_TRUE(bore_off);
}

TEST(Moves, HitGoesToOpponentBar) {
  Board b = make_board({{8, 1}, {5, -1}, {20, -2}});
  Boards out;
  possible_boards_one_die(b, 3, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][5], 1);
  EXPECT_EQ(out[0][0], 1);
  EXPECT_EQ(out[0][8], 0);
}

TEST(Moves, DiceOutsideOneToSixHaveNoPlay) {
  const Board s = starting_board();
  Board bar = s;
  bar[25] = 1;
  bar[24] = 1;
  for (int die : {-100, -1, 0, 7, 25, 26, 1000}) {
    Boards out;
    possible_boards_one_die(s, die, out);
    possible_boards_one_die(bar, die, out);
    EXPECT_TRUE(out.empty()) << die;
    EXPECT_EQ(possible_boards(s, die, die), Boards{s});
    possible_boards_unsorted(bar, die, 3, out);
    EXPECT_EQ(out.size(), possible_boards(bar, die, 3).size());
  }
}

TEST(Moves, UnsortedOrderOfDiscovery) {
  // 2-1 with checkers on 10 and 8: plays with the 2 first, then new ones with the 1 first.
  Board b = make_board({{10, 1}, {8, 1}, {20, -2}});
  Boards out;
  possible_boards_unsorted(b, 2, 1, out);
  // Die 2 first: 8->6 then {6->5, 10->9}; 10->8 then {8->7, 8->7}: {7,8}? listed once.
  const std::vector<Board> expected = {
      make_board({{10, 1}, {5, 1}, {20, -2}}),  // 8->6->5
      make_board({{9, 1}, {6, 1}, {20, -2}}),   // 8->6, 10->9
      make_board({{8, 1}, {7, 1}, {20, -2}}),   // 10->8, 8->7 (either checker)
      make_board({{7, 1}, {8, 1}, {20, -2}}),   // same position
  };
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], expected[0]);
  EXPECT_EQ(out[1], expected[1]);
  EXPECT_EQ(out[2], expected[2]);
  // Then the 1 first: 8->7->5 and 10->9->7: new positions appended after.
  EXPECT_EQ(as_set(out), as_set(possible_boards(b, 2, 1)));
  Boards again;
  possible_boards_unsorted(b, 2, 1, again);
  EXPECT_EQ(again, out);
}

TEST(Moves, MoreDistinctPlaysThanTheInitialHashTable) {
  const Board b = {2, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
  Boards out;
  possible_boards_unsorted(b, 1, 1, out);
  EXPECT_EQ(out.size(), 2134u);
  EXPECT_EQ(as_set(out), as_set(possible_boards(b, 1, 1)));
  // The same thread keeps working normally afterwards.
  possible_boards_unsorted(starting_board(), 3, 1, out);
  EXPECT_EQ(as_set(out), as_set(possible_boards(starting_board(), 3, 1)));
}

// A board over the checker limit (whose counts a play could push past the
// 32-bit range) is refused by every generator; a side exactly at the limit
// gives exact results.
TEST(Moves, BoardsOverTheCheckerLimitAreRefused) {
  constexpr int32_t kMax = MAX_SIDE_CHECKERS;
  const struct {
    const char* name;
    Board board;
  } refused[] = {
      {"landing point one over", make_board({{5, kMax}, {6, 1}, {20, -2}})},
      {"landing point full", make_board({{5, INT32_MAX - 4}, {6, 1}, {20, -2}})},
      {"entering point full", make_board({{25, 1}, {24, INT32_MAX}, {1, -2}})},
      {"opponent's bar full", make_board({{0, INT32_MAX}, {8, 1}, {5, -1}, {20, -2}})},
      {"opponent one over", make_board({{0, 1}, {8, 1}, {5, -1}, {20, -(kMax - 1)}})},
  };
  for (const auto& c : refused) {
    Boards out;
    EXPECT_THROW(possible_boards(c.board, 1, 2), std::invalid_argument) << c.name;
    EXPECT_THROW(possible_boards_unsorted(c.board, 3, 3, out), std::invalid_argument) << c.name;
    EXPECT_THROW(possible_boards_one_die(c.board, 1, out), std::invalid_argument) << c.name;
  }
  // Four checkers land on the point holding the rest of the player's checkers
  // (6-6 from 11 to 5).
  const Board full = make_board({{11, 4}, {5, kMax - 4}, {20, -2}});
  EXPECT_EQ(possible_boards(full, 6, 6), Boards{make_board({{5, kMax}, {20, -2}})});
  // The thread's generator keeps working normally after a refusal.
  EXPECT_EQ(as_set(possible_boards(starting_board(), 3, 1)), as_set(possible_boards(starting_board(), 1, 3)));
}

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>
#include <random>

#include "engine/board/shots.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

struct ShotCase {
  const char* name;
  Board board;
  int hitting;
  int double_hitting;
  int piploss;
};

}  // namespace

TEST(Shots, HitsAndPipLoss) {
  const ShotCase cases[] = {
      {"no opposing blot", starting_board(), 0, 0, 0},
      // The 11 rolls with a 6, 5-1, 4-2 (both orders), 3-3 and 2-2; each hit
      // costs the blot its 7 pips.
      {"blot six pips in front of one hitter", make_board({{13, 1}, {7, -1}}), 17, 0, 17 * 7},
      // Points 3 and 4 made by the opponent stop 3-3 and 2-2.
      {"blocked intermediate points", make_board({{7, 1}, {1, -1}, {3, -2}, {4, -2}}), 15, 0, 0},
      // A hitter on a home point holding exactly two is ignored by the pip
      // loss; with three it hits the blot on 3 with the 12 rolls that hit.
      {"home point of two as hitter", make_board({{5, 2}, {3, -1}}), 12, 0, 0},
      {"home point of three as hitter", make_board({{5, 3}, {3, -1}}), 12, 0, 12 * 3},
      // One checker on 8 against blots on 6 and 4: 2-2 (8/6*/4*) and 1-1
      // (8/7/6*/5/4*) hit both.
      {"two blots, one hitter", make_board({{8, 1}, {6, -1}, {4, -1}, {2, 1}, {1, 1}, {3, 1}}), 23, 2, 116},
      // Only a checker on the bar: 3-2 enters on 22 hitting and goes on to 20.
      {"bar checker hits two", make_board({{25, 1}, {22, -1}, {20, -1}}), 0, 2, 528},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hitting_shots(c.board), c.hitting) << c.name;
    EXPECT_EQ(double_hitting_shots(c.board), c.double_hitting) << c.name;
    EXPECT_EQ(compute_piploss(c.board), c.piploss) << c.name;
  }
}

TEST(Shots, PipLossFromTheBar) {
  // One checker on the bar and one on 13, a blot on 7. The checker on 13 hits
  // with a 6 when the bar checker can enter with the roll's other way: 1-6 to
  // 5-6 and 6-6 cost the blot 7 pips each.
  EXPECT_EQ(compute_piploss(make_board({{25, 1}, {13, 1}, {7, -1}})), 5 * 2 * 7 + 7);
  // With the entry points closed only 6-6 is left, whose entering check reads
  // the point of its two-step way (12 pips: Board point 13).
  const Board closed = make_board({{25, 1}, {13, 1}, {7, -1}, {19, -2}, {20, -2}, {21, -2}, {22, -2}, {23, -2},
                                   {24, -2}});
  EXPECT_EQ(compute_piploss(closed), 7);
  // With two on the bar only bar checkers hit: the blot on 20 (5 pips away)
  // loses 20 pips with each roll holding a 5 among its first two ways.
  EXPECT_EQ(compute_piploss(make_board({{25, 2}, {20, -1}})), 11 * 20);
}

namespace {

// The two shot counts exactly as they are defined, rule by rule, for
// comparison with the engine's bit-mask forms. hits[x][y] marks the ordered
// roll (x, y); the count is the number of marked ordered rolls.
struct Hits {
  bool hits[7][7] = {};
  void add(int x, int y) { hits[x][y] = hits[y][x] = true; }
  int count() const {
    int n = 0;
    for (int x = 1; x <= 6; ++x)
      for (int y = 1; y <= 6; ++y) n += hits[x][y];
    return n;
  }
};

bool open(const Board& b, int p) { return b[p] >= -1; }
bool blot(const Board& b, int p) { return b[p] == -1; }

int hitting_by_definition(const Board& b) {
  Hits h;
  for (int i = 1; i <= 24; ++i) {
    if (!blot(b, i)) continue;
    for (int j = i + 1; j <= 24; ++j) {
      if (b[j] <= 0) continue;
      const int d = j - i;
      for (int x = 1; x <= 6; ++x) {
        for (int y = x + 1; y <= 6; ++y) {
          if (x == d || y == d || (x + y == d && (open(b, i + x) || open(b, i + y)))) h.add(x, y);
        }
        for (int k = 1; k <= 4; ++k) {
          bool path = d == k * x;
          for (int m = 1; m < k && path; ++m) path = open(b, i + m * x);
          if (path) h.add(x, x);
        }
      }
    }
  }
  return h.count();
}

int double_hitting_by_definition(const Board& b) {
  std::vector<int> blots;
  for (int p = 1; p <= 24; ++p) {
    if (blot(b, p)) blots.push_back(p);
  }
  auto hitter_distances = [&b](int p) {
    std::vector<int> ds;
    for (int k = 1; k <= 25 - p; ++k) {
      if (b[p + k] > 0) ds.push_back(k);
    }
    return ds;
  };
  auto steps_open = [&b](int from, int e, int c) {
    for (int q = from + e; q < from + c; q += e) {
      if (q <= 24 && !open(b, q)) return false;
    }
    return true;
  };
  Hits h;
  for (size_t x = 0; x < blots.size(); ++x) {
    for (size_t y = x + 1; y < blots.size(); ++y) {
      const int A = blots[x], B = blots[y];
      for (int c : hitter_distances(A)) {
        for (int d : hitter_distances(B)) {
          if (c <= 6 && d <= 6 && !(A + c == B + d && b[A + c] <= 1)) h.add(c, d);
          const int e = std::gcd(c, d);
          if (e <= 6 && c / e + d / e <= 4 && steps_open(A, e, c) && steps_open(B, e, d)) h.add(e, e);
        }
      }
    }
  }
  for (int c : blots) {
    for (int d : hitter_distances(c)) {
      if (d > 6) continue;
      for (int k = 1; k <= 6 && c - k >= 1; ++k) {
        if (blot(b, c - k)) h.add(d, k);
      }
      if (c - d >= 1 && open(b, c - d) && c - 2 * d >= 1 &&
          (blot(b, c - 2 * d) || (open(b, c - 2 * d) && c - 3 * d >= 1 && blot(b, c - 3 * d)))) {
        h.add(d, d);
      }
    }
  }
  for (int f : blots) {
    for (int x = 1; x <= 6; ++x) {
      for (int k = 2; k <= 4; ++k) {
        if (f + k * x > 24 || b[f + k * x] <= 0) continue;
        bool path = true, passes = false;
        for (int m = 1; m < k; ++m) {
          path = path && open(b, f + m * x);
          passes = passes || blot(b, f + m * x);
        }
        if (path && passes) h.add(x, x);
      }
    }
  }
  return h.count();
}

// Boards with many blots and points of both sides, checkers on both bars.
Board random_board(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(-3, 3), bar(0, 2);
  Board b{};
  for (int p = 1; p <= 24; ++p) b[p] = count(rng);
  b[0] = bar(rng);
  b[25] = bar(rng);
  return b;
}

}  // namespace

TEST(Shots, ShotCountsMatchTheirDefinitionOnRandomBoards) {
  std::mt19937 rng(12345);
  for (int t = 0; t < 5000; ++t) {
    const Board b = random_board(rng);
    ASSERT_EQ(hitting_shots(b), hitting_by_definition(b)) << ::testing::PrintToString(b);
    ASSERT_EQ(double_hitting_shots(b), double_hitting_by_definition(b)) << ::testing::PrintToString(b);
  }
}

struct EnterLossCase {
  const char* name;
  Board board;
  int expected;
};

TEST(Shots, EnterLoss) {
  const Board all_closed = make_board({{25, 1}, {19, -2}, {20, -2}, {21, -2}, {22, -2}, {23, -2}, {24, -2}});
  const EnterLossCase cases[] = {
      {"nobody on the bar", make_board({{19, -2}}), 0},
      {"one on the bar, 6 blocked", make_board({{25, 1}, {19, -2}}), 24},
      {"two on the bar, 6 blocked", make_board({{25, 2}, {19, -2}}), 84},
      {"one on the bar, all blocked", all_closed, 294},
      {"blot on an entry point does not block", make_board({{25, 1}, {19, -1}}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(enter_loss(c.board), c.expected) << c.name;
}

TEST(Shots, OutOfRangeCountsStayInsideTheBoard) {
  const int32_t values[] = {INT_MIN, -40, -1, 0, 1, 40, INT_MAX};
  for (int32_t v : values) {
    for (int32_t w : {-1, 1, 3}) {
      Board b{};
      for (int i = 0; i < 26; ++i) b[i] = i % 3 == 0 ? v : w;
      EXPECT_GE(compute_piploss(b), 0);
      EXPECT_LE(enter_loss(b), 294);
      EXPECT_LE(hitting_shots(b), 36);
      EXPECT_LE(double_hitting_shots(b), 36);
    }
  }
}

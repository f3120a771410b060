/*
 * Checks the escape lookup tables and the escapes and escapes1 readers: known table entries, how a
 * window of the point array maps onto mask bits, which counts block a point, and that threads
 * using the tables for the first time all see them complete.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "engine/board/escapes.h"

using namespace tavrin;

namespace {

// A mask with its expected entry in the escape table and in the escape1 table.
struct TellingValue {
  int mask;
  int escape;
  int escape1;
};

// A 25-entry point array that holds `count` at each listed index and 0 everywhere else.
std::array<int, 25> points_with(std::initializer_list<int> blocked, int count = 2) {
  std::array<int, 25> p{};
  for (int i : blocked) p[i] = count;
  return p;
}

}  // namespace

TEST(Escapes, TellingValues) {
  const TellingValue cases[] = {
      {0x000, 36, 0}, {0x001, 35, 35}, {0x003, 32, 32}, {0x020, 30, 20},
      {0x03F, 0, 0},  {0x800, 35, 0},  {0xFFF, 0, 0},
  };
  const EscapeTables& t = escape_tables();
  for (const auto& c : cases) {
    EXPECT_EQ(t.escape[c.mask], c.escape) << "mask " << c.mask;
    EXPECT_EQ(t.escape1[c.mask], c.escape1) << "mask " << c.mask;
  }
}

TEST(Escapes, LookupWindows) {
  std::array<int, 25> all{};
  all.fill(2);
  const EscapeTables& t = escape_tables();

  // n < 1 gives entry 0 whatever the points hold.
  for (int n : {0, -5}) {
    EXPECT_EQ(escapes(all.data(), n), 36);
    EXPECT_EQ(escapes1(all.data(), n), 0);
  }
  // n = 3 reads only entries 21..23 (bits 0..2).
  EXPECT_EQ(escapes(all.data(), 3), t.escape[0x7]);
  EXPECT_EQ(escapes(points_with({21, 22, 23}).data(), 3), t.escape[0x7]);
  EXPECT_EQ(escapes1(points_with({22}).data(), 3), t.escape1[0x2]);
  // n = 30 reads only entries 0..5, into bits 6..11.
  EXPECT_EQ(escapes(all.data(), 30), t.escape[0xFC0]);
  EXPECT_EQ(escapes(points_with({0}).data(), 30), t.escape[0x40]);
  EXPECT_EQ(escapes(points_with({6, 7, 8, 24}).data(), 30), 36);
  // A bar checker 24 pips from home looks at entries 0..11 from 11 down.
  EXPECT_EQ(escapes(points_with({23}).data(), 24), 36);
  EXPECT_EQ(escapes(points_with({11}).data(), 24), t.escape[0x800]);
}

TEST(Escapes, BlotsDoNotBlockLargeCountsDo) {
  // One checker or a negative count leaves a point open, while a count of 20 blocks just as 2
  // does.
  EXPECT_EQ(escapes(points_with({23}, 1).data(), 1), 36);
  EXPECT_EQ(escapes(points_with({23}, 20).data(), 1), 35);
  EXPECT_EQ(escapes(points_with({23}, -3).data(), 1), 36);
}

TEST(Escapes, ConcurrentFirstUseSeesCompleteTables) {
  std::vector<std::thread> threads;
  std::array<int, 8> seen{};
  for (int i = 0; i < 8; ++i) {
    // Each thread may be the first to build the tables; entry 0x020 holds 30 and 20, so every
    // thread must see 50. Calling init_escape_tables again must leave the tables unchanged.
    threads.emplace_back([&seen, i] { seen[i] = escape_tables().escape[0x020] + escape_tables().escape1[0x020]; });
  }
  for (auto& t : threads) t.join();
  for (int v : seen) EXPECT_EQ(v, 50);
  const auto before = escape_tables().escape;
  init_escape_tables();
  EXPECT_EQ(escape_tables().escape, before);
}

/*
 * Checks the two board encodings: the Tesauro vector, with four inputs per point for each side
 * plus bar and borne-off cells, and the extended contact vector, which reuses those point groups
 * and adds one block of features per side. The tests compare them with hand-worked values, with a
 * reference rebuilt from the public feature functions, and with the encoding of the flipped board.
 * The comparisons run bit for bit on over thirty thousand boards from random games and random
 * fills. A final test pins an FNV-1a hash of all the extended encodings, so a change in any output
 * bit is caught.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/board/escapes.h"
#include "engine/board/features.h"
#include "engine/board/moves.h"
#include "engine/board/shots.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/game_positions.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

using Group = std::array<float, 4>;

// Returns the four inputs of 1-based point `point` in the block that starts at index `first`; for
// example, first 0 and point 3 read in[8..11], and point 24 starts at first + 92.
Group group(const float* in, int first, int point) {
  const float* g = in + first + 4 * (point - 1);
  return {g[0], g[1], g[2], g[3]};
}

constexpr Group EMPTY{0, 0, 0, 0};
constexpr Group ONE{1, 0, 0, 0};
constexpr Group TWO{1, 1, 0, 0};
constexpr Group THREE{1, 1, 1, 0};
// The fourth input grows by one half per checker above three, so five gives 1;
// TesauroRowsBarAndBorneOff shows 4 giving 0.5, and 15 and 20 both giving the cap of 6.
constexpr Group FIVE{1, 1, 1, 1.0f};

// The borne-off scale, given as exact float bits so that every comparison against a count times
// this value is bit-exact.
const float K15 = std::bit_cast<float>(0x3D888889u);

// Varied positions: opening, middle games, bar checkers, bear-offs, races.
std::vector<Board> sample_boards() {
  // Counts are signed, with positive values for the player; index 25 holds the player's bar and
  // index 0 the opponent's bar, each as a positive count.
  return {
      starting_board(),
      make_board({{1, -2}, {5, 2}, {6, 4}, {7, 2}, {8, 2}, {12, -4}, {13, 3}, {17, -3}, {19, -4}, {20, -2}, {24, 2}}),
      make_board({{2, -2}, {4, 2}, {5, 2}, {6, 3}, {8, 2}, {11, 1}, {12, -5}, {13, 3}, {16, -2}, {17, -2}, {18, -2},
                  {19, -2}, {23, 2}}),
      make_board({{0, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {19, -2}, {20, -3}, {21, -3}, {22, -2}, {23, -2}, {24, 2},
                  {25, 1}}),
      make_board({{1, 3}, {2, 3}, {3, 3}, {4, 2}, {19, -3}, {20, -3}, {21, -3}, {22, -2}}),
      make_board({{0, 2}, {3, 1}, {5, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, -1}, {14, -1}, {20, -2},
                  {22, -3}, {25, 1}}),
  };
}

}  // namespace

// The opponent's groups are read in board order, so its two back checkers sit at board point 1 and
// its mid-point at 12; no checker is on a bar or borne off.
TEST(Encoding, TesauroStartingPosition) {
  const auto in = compute_tesauro_inputs(starting_board());
  for (int p = 1; p <= 24; ++p) {
    const Group expected = p == 24 ? TWO : (p == 13 || p == 6) ? FIVE : p == 8 ? THREE : EMPTY;
    EXPECT_EQ(group(in.data(), TESAURO_PLAYER_POINTS, p), expected) << "player point " << p;
    const Group opp = p == 1 ? TWO : (p == 12 || p == 19) ? FIVE : p == 17 ? THREE : EMPTY;
    EXPECT_EQ(group(in.data(), TESAURO_OPPONENT_POINTS, p), opp) << "opponent point " << p;
  }
  for (int i : {TESAURO_PLAYER_BAR, TESAURO_PLAYER_OFF, TESAURO_OPPONENT_BAR, TESAURO_OPPONENT_OFF}) {
    EXPECT_EQ(in[i], 0.0f) << i;
  }
}

TEST(Encoding, TesauroRowsBarAndBorneOff) {
  // Counts above fifteen are deliberate: the player totals 1 + 15 + 20 + 4 = 40 checkers, so
  // borne-off becomes 15 - 40 with no clamp, while the opponent's 7 + 1 + 1 on the bar leave 6
  // off.
  const Board b = make_board({{0, 1}, {2, 15}, {3, 20}, {4, 4}, {9, -7}, {10, -1}, {25, 1}});
  const auto in = compute_tesauro_inputs(b);
  EXPECT_EQ(group(in.data(), 0, 2), (Group{1, 1, 1, 6.0f}));
  EXPECT_EQ(group(in.data(), 0, 3), (Group{1, 1, 1, 6.0f}));
  EXPECT_EQ(group(in.data(), 0, 4), (Group{1, 1, 1, 0.5f}));
  EXPECT_EQ(group(in.data(), TESAURO_OPPONENT_POINTS, 9), (Group{1, 1, 1, 2.0f}));
  EXPECT_EQ(group(in.data(), TESAURO_OPPONENT_POINTS, 10), ONE);
  EXPECT_EQ(group(in.data(), TESAURO_OPPONENT_POINTS, 2), EMPTY);  // the player's point
  // One checker on a bar gives 0.5, so each bar checker is worth a half.
  EXPECT_EQ(in[TESAURO_PLAYER_BAR], 0.5f);
  EXPECT_EQ(in[TESAURO_OPPONENT_BAR], 0.5f);
  EXPECT_EQ(in[TESAURO_PLAYER_OFF], static_cast<float>(15 - 40) * K15);
  EXPECT_EQ(in[TESAURO_OPPONENT_OFF], 6.0f * K15);

  // All fifteen borne off gives exactly 1; three gives the float just above 0.2.
  EXPECT_EQ(compute_tesauro_inputs(make_board({{5, -3}}))[TESAURO_PLAYER_OFF], 1.0f);
  const float three = compute_tesauro_inputs(make_board({{5, 12}}))[TESAURO_PLAYER_OFF];
  EXPECT_EQ(three, std::nextafter(0.2f, 1.0f));
}

// The overload that fills a caller's buffer and the one that returns an array must give identical
// arrays for every sample board, for both encodings.
TEST(Encoding, BufferAndArrayFormsAgree) {
  for (const Board& b : sample_boards()) {
    std::array<float, TESAURO_INPUTS> t;
    compute_tesauro_inputs(b, t.data());
    EXPECT_EQ(t, compute_tesauro_inputs(b));
    std::array<float, EXTENDED_INPUTS> e;
    compute_extended_contact_inputs(b, e.data());
    EXPECT_EQ(e, compute_extended_contact_inputs(b));
  }
}

namespace {

// The side block as its definition reads, from the public feature functions.
std::array<float, EXTENDED_SIDE_INPUTS> side_block_by_definition(const Board& b) {
  const float c36 = 1.0f / 36.0f;
  // The three borne-off ramps split n into 0..5, 5..10 and 10..15; for example, n = 7 gives 1, (7
  // - 5) x 0.2 = 0.4 and 0, and n = 10 gives 1, 1 and 0.
  const int n = player_borne_off(b);
  // A first anchor value of 0 means no forward anchor and is encoded as 2, outside the k/6 values
  // that real anchors give.
  const int anchor = forward_anchor_points(b).first;
  const float acont = acontainment(b);
  const float cont = containment(b);
  return {
      static_cast<float>(b[25]) * 0.5f,
      n < 5 ? static_cast<float>(n) * 0.2f : 1.0f,
      n <= 5 ? 0.0f : n <= 9 ? static_cast<float>(n - 5) * 0.2f : 1.0f,
      n >= 11 ? static_cast<float>(n - 10) * 0.2f : 0.0f,
      prob_no_enter_from_bar(b).first,
      anchor == 0 ? 2.0f : static_cast<float>(anchor) * (1.0f / 6.0f),
      static_cast<float>(hitting_shots(b)) * c36,
      static_cast<float>(double_hitting_shots(b)) * c36,
      static_cast<float>(back_escapes(b)) * c36,
      static_cast<float>(max_point(b)) * (1.0f / 24.0f),
      static_cast<float>(max_anchor_point(b)) * (1.0f / 24.0f),
      static_cast<float>(break_contact(b)) * (1.0f / 167.0f),
      static_cast<float>(free_pip(b)) * (1.0f / 100.0f),
      static_cast<float>(compute_piploss(b)) * (1.0f / 432.0f),
      acont,
      acont * acont,
      cont,
      cont * cont,
      static_cast<float>(mobility(b)) * (1.0f / 3600.0f),
      static_cast<float>(moment2(b)) * (1.0f / 400.0f),
      static_cast<float>(enter_loss(b)) * (1.0f / 294.0f),
      static_cast<float>(timing(b)) * (1.0f / 100.0f),
      backbone(b),
      backg(b),
      backg1(b),
      static_cast<float>(back_rescue_escapes(b)) * c36,
  };
}

// Copies the EXTENDED_SIDE_INPUTS values that start at `first`, so a whole side block can be
// compared as one array.
std::array<float, EXTENDED_SIDE_INPUTS> side_block(const std::array<float, EXTENDED_INPUTS>& in, int first) {
  std::array<float, EXTENDED_SIDE_INPUTS> out;
  for (int i = 0; i < EXTENDED_SIDE_INPUTS; ++i) out[i] = in[first + i];
  return out;
}

}  // namespace

TEST(Encoding, ExtendedMatchesItsDefinition) {
  for (const Board& b : sample_boards()) {
    const auto in = compute_extended_contact_inputs(b);
    const auto tesauro = compute_tesauro_inputs(b);
    // The 96 inputs are 24 points times four, and they must equal the Tesauro groups exactly; the
    // opponent's side block must equal the player's block of the flipped board.
    for (int i = 0; i < 96; ++i) {
      EXPECT_EQ(in[EXTENDED_PLAYER_POINTS + i], tesauro[TESAURO_PLAYER_POINTS + i]);
      EXPECT_EQ(in[EXTENDED_OPPONENT_POINTS + i], tesauro[TESAURO_OPPONENT_POINTS + i]);
    }
    EXPECT_EQ(side_block(in, EXTENDED_PLAYER_SIDE), side_block_by_definition(b));
    EXPECT_EQ(side_block(in, EXTENDED_OPPONENT_SIDE), side_block_by_definition(flip(b)));
  }
}

TEST(Encoding, ExtendedBorneOffRamps) {
  struct Ramp {
    int off;
    float low, mid, high;
  };
  const Ramp ramps[] = {
      {0, 0, 0, 0}, {5, 1, 0, 0}, {7, 1, 0.4f, 0}, {10, 1, 1, 0}, {15, 1, 1, 1},
  };
  // Each ramp entry gives the three borne-off inputs for `off` checkers borne off; at 15 every
  // ramp is full.
  for (const auto& r : ramps) {
    // The player keeps 15 - off checkers on his 3-point, the opponent 15 on 20.
    const auto in = compute_extended_contact_inputs(make_board({{3, 15 - r.off}, {20, -15}}));
    EXPECT_EQ(in[EXTENDED_PLAYER_SIDE + EXT_OFF_0_TO_5], r.low) << r.off;
    EXPECT_EQ(in[EXTENDED_PLAYER_SIDE + EXT_OFF_5_TO_10], r.mid) << r.off;
    EXPECT_EQ(in[EXTENDED_PLAYER_SIDE + EXT_OFF_10_TO_15], r.high) << r.off;
  }
}

TEST(Encoding, ExtendedForwardAnchorWithoutAnchorIsTwo) {
  // Neither a single point on 6 nor a point on 13 counts as a forward anchor, so both read 2; a
  // point on 20 yields 5/6, which the definition block produces only when the anchor value is 5.
  const auto none = compute_extended_contact_inputs(make_board({{6, 5}, {20, -2}}));
  EXPECT_EQ(none[EXTENDED_PLAYER_SIDE + EXT_FORWARD_ANCHOR], 2.0f);
  const auto thirteen = compute_extended_contact_inputs(make_board({{13, 2}, {20, -2}}));
  EXPECT_EQ(thirteen[EXTENDED_PLAYER_SIDE + EXT_FORWARD_ANCHOR], 2.0f);
  const auto twenty = compute_extended_contact_inputs(make_board({{20, 2}, {2, -2}}));
  EXPECT_EQ(twenty[EXTENDED_PLAYER_SIDE + EXT_FORWARD_ANCHOR], 5.0f * (1.0f / 6.0f));
}

// The starting position is symmetric, so both side blocks match and player point p matches
// opponent point 25 - p. acontainment is 0 because the opponent's rearmost checker, on 19, is at
// 10 or above.
TEST(Encoding, ExtendedHalvesOfStartingPositionAndFlip) {
  const auto in = compute_extended_contact_inputs(starting_board());
  EXPECT_EQ(side_block(in, EXTENDED_PLAYER_SIDE), side_block(in, EXTENDED_OPPONENT_SIDE));
  for (int p = 1; p <= 24; ++p) {
    EXPECT_EQ(group(in.data(), EXTENDED_PLAYER_POINTS, p), group(in.data(), EXTENDED_OPPONENT_POINTS, 25 - p));
  }
  EXPECT_EQ(in[EXTENDED_PLAYER_SIDE + EXT_ACONTAINMENT], 0.0f);
  EXPECT_EQ(in[EXTENDED_PLAYER_SIDE + EXT_ACONTAINMENT_SQUARED], 0.0f);

  // A Board and its flip swap the halves' features; the point groups come in
  // opposite point order.
  for (const Board& b : sample_boards()) {
    const auto a = compute_extended_contact_inputs(b);
    const auto f = compute_extended_contact_inputs(flip(b));
    EXPECT_EQ(side_block(a, EXTENDED_PLAYER_SIDE), side_block(f, EXTENDED_OPPONENT_SIDE));
    EXPECT_EQ(side_block(a, EXTENDED_OPPONENT_SIDE), side_block(f, EXTENDED_PLAYER_SIDE));
    for (int p = 1; p <= 24; ++p) {
      EXPECT_EQ(group(a.data(), EXTENDED_PLAYER_POINTS, p), group(f.data(), EXTENDED_OPPONENT_POINTS, 25 - p));
    }
  }
}

// Even indices, the opponent's bar among them, get extreme counts up to INT_MIN and INT_MAX, and
// odd ones get -1. The encodings must still equal their definitions, and no fourth point input may
// exceed its cap of 6.
TEST(Encoding, OutOfRangeCountsStayInsideTheBoard) {
  const int32_t values[] = {INT_MIN, -40, -16, 16, 40, INT_MAX};
  for (int32_t v : values) {
    Board b{};
    for (int i = 0; i < 26; ++i) b[i] = i % 2 == 0 ? v : -1;
    const auto t = compute_tesauro_inputs(b);
    const auto e = compute_extended_contact_inputs(b);
    EXPECT_EQ(t[TESAURO_PLAYER_OFF], static_cast<float>(player_borne_off(b)) * K15);
    EXPECT_EQ(t[TESAURO_OPPONENT_OFF], static_cast<float>(opponent_borne_off(b)) * K15);
    EXPECT_EQ(side_block(e, EXTENDED_PLAYER_SIDE), side_block_by_definition(b));
    EXPECT_EQ(side_block(e, EXTENDED_OPPONENT_SIDE), side_block_by_definition(flip(b)));
    for (int p = 1; p <= 24; ++p) {
      // This index assumes the player's Tesauro point block starts at offset 0, as the group reads
      // at offset 0 above also do.
      EXPECT_LE(t[4 * (p - 1) + 3], 6.0f);
      EXPECT_LE(e[EXTENDED_OPPONENT_POINTS + 4 * (p - 1) + 3], 6.0f);
    }
  }
}

namespace {

// The two containments as their definition reads: the fewest escaping rolls
// over the windows of twelve points s + 1 .. s + 12 of the player's made
// points, for s from 1 (containment) or from the opponent's rearmost point
// (acontainment, 0 when that is 10 or higher) up to 9.
std::pair<float, float> containments_by_definition(const Board& b) {
  // Bit p of `made` is set when the player has two or more checkers on p, and `hop` ends as the
  // highest point that holds an opponent checker, or 0 if there is none.
  uint32_t made = 0;
  int hop = 0;
  for (int p = 1; p <= 24; ++p) {
    if (b[p] >= 2) made |= 1u << p;
    if (b[p] < 0) hop = p;
  }
  auto fewest = [&](int first) {
    int f = 36;
    // Shifting by s + 1 and masking to twelve bits puts points s + 1 .. s + 12 at bits 0..11 for
    // the table lookup; f starts at 36, so an empty range of windows yields 36.
    for (int s = first; s <= 9; ++s) f = std::min(f, escape_tables().escape[(made >> (s + 1)) & 0xFFF]);
    return f;
  };
  // containment uses fma and acontainment uses a separate multiply and subtract; the two round
  // differently, and the encoding must match each form bit for bit. For example, one made point on
  // 8 leaves 30 escaping rolls, so cont is fma(30, -1/36, 1). With no opponent checker, max(hop,
  // 1) scans all nine windows.
  const float cont = std::fma(static_cast<float>(fewest(1)), -1.0f / 36.0f, 1.0f);
  const float acont = hop >= 10 ? 0.0f : 1.0f - static_cast<float>(fewest(std::max(hop, 1))) * (1.0f / 36.0f);
  return {acont, cont};
}

// A side block of the encoding as its definition reads, with the features
// that the encoding computes by shared kernels taken from independent forms.
std::array<float, EXTENDED_SIDE_INPUTS> side_block_reference(const Board& b) {
  auto out = side_block_by_definition(b);
  const auto [acont, cont] = containments_by_definition(b);
  out[EXT_ACONTAINMENT] = acont;
  out[EXT_ACONTAINMENT_SQUARED] = acont * acont;
  out[EXT_CONTAINMENT] = cont;
  out[EXT_CONTAINMENT_SQUARED] = cont * cont;
  return out;
}

// memcmp compares raw bits, so it also tells +0 from -0 and different NaN payloads apart, which
// EXPECT_EQ on floats would not.
bool same_bits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

// Positions of random games and every play from them, and boards with many
// blots, points of both sides and checkers on both bars.
std::vector<Board> many_boards() {
  // Positions from 1500 random games (seed 99), each followed by every play of its roll, then 5000
  // random boards with -3..3 checkers per point and 0..2 on each bar, whose totals need not be
  // fifteen.
  std::vector<Board> out;
  Boards plays;
  for (const auto& p : tavrin::testing::random_game_problems(1500, 99)) {
    out.push_back(p.board);
    possible_boards(p.board, p.die1, p.die2, plays);
    out.insert(out.end(), plays.begin(), plays.end());
  }
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> count(-3, 3), bar(0, 2);
  for (int t = 0; t < 5000; ++t) {
    Board b{};
    for (int p = 1; p <= 24; ++p) b[p] = count(rng);
    b[0] = bar(rng);
    b[25] = bar(rng);
    out.push_back(b);
  }
  return out;
}

// FNV-1a over the bytes of every encoding.
uint64_t encodings_hash(const std::vector<Board>& boards) {
  // The standard 64-bit FNV-1a offset basis and prime, applied over the in-memory bytes, so the
  // result also depends on the platform's float byte order.
  uint64_t h = 1469598103934665603ull;
  for (const Board& b : boards) {
    const auto in = compute_extended_contact_inputs(b);
    const auto* c = reinterpret_cast<const unsigned char*>(in.data());
    for (size_t i = 0; i < sizeof(float) * in.size(); ++i) {
      h ^= c[i];
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace

// ASSERT stops at the first mismatching board and prints it, instead of flooding the output for
// thousands of boards.
TEST(Encoding, ExtendedMatchesItsDefinitionOnManyBoards) {
  for (const Board& b : many_boards()) {
    const auto in = compute_extended_contact_inputs(b);
    const auto tesauro = compute_tesauro_inputs(b);
    ASSERT_TRUE(same_bits(in.data() + EXTENDED_PLAYER_POINTS, tesauro.data() + TESAURO_PLAYER_POINTS, 96))
        << ::testing::PrintToString(b);
    ASSERT_TRUE(same_bits(in.data() + EXTENDED_OPPONENT_POINTS, tesauro.data() + TESAURO_OPPONENT_POINTS, 96))
        << ::testing::PrintToString(b);
    const auto mine = side_block_reference(b);
    const auto theirs = side_block_reference(flip(b));
    ASSERT_TRUE(same_bits(in.data() + EXTENDED_PLAYER_SIDE, mine.data(), EXTENDED_SIDE_INPUTS))
        << ::testing::PrintToString(b);
    ASSERT_TRUE(same_bits(in.data() + EXTENDED_OPPONENT_SIDE, theirs.data(), EXTENDED_SIDE_INPUTS))
        << ::testing::PrintToString(b);
  }
}

TEST(Encoding, ExtendedOfBoardsThatShareOneSideMatchesItsDefinition) {
  // One board after another that leave the side not on roll as it was, or
  // change it in one respect only (its bar, one count, one checker moved, a
  // count that leaves every point's made-ness as it was).
  struct Change {
    const char* what;
    int point;  // of the board, 0 for the side's bar
    int more;   // checkers of the side there
  };
  const Change changes[] = {{"nothing", 1, 0},         {"one on the bar", 0, 1},      {"a point of 2 grows to 3", 17, 1},
                            {"a checker leaves", 12, -1}, {"and makes a blot", 11, 1}, {"the blot made a point", 11, 1},
                            {"off the bar", 0, -1}};
  // The side not on roll has negative counts here, and the changes below build on each other
  // because b is never reset between them.
  Board b = {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -2, 0, -4, -2, 0, 0, 0, 2, 0};
  Boards plays;
  for (const Change& c : changes) {
    // On a board point, "more" checkers of the negative side means subtracting; for example, {17,
    // 1} takes b[17] from -2 to -3, while at the side's bar (index 0) the count is added.
    b[c.point] += c.point == 0 ? c.more : -c.more;
    possible_boards(b, 6, 1, plays);
    // The board itself goes first, so the position before each play is checked as well as the
    // plays.
    plays.insert(plays.begin(), b);
    for (const Board& play : plays) {
      const auto in = compute_extended_contact_inputs(play);
      const auto theirs = side_block_reference(flip(play));
      ASSERT_TRUE(same_bits(in.data() + EXTENDED_OPPONENT_SIDE, theirs.data(), EXTENDED_SIDE_INPUTS))
          << c.what << " " << ::testing::PrintToString(play);
    }
  }
}

// The encodings of many boards, bit for bit as recorded from the first form
// of the encoding: every later rewrite of its kernels must keep them.
TEST(Encoding, ExtendedEncodingsAsRecorded) {
  // The same extreme boards as OutOfRangeCountsStayInsideTheBoard, together with their flips, join
  // the many boards. The size check makes sure the hash covers exactly the set it was taken from.
  std::vector<Board> boards = many_boards();
  for (int32_t v : {INT_MIN, -40, -16, 16, 40, INT_MAX}) {
    Board b{};
    for (int i = 0; i < 26; ++i) b[i] = i % 2 == 0 ? v : -1;
    boards.push_back(b);
    boards.push_back(flip(b));
  }
  ASSERT_EQ(boards.size(), 33130u);
  EXPECT_EQ(encodings_hash(boards), 0x0dfddd32db238b58ull);
}

#include "engine/board/shots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>

#include "engine/board/side_view.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tavrin {
TAVRIN_ISA_BEGIN

using detail::SideView;

using detail::bits;
using detail::clamp32;
using detail::highest;

namespace {

// Rolls as bits of one word: bit x + 7y for the roll (x, y). A non-double sets
// both orders, so the count of set bits is the roll's weight out of 36.
using RollSet = uint64_t;

constexpr RollSet roll_bits(int x, int y) { return (RollSet{1} << (x + 7 * y)) | (RollSet{1} << (y + 7 * x)); }

// Every roll with a die of value d (the double d-d included).
constexpr std::array<RollSet, 7> ROLLS_WITH_DIE = [] {
  std::array<RollSet, 7> r{};
  for (int d = 1; d <= 6; ++d)
    for (int y = 1; y <= 6; ++y) r[d] |= roll_bits(d, y);
  return r;
}();

int weight(RollSet rolls) { return std::popcount(rolls); }

// Point masks as 64-bit words, so that shifts by up to 3 x 6 pips stay exact.
struct ShotMasks {
  uint64_t blots;    // opposing blots, points 1..24
  uint64_t open;     // points 1..24 with at most one opposing checker
  uint64_t hitters;  // the player's checkers on 1..24, and bit 25 for his bar
  uint64_t single;   // points 1..25 where the player has at most one checker
};

ShotMasks shot_masks(const SideView& v) {
  const Board& b = v.b;
  ShotMasks s;
  s.blots = v.m.opp_blot;
  s.open = detail::POINT_BITS & ~v.m.opp_made;
  s.hitters = v.m.player | (static_cast<uint64_t>(b[25] > 0) << 25);
  s.single = (detail::POINT_BITS & ~v.m.made) | (static_cast<uint64_t>(b[25] <= 1) << 25);
  return s;
}

#if !defined(__AVX2__)
// All rolls of `rolls` when `cond` holds, else none (without a branch).
RollSet when(bool cond, RollSet rolls) { return rolls & (RollSet{0} - static_cast<RollSet>(cond)); }
#endif

// The non-doubles x < y, in a fixed order.
constexpr int PAIRS = 15;
constexpr std::array<std::array<int, 2>, PAIRS> PAIR_DICE = [] {
  std::array<std::array<int, 2>, PAIRS> p{};
  int i = 0;
  for (int x = 1; x <= 5; ++x)
    for (int y = x + 1; y <= 6; ++y) p[i++] = {x, y};
  return p;
}();

// The union of a table of roll sets over the set bits of a mask.
template <size_t N>
constexpr std::array<RollSet, (size_t{1} << N)> unions(const std::array<RollSet, N>& sets) {
  std::array<RollSet, (size_t{1} << N)> u{};
  for (size_t m = 0; m < u.size(); ++m)
    for (size_t i = 0; i < N; ++i)
      if ((m >> i) & 1) u[m] |= sets[i];
  return u;
}

// By a six-bit mask of die values (bit d - 1): every roll holding one of
// them, and the doubles of them.
constexpr auto ROLLS_WITH_DICE = unions(std::array<RollSet, 6>{ROLLS_WITH_DIE[1], ROLLS_WITH_DIE[2], ROLLS_WITH_DIE[3],
                                                               ROLLS_WITH_DIE[4], ROLLS_WITH_DIE[5], ROLLS_WITH_DIE[6]});
constexpr auto DOUBLES_OF = unions(std::array<RollSet, 6>{roll_bits(1, 1), roll_bits(2, 2), roll_bits(3, 3),
                                                          roll_bits(4, 4), roll_bits(5, 5), roll_bits(6, 6)});

// By groups of four non-doubles (PAIR_DICE order) and a four-bit mask.
constexpr std::array<std::array<RollSet, 16>, 4> PAIRS_OF = [] {
  std::array<std::array<RollSet, 16>, 4> t{};
  for (int g = 0; g < 4; ++g) {
    std::array<RollSet, 4> sets{};
    for (int i = 0; i < 4 && 4 * g + i < PAIRS; ++i) sets[i] = roll_bits(PAIR_DICE[4 * g + i][0], PAIR_DICE[4 * g + i][1]);
    t[g] = unions(sets);
  }
  return t;
}();

#if defined(__AVX2__)

// Four 64-bit lanes at a time; a shift by 64 or more gives 0, which pads
// unused lanes.
__m256i broadcast(uint64_t m) { return _mm256_set1_epi64x(static_cast<long long>(m)); }
__m256i set_lanes(int a, int b, int c, int d) { return _mm256_setr_epi64x(a, b, c, d); }

// Bit i set for each lane i that is not zero.
uint32_t nonzero(__m256i m) {
  return ~static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(m, _mm256_setzero_si256())))) &
         0xF;
}

#endif

}  // namespace

// A roll hits a blot d pips in front of a player's checker directly (d <= 6),
// by two dice with an open landing in between, or by a double whose steps are
// all open.
int detail::hitting_shots(const SideView& v) {
  const uint64_t blots = v.m.opp_blot;
  if (blots == 0) return 0;
  const uint64_t hitters = v.m.player;
  const uint64_t open = detail::POINT_BITS & ~v.m.opp_made;
#if defined(__AVX2__)
  const __m256i B = broadcast(blots);
  const __m256i H = broadcast(hitters);
  const __m256i O = broadcast(open);
  auto from = [&](__m256i d) { return _mm256_and_si256(B, _mm256_srlv_epi64(H, d)); };
  auto opened = [&](__m256i d) { return _mm256_srlv_epi64(O, d); };
  const uint32_t direct = nonzero(from(set_lanes(1, 2, 3, 4))) | (nonzero(from(set_lanes(5, 6, 64, 64))) << 4);
  RollSet rolls = ROLLS_WITH_DICE[direct & 0x3F];
  for (int g = 0; g < 4; ++g) {
    int x[4], y[4];
    for (int i = 0; i < 4; ++i) {
      const bool used = 4 * g + i < PAIRS;
      x[i] = used ? PAIR_DICE[4 * g + i][0] : 64;
      y[i] = used ? PAIR_DICE[4 * g + i][1] : 64;
    }
    const __m256i xs = set_lanes(x[0], x[1], x[2], x[3]);
    const __m256i ys = set_lanes(y[0], y[1], y[2], y[3]);
    const __m256i landing = _mm256_or_si256(opened(xs), opened(ys));
    rolls |= PAIRS_OF[g][nonzero(_mm256_and_si256(from(_mm256_add_epi64(xs, ys)), landing))];
  }
  uint32_t doubles = 0;
  for (int first = 1; first <= 5; first += 4) {
    const __m256i e1 = first == 1 ? set_lanes(1, 2, 3, 4) : set_lanes(5, 6, 64, 64);
    const __m256i e2 = _mm256_add_epi64(e1, e1);
    const __m256i e3 = _mm256_add_epi64(e2, e1);
    __m256i path = opened(e1);
    __m256i reached = _mm256_and_si256(from(e2), path);
    path = _mm256_and_si256(path, opened(e2));
    reached = _mm256_or_si256(reached, _mm256_and_si256(from(e3), path));
    path = _mm256_and_si256(path, opened(e3));
    reached = _mm256_or_si256(reached, _mm256_and_si256(from(_mm256_add_epi64(e2, e2)), path));
    doubles |= nonzero(reached) << (first - 1);
  }
  return weight(rolls | DOUBLES_OF[doubles & 0x3F]);
#else
  uint64_t from[25];
  for (int d = 1; d <= 24; ++d) from[d] = blots & (hitters >> d);
  RollSet rolls = 0;
  for (int d = 1; d <= 6; ++d) rolls |= when(from[d] != 0, ROLLS_WITH_DIE[d]);
  for (const auto& [x, y] : PAIR_DICE) {
    rolls |= when((from[x + y] & ((open >> x) | (open >> y))) != 0, roll_bits(x, y));
  }
  for (int x = 1; x <= 6; ++x) {
    uint64_t path = ~uint64_t{0};
    for (int k = 2; k <= 4; ++k) {
      path &= open >> ((k - 1) * x);
      rolls |= when((from[k * x] & path) != 0, roll_bits(x, x));
    }
  }
  return weight(rolls);
#endif
}

namespace {

// ROLLS_OF[d][m]: the rolls (d, k) for every k whose bit k - 1 is set in m.
constexpr std::array<std::array<RollSet, 64>, 7> ROLLS_OF = [] {
  std::array<std::array<RollSet, 64>, 7> r{};
  for (int d = 1; d <= 6; ++d)
    for (int m = 0; m < 64; ++m)
      for (int k = 1; k <= 6; ++k)
        if ((m >> (k - 1)) & 1) r[d][m] |= roll_bits(d, k);
  return r;
}();

uint64_t above(int a) { return ~((uint64_t{2} << a) - 1); }

#if defined(__AVX2__)

// Bit d - 1 set for each d = 1..6 with low < high[d].
uint32_t lower_than(int low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(high, _mm256_set1_epi32(low)))));
}

// Bit k - 1 set for each k = 1..6 with (m & shifted[k]) != 0, where the two
// vectors hold the words shifted by 1..4 and 5..6 (and two empty words).
uint32_t meets(uint64_t m, __m256i shifted14, __m256i shifted56) {
  const __m256i mm = broadcast(m);
  return (nonzero(_mm256_and_si256(mm, shifted14)) | (nonzero(_mm256_and_si256(mm, shifted56)) << 4)) & 0x3F;
}

#endif

}  // namespace

int detail::double_hitting_shots(const SideView& v) {
  const ShotMasks s = shot_masks(v);
  // Every way of hitting two needs two blots.
  if (std::popcount(s.blots) < 2 || s.hitters == 0) return 0;
  // near[c]: the blots with a hitter c pips behind them (the bar included).
#if defined(__AVX2__)
  constexpr int NEAR = 6;
#else
  constexpr int NEAR = 18;
#endif
  uint64_t near[NEAR + 1];
#pragma GCC unroll 18
  for (int c = 1; c <= NEAR; ++c) near[c] = s.blots & (s.hitters >> c);
  RollSet rolls = 0;

  // Two blots A < B, one hit each: A from c pips, B from d pips, both at most
  // 6: the lowest blot with a hitter c behind it must lie below the highest
  // with a hitter d behind it (hit[c], bit d - 1), unless one single checker
  // would have to make both hits (A + c = B + d, possible only when c > d).
  int low[7], high[9] = {};
#pragma GCC unroll 6
  for (int c = 1; c <= 6; ++c) {
    low[c] = std::countr_zero(near[c] | (uint64_t{1} << 63));
    high[c] = highest(static_cast<uint32_t>(near[c]));
  }
  // One checker hits from d <= 6 pips and goes on to a blot k pips further
  // (on[d], bit k - 1).
  uint32_t hit[7], on[7];
#if defined(__AVX2__)
  const __m256i highs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + 1));
  const __m256i shifted14 = _mm256_sllv_epi64(broadcast(s.blots), set_lanes(1, 2, 3, 4));
  const __m256i shifted56 = _mm256_sllv_epi64(broadcast(s.blots), set_lanes(5, 6, 64, 64));
#pragma GCC unroll 6
  for (int c = 1; c <= 6; ++c) {
    hit[c] = lower_than(low[c], highs) & 0x3F;
    on[c] = meets(near[c], shifted14, shifted56);
  }
#else
  for (int c = 1; c <= 6; ++c) {
    hit[c] = on[c] = 0;
    for (int d = 1; d <= 6; ++d) {
      hit[c] |= static_cast<uint32_t>(low[c] < high[d]) << (d - 1);
      on[c] |= static_cast<uint32_t>(((near[c] >> d) & s.blots) != 0) << (d - 1);
    }
  }
#endif
  // The exception, without branches: a0 (the lowest blot c pips from a
  // hitter) pairs only with B = a0 + c - d, its hitter a0 + c holds one
  // checker, and no other such blot lies between a0 and B.
#pragma GCC unroll 5
  for (int c = 2; c <= 6; ++c) {
    const uint64_t first = near[c];
    const int a0 = low[c];  // 63 when first is empty
    const uint64_t single = first != 0 ? (s.single >> ((a0 + c) & 63)) & 1 : 0;
    const int a1 = std::countr_zero((first & (first - 1)) | (uint64_t{1} << 63));
#pragma GCC unroll 5
    for (int d = 1; d < c; ++d) {
      const int partner = (a0 + c - d) & 63;
      const bool only = (near[d] & above(a0)) == (uint64_t{1} << partner);
      const uint32_t clear = static_cast<uint32_t>(single & only & (a1 >= partner));
      hit[c] &= ~(clear << (d - 1));
    }
  }
#pragma GCC unroll 6
  for (int c = 1; c <= 6; ++c) rolls |= ROLLS_OF[c][hit[c]] | ROLLS_OF[c][on[c]];

  // The doubles e-e, from the evidence of three rules, each a set of blots:
  // - two blots at e x i and e x j from their hitters, i + j <= 4 (coprime),
  //   every step short of each blot open;
  // - one checker hits from e and goes on, over an open point, to a blot two
  //   steps further, or over two open points to one three steps further;
  // - one checker on 1..24 reaches a blot in k steps, passing another blot on
  //   open points.
  const uint64_t board_hitters = s.hitters & bits(1, 24);
#if defined(__AVX2__)
  // Four die values at a time, one per 64-bit lane.
  for (int first = 1; first <= 6; first += 4) {
    const __m256i e1 = set_lanes(first, first + 1, first + 2, first + 3);
    const __m256i e2 = _mm256_add_epi64(e1, e1);
    const __m256i e3 = _mm256_add_epi64(e2, e1);
    const __m256i e4 = _mm256_add_epi64(e2, e2);
    const __m256i blots = broadcast(s.blots);
    const __m256i open = broadcast(s.open);
    const __m256i hitters = broadcast(s.hitters);
    const __m256i board = broadcast(board_hitters);
    const __m256i zero = _mm256_setzero_si256();
    auto andv = [](__m256i a, __m256i b) { return _mm256_and_si256(a, b); };
    auto orv = [](__m256i a, __m256i b) { return _mm256_or_si256(a, b); };
    // The bits above the lowest one: -(lowest << 1).
    auto above_low = [zero](__m256i m) {
      return _mm256_sub_epi64(zero, _mm256_slli_epi64(_mm256_and_si256(m, _mm256_sub_epi64(zero, m)), 1));
    };
    const __m256i open1 = _mm256_srlv_epi64(open, e1);
    const __m256i open2 = _mm256_srlv_epi64(open, e2);
    const __m256i open3 = _mm256_srlv_epi64(open, e3);
    const __m256i reach1 = andv(blots, _mm256_srlv_epi64(hitters, e1));
    const __m256i reach2 = andv(andv(blots, _mm256_srlv_epi64(hitters, e2)), open1);
    const __m256i reach3 = andv(andv(andv(blots, _mm256_srlv_epi64(hitters, e3)), open1), open2);
    const __m256i above1 = above_low(reach1);
    __m256i evidence = orv(orv(andv(reach1, above1), andv(reach2, above1)),
                           orv(orv(andv(reach1, above_low(reach2)), andv(reach3, above1)),
                               andv(reach1, above_low(reach3))));
    const __m256i further = orv(_mm256_sllv_epi64(blots, e2),
                                andv(_mm256_sllv_epi64(open, e2), _mm256_sllv_epi64(blots, e3)));
    evidence = orv(evidence, andv(andv(reach1, _mm256_sllv_epi64(open, e1)), further));
    __m256i path = andv(blots, open1);
    __m256i passes = _mm256_srlv_epi64(blots, e1);
    evidence = orv(evidence, andv(andv(path, passes), _mm256_srlv_epi64(board, e2)));
    path = andv(path, open2);
    passes = orv(passes, _mm256_srlv_epi64(blots, e2));
    evidence = orv(evidence, andv(andv(path, passes), _mm256_srlv_epi64(board, e3)));
    path = andv(path, open3);
    passes = orv(passes, _mm256_srlv_epi64(blots, e3));
    evidence = orv(evidence, andv(andv(path, passes), _mm256_srlv_epi64(board, e4)));
    rolls |= DOUBLES_OF[(nonzero(evidence) << (first - 1)) & 0x3F];
  }
#else
  // The bits of `m` above its lowest one (none for an empty m).
  auto above_lowest = [](uint64_t m) { return uint64_t{0} - ((m & (uint64_t{0} - m)) << 1); };
  for (int e = 1; e <= 6; ++e) {
    const uint64_t reach1 = near[e];
    const uint64_t reach2 = near[2 * e] & (s.open >> e);
    const uint64_t reach3 = near[3 * e] & (s.open >> e) & (s.open >> (2 * e));
    uint64_t evidence = (reach1 & above_lowest(reach1)) | (reach2 & above_lowest(reach1)) |
                        (reach1 & above_lowest(reach2)) | (reach3 & above_lowest(reach1)) |
                        (reach1 & above_lowest(reach3));
    evidence |= reach1 & (s.open << e) & ((s.blots << (2 * e)) | ((s.open << (2 * e)) & (s.blots << (3 * e))));
    uint64_t path = s.blots;
    uint64_t passes = 0;
    for (int k = 2; k <= 4; ++k) {
      path &= s.open >> ((k - 1) * e);
      passes |= s.blots >> ((k - 1) * e);
      evidence |= path & passes & (board_hitters >> (k * e));
    }
    rolls |= when(evidence != 0, roll_bits(e, e));
  }
#endif
  return weight(rolls);
}

int enter_loss(const Board& b) {
  if (b[25] <= 0) return 0;
  const bool two = b[25] >= 2;
  auto blocked = [&](int die) { return b[25 - die] <= -2; };
  int loss = 0;
  for (int d1 = 1; d1 <= 6; ++d1) {
    if (blocked(d1)) {
      loss += 4 * d1;
      for (int d2 = d1 + 1; d2 <= 6; ++d2) {
        if (blocked(d2)) {
          loss += 2 * (d1 + d2);
        } else if (two) {
          loss += 2 * d1;
        }
      }
    } else if (two) {
      for (int d2 = d1 + 1; d2 <= 6; ++d2) {
        if (blocked(d2)) loss += 2 * d2;
      }
    }
  }
  return loss;
}

namespace {

// A way covers a distance with the dice of a roll: all-required flag (1: every
// intermediate point must be open; 0: either of the two suffices), up to three
// intermediate offsets counted from the blot back towards the hitter (0 =
// none), dice used, pips covered.
constexpr int SHOT_WAYS[39][6] = {
    {1, 0, 0, 0, 1, 1},   {1, 0, 0, 0, 1, 2},   {1, 1, 0, 0, 2, 2},   {1, 0, 0, 0, 1, 3},
    {0, 1, 2, 0, 2, 3},   {1, 1, 2, 0, 3, 3},   {1, 0, 0, 0, 1, 4},   {0, 1, 3, 0, 2, 4},
    {1, 2, 0, 0, 2, 4},   {1, 1, 2, 3, 4, 4},   {1, 0, 0, 0, 1, 5},   {0, 1, 4, 0, 2, 5},
    {0, 2, 3, 0, 2, 5},   {1, 0, 0, 0, 1, 6},   {0, 1, 5, 0, 2, 6},   {0, 2, 4, 0, 2, 6},
    {1, 3, 0, 0, 2, 6},   {1, 2, 4, 0, 3, 6},   {0, 1, 6, 0, 2, 7},   {0, 2, 5, 0, 2, 7},
    {0, 3, 4, 0, 2, 7},   {0, 2, 6, 0, 2, 8},   {0, 3, 5, 0, 2, 8},   {1, 4, 0, 0, 2, 8},
    {1, 2, 4, 6, 4, 8},   {0, 3, 6, 0, 2, 9},   {0, 4, 5, 0, 2, 9},   {1, 3, 6, 0, 3, 9},
    {0, 4, 6, 0, 2, 10},  {1, 5, 0, 0, 2, 10},  {0, 5, 6, 0, 2, 11},  {1, 6, 0, 0, 2, 12},
    {1, 4, 8, 0, 3, 12},  {1, 3, 6, 9, 4, 12},  {1, 5, 10, 0, 3, 15}, {1, 4, 8, 12, 4, 16},
    {1, 6, 12, 0, 3, 18}, {1, 5, 10, 15, 4, 20}, {1, 6, 12, 18, 4, 24},
};

// For each distance 1 to 24 between a hitter and a blot, the ways (rows of
// SHOT_WAYS) that cover it; -1 ends a row.
constexpr int SHOT_COMBINATIONS[24][5] = {
    {0, -1},             // 1
    {1, 2, -1},          // 2
    {3, 4, 5, -1},       // 3
    {6, 7, 8, 9, -1},    // 4
    {10, 11, 12, -1},    // 5
    {13, 14, 15, 16, 17}, // 6
    {18, 19, 20, -1},    // 7
    {21, 22, 23, 24, -1}, // 8
    {25, 26, 27, -1},    // 9
    {28, 29, -1},        // 10
    {30, -1},            // 11
    {31, 32, 33, -1},    // 12
    {-1},                // 13
    {-1},                // 14
    {34, -1},            // 15
    {35, -1},            // 16
    {-1},                // 17
    {36, -1},            // 18
    {-1},                // 19
    {37, -1},            // 20
    {-1},                // 21
    {-1},                // 22
    {-1},                // 23
    {38, -1},            // 24
};

// For each roll, the ways it can use: four for a double, three otherwise
// (-1 pads). Rows 0, 2, 5, 9, 14 and 20 are the doubles.
constexpr int ROLL_SHOT_WAYS[21][4] = {
    {0, 2, 5, 9},     // 1-1
    {0, 1, 4, -1},    // 1-2
    {1, 8, 17, 24},   // 2-2
    {0, 3, 7, -1},    // 1-3
    {1, 3, 12, -1},   // 2-3
    {3, 16, 27, 33},  // 3-3
    {0, 6, 11, -1},   // 1-4
    {1, 6, 15, -1},   // 2-4
    {3, 6, 20, -1},   // 3-4
    {6, 23, 32, 35},  // 4-4
    {0, 10, 14, -1},  // 1-5
    {1, 10, 19, -1},  // 2-5
    {3, 10, 22, -1},  // 3-5
    {6, 10, 26, -1},  // 4-5
    {10, 29, 34, 37}, // 5-5
    {0, 13, 18, -1},  // 1-6
    {1, 13, 21, -1},  // 2-6
    {3, 13, 25, -1},  // 3-6
    {6, 13, 28, -1},  // 4-6
    {10, 13, 30, -1}, // 5-6
    {13, 31, 36, 38}, // 6-6
};

bool is_double_row(int r) { return ROLL_SHOT_WAYS[r][3] >= 0; }

enum { WAY_ALL, WAY_OFF1, WAY_OFF2, WAY_OFF3, WAY_DICE, WAY_PIPS };

// Every way is listed once, under the distance of its own pips: a loop over
// the ways, each at its pips, covers exactly what SHOT_COMBINATIONS lists for
// each distance.
constexpr bool combinations_list_each_way_at_its_pips() {
  int seen[39] = {};
  for (int d = 0; d < 24; ++d) {
    for (int i = 0; i < 5 && SHOT_COMBINATIONS[d][i] >= 0; ++i) {
      const int w = SHOT_COMBINATIONS[d][i];
      if (SHOT_WAYS[w][WAY_PIPS] != d + 1) return false;
      ++seen[w];
    }
  }
  for (int w = 0; w < 39; ++w) {
    if (seen[w] != 1) return false;
  }
  return true;
}
static_assert(combinations_list_each_way_at_its_pips());

// SHOT_WAYS by column, one lane per way (padded to 40), for eight ways at a
// time: the offsets whose opposing points block the way (32, which shifts
// everything out, for none), whether one free point of two suffices, and the
// pips. A single-die way is never blocked.
constexpr int WAY_LANES = 40;
constexpr auto way_column(int column) {
  std::array<uint32_t, WAY_LANES> c{};
  for (int w = 0; w < WAY_LANES; ++w) {
    if (w >= 39) {
      c[w] = column == WAY_ALL ? 0 : 32;
      continue;
    }
    const int* way = SHOT_WAYS[w];
    const bool checked = way[WAY_ALL] == 0 || way[WAY_DICE] > 1;
    if (column == WAY_ALL) {
      c[w] = way[WAY_ALL] == 0 ? 0xFFFFFFFFu : 0;
    } else if (column == WAY_PIPS) {
      c[w] = static_cast<uint32_t>(way[WAY_PIPS]);
    } else {
      c[w] = checked && way[column] != 0 ? static_cast<uint32_t>(way[column]) : 32;
    }
  }
  return c;
}
alignas(32) constexpr std::array<uint32_t, WAY_LANES> LANE_OFF1 = way_column(WAY_OFF1);
alignas(32) constexpr std::array<uint32_t, WAY_LANES> LANE_OFF2 = way_column(WAY_OFF2);
alignas(32) constexpr std::array<uint32_t, WAY_LANES> LANE_OFF3 = way_column(WAY_OFF3);
alignas(32) constexpr std::array<uint32_t, WAY_LANES> LANE_EITHER = way_column(WAY_ALL);
alignas(32) constexpr std::array<uint32_t, WAY_LANES> LANE_PIPS = way_column(WAY_PIPS);

// ROLL_SHOT_WAYS by place, one lane per roll (padded to 32): way 39, which
// never hits, stands for a missing fourth way and for the padding; and the
// weight of each roll (0 for the padding).
constexpr int ROLL_LANES = 32;
constexpr auto roll_way_lanes() {
  std::array<std::array<uint32_t, ROLL_LANES>, 4> t{};
  for (int place = 0; place < 4; ++place) {
    for (int r = 0; r < ROLL_LANES; ++r) {
      const int w = r < 21 ? ROLL_SHOT_WAYS[r][place] : -1;
      t[place][r] = w < 0 ? 39 : static_cast<uint32_t>(w);
    }
  }
  return t;
}
alignas(64) constexpr std::array<std::array<uint32_t, ROLL_LANES>, 4> ROLL_WAY_LANES = roll_way_lanes();
alignas(64) constexpr std::array<uint32_t, ROLL_LANES> ROLL_WEIGHT_LANES = [] {
  std::array<uint32_t, ROLL_LANES> t{};
  for (int r = 0; r < 21; ++r) t[r] = ROLL_SHOT_WAYS[r][3] >= 0 ? 1 : 2;
  return t;
}();

}  // namespace

int detail::compute_piploss(const SideView& v) {
  const int32_t bar = v.b[25];
  const uint32_t made = v.m.opp_made;
  // Blots that count: all, or those on points 3..24 when the player holds
  // two or fewer of his home points.
  const int nb = std::popcount(v.m.player & bits(1, 6));
  const uint32_t blots = v.m.opp_blot & bits(nb <= 2 ? 3 : 1, 24);
  if (blots == 0) return 0;
  // Hitters by point (25 the bar), without home points holding exactly two.
  const uint64_t hitter_points = (v.m.player & ~(v.m.two & bits(1, 6))) | (static_cast<uint64_t>(bar > 0) << 25);

  // Per way, the blots it hits: those with a hitter the way's pips behind
  // them, reached through points the way may use (an all-required way with
  // several dice needs every listed point free of an opposing point, an
  // either-way one of its two).
  alignas(32) uint32_t hit[WAY_LANES];
#if defined(__AVX2__)
  // Eight ways at a time, one per 32-bit lane (a shift by 32 gives 0).
  const __m256i made8 = _mm256_set1_epi32(static_cast<int>(made));
  const __m256i blots8 = _mm256_set1_epi32(static_cast<int>(blots));
  const __m256i hitters8 = _mm256_set1_epi32(static_cast<int>(hitter_points));
  __m256i any8 = _mm256_setzero_si256();
  for (int g = 0; g < WAY_LANES; g += 8) {
    auto lanes8 = [g](const std::array<uint32_t, WAY_LANES>& t) {
      return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.data() + g));
    };
    const __m256i at1 = _mm256_srlv_epi32(made8, lanes8(LANE_OFF1));
    const __m256i at2 = _mm256_srlv_epi32(made8, lanes8(LANE_OFF2));
    const __m256i at3 = _mm256_srlv_epi32(made8, lanes8(LANE_OFF3));
    const __m256i either = _mm256_and_si256(at1, at2);
    const __m256i every = _mm256_or_si256(_mm256_or_si256(at1, at2), at3);
    const __m256i blocked = _mm256_blendv_epi8(every, either, lanes8(LANE_EITHER));
    const __m256i behind = _mm256_srlv_epi32(hitters8, lanes8(LANE_PIPS));
    const __m256i hits = _mm256_and_si256(_mm256_andnot_si256(blocked, blots8), behind);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hit + g), hits);
    any8 = _mm256_or_si256(any8, hits);
  }
  if (_mm256_testz_si256(any8, any8)) return 0;
#else
  uint32_t any = 0;
  for (int w = 0; w < 39; ++w) {
    const uint32_t at1 = LANE_OFF1[w] < 32 ? made >> LANE_OFF1[w] : 0;
    const uint32_t at2 = LANE_OFF2[w] < 32 ? made >> LANE_OFF2[w] : 0;
    const uint32_t at3 = LANE_OFF3[w] < 32 ? made >> LANE_OFF3[w] : 0;
    const uint32_t blocked = LANE_EITHER[w] != 0 ? at1 & at2 : at1 | at2 | at3;
    hit[w] = blots & ~blocked & static_cast<uint32_t>(hitter_points >> SHOT_WAYS[w][WAY_PIPS]);
    any |= hit[w];
  }
  if (any == 0) return 0;
#endif

  // A hit costs the blot its Board point; a roll loses the most of its ways.
  int64_t total = 0;
  if (bar <= 0) {
#if defined(__AVX512F__) && defined(__AVX512CD__)
    // The rolls in the lanes of two registers: each of a roll's ways picked
    // from the 40 hit masks (entries 32..39 from a third register), or-ed,
    // and the highest bit of each lane counted by the roll's weight.
    const __m512i h0 = _mm512_loadu_si512(hit);
    const __m512i h1 = _mm512_loadu_si512(hit + 16);
    const __m512i h2 = _mm512_maskz_loadu_epi32(0x00FF, hit + 32);
    __m512i sum = _mm512_setzero_si512();
    for (int half = 0; half < 2; ++half) {
      __m512i hits = _mm512_setzero_si512();
      for (int place = 0; place < 4; ++place) {
        const __m512i w = _mm512_load_si512(ROLL_WAY_LANES[place].data() + 16 * half);
        const __m512i low = _mm512_permutex2var_epi32(h0, w, h1);
        // Full-mask forms: the plain ones trip a false uninitialised-value warning in GCC 12.
        const __m512i high = _mm512_maskz_permutexvar_epi32(0xFFFF, w, h2);
        hits = _mm512_or_si512(hits, _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(w, _mm512_set1_epi32(32)), low, high));
      }
      const __m512i top = _mm512_sub_epi32(_mm512_set1_epi32(31),
                                           _mm512_lzcnt_epi32(_mm512_or_si512(hits, _mm512_set1_epi32(1))));
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(top, _mm512_load_si512(ROLL_WEIGHT_LANES.data() + 16 * half)));
    }
    const __m256i folded = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xF, sum, 0),
                                            _mm512_maskz_extracti64x4_epi64(0xF, sum, 1));
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), folded);
    for (const int32_t v : lanes) total += v;
#else
#pragma GCC unroll 21
    for (int r = 0; r < 21; ++r) {
      const int* ways = ROLL_SHOT_WAYS[r];
      const bool dbl = is_double_row(r);
      const uint32_t hits = hit[ways[0]] | hit[ways[1]] | hit[ways[2]] | (dbl ? hit[ways[3]] : 0u);
      total += static_cast<int64_t>(dbl ? 1 : 2) * highest(hits);
    }
#endif
    return clamp32(total);
  }

  // With checkers on the bar: per way, the best blot a checker on the board
  // hits, and whether the bar checker hits (the blot on 25 - pips).
  auto pips = [](int w) { return SHOT_WAYS[w][WAY_PIPS]; };
  int board_best[39];
  bool bar_hits[39];
#pragma GCC unroll 39
  for (int w = 0; w < 39; ++w) {
    const uint32_t from_bar = 1u << (25 - pips(w));
    board_best[w] = highest(hit[w] & ~from_bar);
    bar_hits[w] = (hit[w] & from_bar) != 0;
  }
  // The bar checker enters with `p` pips on point 25 - p.
  auto enters = [made](int p) { return !((made >> (25 - p)) & 1); };

#pragma GCC unroll 21
  for (int r = 0; r < 21; ++r) {
    const int* ways = ROLL_SHOT_WAYS[r];
    const bool dbl = is_double_row(r);
    const int nways = dbl ? 4 : 3;
    // The one-die ways are the first one of a double, the first two otherwise.
    const int one_die_ways = dbl ? 1 : 2;
    int loss = 0;
    if (bar == 1) {
      // The bar checker hits with any way. Another checker hits only with a
      // single die, once per roll, and only if the bar checker enters with the
      // other of the roll's first two ways.
      for (int place = 0; place < nways; ++place) {
        if (bar_hits[ways[place]]) loss = std::max(loss, 25 - pips(ways[place]));
      }
      for (int place = 0; place < one_die_ways; ++place) {
        const int w = ways[place];
        if (board_best[w] > 0 && enters(pips(ways[place == 0 ? 1 : 0]))) {
          loss = std::max(loss, board_best[w]);
          break;
        }
      }
    } else {
      // Two or more on the bar: only bar checkers hit, with a single die.
      for (int place = 0; place < one_die_ways; ++place) {
        if (bar_hits[ways[place]]) loss = std::max(loss, 25 - pips(ways[place]));
      }
    }
    total += static_cast<int64_t>(dbl ? 1 : 2) * loss;
  }
  return clamp32(total);
}

int hitting_shots(const Board& b) { return detail::hitting_shots(SideView(b)); }
int double_hitting_shots(const Board& b) { return detail::double_hitting_shots(SideView(b)); }
int compute_piploss(const Board& b) { return detail::compute_piploss(SideView(b)); }

TAVRIN_ISA_END
}  // namespace tavrin

#include "engine/board/features.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/board/escapes.h"
#include "engine/board/side_view.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

using detail::bits;
using detail::clamp32;
using detail::highest;
using detail::player_count;
using detail::opponent_order;
using detail::POINT_BITS;
using detail::SideView;

namespace {

constexpr float C36 = 1.0f / 36.0f;

// Fewest escaping rolls over the windows of the player's twelve points
// s + 1 .. s + 12, for s = first .. 9.
int fewest_escapes(const EscapeTables& tables, uint32_t made, int first) {
  const auto& table = tables.escape;
  int fewest = 36;
  for (int s = first; s <= 9; ++s) fewest = std::min(fewest, table[(made >> (s + 1)) & 0xFFF]);
  return fewest;
}

}  // namespace

std::pair<float, float> detail::prob_no_enter_from_bar(const SideView& v) {
  const int k1 = std::popcount(v.m.opp_made & bits(19, 24));
  const int k2 = std::popcount(v.m.made & bits(1, 6));
  return {static_cast<float>(k1 * k1) * C36, static_cast<float>(k2 * k2) * C36};
}

int detail::forward_anchor_point(const SideView& v) {
  const uint32_t anchors = v.m.made & bits(13, 24);
  return anchors == 0 ? 0 : 25 - std::countr_zero(anchors);
}

std::pair<int32_t, int32_t> forward_anchor_points(const Board& b) {
  const SideView v(b);
  return {detail::forward_anchor_point(v), highest(v.m.opp_made & bits(1, 12))};
}

namespace {

// Distinct non-doubles x < y (dice 1..6) per sum s, as two bit planes: sums
// with an odd number of them (1 or 3) and sums with two or three.
constexpr uint32_t SUMS_ODD = (1u << 3) | (1u << 4) | (1u << 7) | (1u << 10) | (1u << 11);
constexpr uint32_t SUMS_TWO = (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9);

// Sums (bits) of distinct dice x < y as two bit planes, as above: sums with an
// odd number of such pairs and sums with two or three.
struct SumPlanes {
  uint32_t odd;
  uint32_t two;
};

// By a six-bit mask of die values (bit d - 1): the sums of the pairs x < y
// whose dice are both in the mask.
constexpr std::array<SumPlanes, 64> BLOCKED_PAIR_SUMS = [] {
  std::array<SumPlanes, 64> t{};
  for (int m = 0; m < 64; ++m) {
    int pairs[13] = {};
    for (int x = 1; x <= 6; ++x) {
      for (int y = x + 1; y <= 6; ++y) {
        if ((m >> (x - 1)) & (m >> (y - 1)) & 1) ++pairs[x + y];
      }
    }
    for (int sum = 3; sum <= 11; ++sum) {
      if (pairs[sum] & 1) t[m].odd |= 1u << sum;
      if (pairs[sum] >= 2) t[m].two |= 1u << sum;
    }
  }
  return t;
}();
static_assert(BLOCKED_PAIR_SUMS[63].odd == SUMS_ODD && BLOCKED_PAIR_SUMS[63].two == SUMS_TWO);

// ESCAPE_DOUBLE[lo][x]: the distances a double x-x must find open, step by
// step, until a landing at least `lo` pips away after two or more steps; bit
// 13 (never open) when four steps fall short.
constexpr std::array<std::array<uint32_t, 7>, 13> ESCAPE_DOUBLE = [] {
  std::array<std::array<uint32_t, 7>, 13> t{};
  for (int lo = 0; lo <= 12; ++lo) {
    for (int x = 1; x <= 6; ++x) {
      uint32_t need = 1u << 13;
      uint32_t steps = 0;
      for (int k = 1; k <= 4; ++k) {
        steps |= 1u << (k * x);
        if (k >= 2 && k * x >= lo) {
          need = steps;
          break;
        }
      }
      t[lo][x] = need;
    }
  }
  return t;
}();

}  // namespace

// With a the rearmost checker and bit t of `open` the point a - t (t = 1..12),
// a roll escapes to point 15 or lower when it moves at least lo = a - 15 pips:
// a non-double x-y needs a - x - y open and one of a - x, a - y; a double walks
// its steps and must find each open.
int detail::back_escapes(const SideView& v) {
  const int a = highest(v.m.player & bits(19, 24));
  if (a == 0) return 36;
  const uint32_t open = (opponent_order(POINT_BITS & ~v.m.opp_made) >> (24 - a)) & bits(1, 12);
  const int lo = a - 15;
  const uint32_t landings = open & bits(lo, 11);
  int pairs = std::popcount(landings & SUMS_ODD) + 2 * std::popcount(landings & SUMS_TWO);
  // Take back the pairs whose two dice are both blocked.
  const SumPlanes& both_blocked = BLOCKED_PAIR_SUMS[(~open >> 1) & 0x3F];
  pairs -= std::popcount(landings & both_blocked.odd) + 2 * std::popcount(landings & both_blocked.two);
  int doubles = 0;
  for (int x = 1; x <= 6; ++x) doubles += (open & ESCAPE_DOUBLE[lo][x]) == ESCAPE_DOUBLE[lo][x];
  return 2 * pairs + doubles;
}

int max_point(const Board& b) { return highest(detail::point_masks(b).player); }

int max_anchor_point(const Board& b) { return highest(detail::point_masks(b).made); }

int highest_opponent_point(const Board& b) { return highest(detail::point_masks(b).opponent); }

int detail::break_contact(const SideView& v) {
  const int a = v.hop;
  if (a == 0) return 0;
  // Sum over q > a of (q - a) x count.
  int64_t pips = v.pips(a, 24) - a * v.count(a, 24);
  if (v.b[25] > 0) pips += static_cast<int64_t>(25 - a) * v.b[25];
  return clamp32(pips);
}

int detail::free_pip(const SideView& v) {
  const int a = v.hop;
  return a < 2 ? 0 : clamp32(v.pips(0, a - 1));
}

int detail::timing(const SideView& v) {
  const Board& b = v.b;
  const int d = std::max(v.hop, 12);
  int64_t free = b[25];
  int64_t pips = 24 * static_cast<int64_t>(b[25]);
  // Behind the opponent's rearmost checker (points above d) only the spares
  // of each point count: one of 1 or 3 checkers, c - 2 of c >= 4.
  for (uint32_t behind = v.m.player & bits(d + 1, 24); behind != 0; behind &= behind - 1) {
    const int q = std::countr_zero(behind);
    const int64_t c = b[q];
    const int64_t spare = c >= 4 ? c - 2 : (c & 1);
    free += spare;
    pips += spare * (q - 1);
  }
  // Every checker on d .. 7 is free: q - 1 pips each.
  free += v.count(6, d);
  pips += v.pips(6, d) - v.count(6, d);
  // Home points 6..2 first take the checkers they need to be made: spares add
  // to the free checkers, and a point short of k = 2 - c checkers takes them
  // when there are that many free.
#pragma GCC unroll 5
  for (int q = 6; q >= 2; --q) {
    const int64_t w = q - 1;
    const int64_t spare = player_count(b[q]) - 2;
    const int64_t moved = spare > 0 ? spare : (free >= -spare ? spare : 0);
    free += moved;
    pips += moved * w;
  }
  return clamp32(std::max<int64_t>(pips, 0));
}

float detail::backbone(const SideView& v) {
  // Made points from 24 down to 2; each one below another adds the weight of
  // its gap times the count of the point above it.
  uint32_t made = v.m.made & bits(2, 24);
  int prev = 0;
  int64_t s = 0;
  int64_t tot = 0;
  while (made != 0) {
    const int q = highest(made);
    made &= ~(1u << q);
    if (prev != 0) {
      const int gap = prev - q;
      const int weight = gap < 7 ? 11 : (gap < 12 ? 13 - gap : 0);
      s += static_cast<int64_t>(weight) * v.b[prev];
      tot += v.b[prev];
    }
    prev = q;
  }
  if (tot <= 0) return 0.0f;
  return 1.0f - static_cast<float>(s) / static_cast<float>(11 * tot);
}

std::pair<float, float> detail::back_games(const SideView& v) {
  const int anchors = std::popcount(v.m.made & bits(19, 24));
  const int64_t back = v.b[25] + v.count(18, 24);
  return {anchors >= 2 ? static_cast<float>(back - 3) * 0.25f : 0.0f,
          anchors == 1 ? static_cast<float>(back) * 0.125f : 0.0f};
}

float backg(const Board& b) { return detail::back_games(SideView(b)).first; }

float backg1(const Board& b) { return detail::back_games(SideView(b)).second; }

float detail::containment(const SideView& v) {
  const int x = fewest_escapes(v.escapes, v.m.made, 1);
  return std::fma(static_cast<float>(x), -C36, 1.0f);
}

float detail::acontainment(const SideView& v) {
  if (v.hop >= 10) return 0.0f;
  const int f = fewest_escapes(v.escapes, v.m.made, std::max(v.hop, 1));
  const float product = static_cast<float>(f) * C36;
  return 1.0f - product;
}

int detail::mobility(const SideView& v) {
  const auto& table = v.escapes.escape;
  // Bit k: the opponent has made its own point k + 1 (Board point 24 - k).
  const uint32_t opp_made = opponent_order(v.m.opp_made);
  // The points p = 7..24 holding the player's checkers, and the bar as 25.
  uint32_t outside = v.m.player & bits(7, 24);
  if (v.b[25] > 0) outside |= 1u << 25;
  int64_t sum = 0;
  for (; outside != 0; outside &= outside - 1) {
    const int p = std::countr_zero(outside);
    const int64_t n = p == 25 ? v.b[25] : v.b[p];
    // The point at distance i + 1 in front of p is the opponent's index 25 - p + i.
    const int span = std::min(p - 1, 12);
    const uint32_t mask = (opp_made >> (25 - p)) & ((1u << span) - 1);
    sum += n * (p - 6) * table[mask];
  }
  return clamp32(sum);
}

void opponent_point_counts(const Board& b, int32_t out[25]) {
  for (int k = 0; k < 24; ++k) {
    const int32_t v = b[24 - k];
    // INT32_MIN has no positive negation; any count of two or more reads the same.
    out[k] = v >= 0 ? 0 : (v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v);
  }
  out[24] = b[0];
}

namespace {

// ceil(a / b) for a >= 0, b > 0; in 32 bits when both fit, which is faster.
int64_t ceil_div(int64_t a, int64_t b) {
  if (((a | b) >> 31) == 0) {
    const auto a32 = static_cast<uint32_t>(a);
    const auto b32 = static_cast<uint32_t>(b);
    return (a32 + b32 - 1) / b32;
  }
  return (a + b - 1) / b;
}

}  // namespace

// Positions k = 0..23 are points 1..24 and k = 24 the bar: t is the ceiling
// of the mean position, and the result the ceiling of the mean squared
// distance of the checkers behind it. With p = k + 1 and u = t + 1 that is a
// sum over points u + 1 .. 24 and the bar of (p - u)^2 x count.
int detail::moment2(const SideView& v) {
  const int64_t bar = player_count(v.b[25]);
  const int64_t o = v.count(0, 24) + bar;
  int64_t t = 0;
  if (o > 0) {
    t = ceil_div(v.pips(0, 24) - v.count(0, 24) + 24 * bar, o);
    if (t > 23) return 0;
  }
  const int u = static_cast<int>(t) + 1;
  const int64_t r = v.count(u, 24) + bar;
  if (r < 1) return 0;
  int64_t s = int64_t{25 - u} * (25 - u) * bar;
  for (uint32_t behind = v.m.player & bits(u + 1, 24); behind != 0; behind &= behind - 1) {
    const int p = std::countr_zero(behind);
    s += int64_t{p - u} * (p - u) * v.b[p];
  }
  return clamp32(ceil_div(s, r));
}

int detail::back_rescue_escapes(const SideView& v) {
  const int a = v.hop;
  if (a == 0) return 36;
  const int span = std::min(24 - a, 12);
  return v.escapes.escape1[(v.m.made >> (a + 1)) & bits(0, span - 1)];
}

std::pair<float, float> prob_no_enter_from_bar(const Board& b) { return detail::prob_no_enter_from_bar(SideView(b)); }
int back_escapes(const Board& b) { return detail::back_escapes(SideView(b)); }
int break_contact(const Board& b) { return detail::break_contact(SideView(b)); }
int free_pip(const Board& b) { return detail::free_pip(SideView(b)); }
int timing(const Board& b) { return detail::timing(SideView(b)); }
float backbone(const Board& b) { return detail::backbone(SideView(b)); }
float containment(const Board& b) { return detail::containment(SideView(b)); }
float acontainment(const Board& b) { return detail::acontainment(SideView(b)); }
int mobility(const Board& b) { return detail::mobility(SideView(b)); }
int moment2(const Board& b) { return detail::moment2(SideView(b)); }
int back_rescue_escapes(const Board& b) { return detail::back_rescue_escapes(SideView(b)); }

TAVRIN_ISA_END
}  // namespace tavrin

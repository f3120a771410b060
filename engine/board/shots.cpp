#include "engine/board/shots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>

#include "engine/board/side_view.h"

namespace tavrin {

using detail::SideView;
using detail::clamp32;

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

// The player can pass or land on a point with at most one opposing checker.
bool open(const Board& b, int p) { return b[p] >= -1; }
bool blot(const Board& b, int p) { return b[p] == -1; }

// The rolls that hit a blot on point i from point i + d.
RollSet hits_from(const Board& b, int i, int d) {
  RollSet rolls = d <= 6 ? ROLLS_WITH_DIE[d] : 0;
  for (int x = 1; x <= 5; ++x) {
    const int y = d - x;
    if (y > x && y <= 6 && (open(b, i + x) || open(b, i + y))) rolls |= roll_bits(x, y);
  }
  for (int x = 1; x <= 6; ++x) {
    const int k = d / x;
    if (d % x != 0 || k < 2 || k > 4) continue;
    bool path = true;
    for (int m = 1; m < k && path; ++m) path = open(b, i + m * x);
    if (path) rolls |= roll_bits(x, x);
  }
  return rolls;
}

}  // namespace

int hitting_shots(const Board& b) {
  RollSet rolls = 0;
  for (int i = 1; i <= 24; ++i) {
    if (!blot(b, i)) continue;
    for (int j = i + 1; j <= 24; ++j) {
      if (b[j] > 0) rolls |= hits_from(b, i, j - i);
    }
  }
  return weight(rolls);
}

namespace {

// Distances k = 1 .. 25 - p from a blot on p to the player's checkers (point
// 25 is the player's bar).
struct Hitters {
  int n = 0;
  int8_t d[25];
};

Hitters hitter_distances(const Board& b, int p) {
  Hitters h;
  for (int k = 1; k <= 25 - p; ++k) {
    if (b[p + k] > 0) h.d[h.n++] = static_cast<int8_t>(k);
  }
  return h;
}

// The points from + e, from + 2e, ... short of from + c are open (or beyond
// point 24).
bool steps_open(const Board& b, int from, int e, int c) {
  for (int q = from + e; q < from + c; q += e) {
    if (q <= 24 && !open(b, q)) return false;
  }
  return true;
}

}  // namespace

int double_hitting_shots(const Board& b) {
  int blots[24];
  Hitters hitters[24];
  int nblots = 0;
  for (int p = 1; p <= 24; ++p) {
    if (blot(b, p)) {
      hitters[nblots] = hitter_distances(b, p);
      blots[nblots++] = p;
    }
  }
  RollSet rolls = 0;

  // Two blots, one hit each.
  for (int x = 0; x < nblots; ++x) {
    for (int y = x + 1; y < nblots; ++y) {
      const int A = blots[x];
      const int B = blots[y];
      for (int ci = 0; ci < hitters[x].n; ++ci) {
        const int c = hitters[x].d[ci];
        for (int di = 0; di < hitters[y].n; ++di) {
          const int d = hitters[y].d[di];
          if (c <= 6 && d <= 6 && !(A + c == B + d && b[A + c] <= 1)) rolls |= roll_bits(c, d);
          const int e = std::gcd(c, d);
          if (e <= 6 && c / e + d / e <= 4 && steps_open(b, A, e, c) && steps_open(b, B, e, d)) {
            rolls |= roll_bits(e, e);
          }
        }
      }
    }
  }

  // One checker hits and goes on to a second blot.
  for (int x = 0; x < nblots; ++x) {
    const int c = blots[x];
    for (int di = 0; di < hitters[x].n; ++di) {
      const int d = hitters[x].d[di];
      if (d > 6) continue;
      for (int k = 1; k <= 6 && c - k >= 1; ++k) {
        if (blot(b, c - k)) rolls |= roll_bits(d, k);
      }
      if (c - d >= 1 && open(b, c - d) && c - 2 * d >= 1 &&
          (blot(b, c - 2 * d) || (open(b, c - 2 * d) && c - 3 * d >= 1 && blot(b, c - 3 * d)))) {
        rolls |= roll_bits(d, d);
      }
    }
  }

  // One checker reaches a blot in several steps of a double, hitting another
  // blot on the way.
  for (int x = 0; x < nblots; ++x) {
    const int f = blots[x];
    for (int die = 1; die <= 6; ++die) {
      bool passes_blot = false;
      for (int k = 2; k <= 4; ++k) {
        const int mid = f + (k - 1) * die;
        if (mid > 24 || !open(b, mid)) break;
        passes_blot = passes_blot || blot(b, mid);
        const int from = f + k * die;
        if (from <= 24 && b[from] > 0 && passes_blot) rolls |= roll_bits(die, die);
      }
    }
  }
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
    {13, 14, 15, 16, 17},// 6
    {18, 19, 20, -1},    // 7
    {21, 22, 23, 24, -1},// 8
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

// Whether a way from the blot at op index i is blocked by the opponent's own
// points on the intermediate offsets.
bool way_blocked(const int32_t* op, int i, const int* way) {
  if (way[WAY_ALL] == 0) return op[i - way[WAY_OFF1]] >= 2 && op[i - way[WAY_OFF2]] >= 2;
  if (way[WAY_DICE] == 1) return false;
  for (int o = WAY_OFF1; o <= WAY_OFF3; ++o) {
    if (way[o] != 0 && op[i - way[o]] >= 2) return true;
  }
  return false;
}

}  // namespace

int detail::compute_piploss(const SideView& v) {
  const int32_t* me = v.me;
  const int32_t* op = v.op;
  int nb = 0;
  for (int j = 0; j < 6; ++j) nb += me[j] > 0;

  // Hitter positions (bit j: the player's point j + 1, 24 the bar) per way.
  uint32_t hitters[39] = {};
  bool any = false;
  for (int i = nb <= 2 ? 21 : 23; i >= 0; --i) {
    if (op[i] != 1) continue;
    for (int j = 24 - i; j <= 24; ++j) {
      if (me[j] <= 0 || (j < 6 && me[j] == 2)) continue;
      const int* ways = SHOT_COMBINATIONS[j + i - 23 - 1];
      for (int w = 0; w < 5 && ways[w] >= 0; ++w) {
        if (way_blocked(op, i, SHOT_WAYS[ways[w]])) continue;
        hitters[ways[w]] |= 1u << j;
        any = true;
      }
    }
  }
  if (!any) return 0;

  const int32_t bar = me[24];
  constexpr uint32_t BAR_BIT = 1u << 24;
  int64_t total = 0;
  for (int r = 0; r < 21; ++r) {
    const int* ways = ROLL_SHOT_WAYS[r];
    const int nways = is_double_row(r) ? 4 : 3;
    int loss = 0;
    bool hit_by_other = false;
    for (int place = 0; place < nways; ++place) {
      const uint32_t set = hitters[ways[place]];
      if (set == 0) continue;
      const int* way = SHOT_WAYS[ways[place]];
      const int pips = way[WAY_PIPS];
      const bool one_die = way[WAY_DICE] == 1;
      if (bar <= 0) {
        // Highest hitter among positions 23 .. 1 (one die) or 23 .. 0.
        const uint32_t usable = set & (BAR_BIT - 1) & (one_die ? ~1u : ~0u);
        if (usable != 0) loss = std::max(loss, static_cast<int>(std::bit_width(usable)) - 1 - pips + 1);
      } else if (bar == 1) {
        if (!one_die) {
          if (set & BAR_BIT) loss = std::max(loss, 25 - pips);
          continue;
        }
        // Another checker may hit only if the bar checker enters with the
        // other of the roll's first two ways.
        const int enter_pips = SHOT_WAYS[ways[place == 0 ? 1 : 0]][WAY_PIPS];
        for (int k = 24; k >= 1; --k) {
          if (!((set >> k) & 1)) continue;
          if (k == 24) {
            loss = std::max(loss, 24 - pips + 1);
            continue;
          }
          if (hit_by_other || op[enter_pips - 1] >= 2) break;
          loss = std::max(loss, k - pips + 1);
          hit_by_other = true;
        }
      } else if (place < 2 && one_die && (set & BAR_BIT)) {
        loss = std::max(loss, 25 - pips);
      }
    }
    total += static_cast<int64_t>(is_double_row(r) ? 1 : 2) * loss;
  }
  return clamp32(total);
}

int compute_piploss(const Board& b) { return detail::compute_piploss(SideView(b)); }

}  // namespace tavrin

#include "engine/board/features.h"

#include <algorithm>
#include <cmath>

#include "engine/board/escapes.h"
#include "engine/board/side_view.h"

namespace tavrin {

using detail::clamp32;
using detail::SideView;

namespace {

constexpr float C36 = 1.0f / 36.0f;

// An opposing blot does not stop the player's checkers.
bool open_for_player(const Board& b, int p) { return b[p] >= -1; }

// Bit p - 1 set for every point p the player has made.
uint32_t player_made_bits(const Board& b) {
  uint32_t bits = 0;
  for (int p = 1; p <= 24; ++p) bits |= static_cast<uint32_t>(b[p] >= 2) << (p - 1);
  return bits;
}

// Fewest escaping rolls over the windows of twelve points s + 1 .. s + 12 for
// s = first .. 9.
int fewest_escapes(const Board& b, int first) {
  const auto& table = escape_tables().escape;
  const uint32_t made = player_made_bits(b);
  int fewest = 36;
  for (int s = first; s <= 9; ++s) fewest = std::min(fewest, table[(made >> s) & 0xFFF]);
  return fewest;
}

}  // namespace

std::pair<float, float> prob_no_enter_from_bar(const Board& b) {
  int k1 = 0;
  int k2 = 0;
  for (int p = 19; p <= 24; ++p) k1 += b[p] <= -2;
  for (int p = 1; p <= 6; ++p) k2 += b[p] >= 2;
  return {static_cast<float>(k1 * k1) * C36, static_cast<float>(k2 * k2) * C36};
}

std::pair<int32_t, int32_t> forward_anchor_points(const Board& b) {
  int32_t mine = 0;
  for (int p = 13; p <= 24; ++p) {
    if (b[p] >= 2) {
      mine = 25 - p;
      break;
    }
  }
  int32_t theirs = 0;
  for (int p = 12; p >= 1; --p) {
    if (b[p] <= -2) {
      theirs = p;
      break;
    }
  }
  return {mine, theirs};
}

int back_escapes(const Board& b) {
  int a = 0;
  for (int p = 24; p >= 19 && a == 0; --p) {
    if (b[p] > 0) a = p;
  }
  if (a == 0) return 36;
  int count = 0;
  for (int x = 1; x <= 6; ++x) {
    for (int y = x + 1; y <= 6; ++y) {
      const int land = a - x - y;
      if (land <= 15 && open_for_player(b, land) && (open_for_player(b, a - x) || open_for_player(b, a - y))) {
        count += 2;
      }
    }
  }
  // A double walks point by point and stops at the first blocked one; the first
  // landing at 15 or lower after two or more steps escapes. The walk never goes
  // below point 7, since a >= 19.
  for (int x = 1; x <= 6; ++x) {
    for (int k = 1; k <= 4; ++k) {
      const int p = a - k * x;
      if (!open_for_player(b, p)) break;
      if (k >= 2 && p <= 15) {
        ++count;
        break;
      }
    }
  }
  return count;
}

int max_point(const Board& b) {
  for (int p = 24; p >= 1; --p) {
    if (b[p] > 0) return p;
  }
  return 0;
}

int max_anchor_point(const Board& b) {
  for (int p = 24; p >= 1; --p) {
    if (b[p] >= 2) return p;
  }
  return 0;
}

int highest_opponent_point(const Board& b) {
  for (int p = 24; p >= 1; --p) {
    if (b[p] < 0) return p;
  }
  return 0;
}

int detail::break_contact(const SideView& v) {
  const int a = v.hop;
  if (a == 0) return 0;
  int64_t pips = 0;
  for (int q = a + 1; q <= 24; ++q) pips += static_cast<int64_t>(q - a) * v.me[q - 1];
  if (v.b[25] > 0) pips += static_cast<int64_t>(25 - a) * v.b[25];
  return clamp32(pips);
}

int detail::free_pip(const SideView& v) {
  const int a = v.hop;
  if (a < 2) return 0;
  int64_t pips = 0;
  for (int q = 1; q < a; ++q) pips += static_cast<int64_t>(q) * v.me[q - 1];
  return clamp32(pips);
}

int detail::timing(const SideView& v) {
  const int d = std::max(v.hop, 12);
  int64_t free = v.b[25];
  int64_t pips = 24 * static_cast<int64_t>(v.b[25]);
  // Behind the opponent's rearmost checker only the spares of each point count.
  for (int q = 24; q > d; --q) {
    const int64_t c = v.me[q - 1];
    const int64_t spare = (c == 1 || c == 3) ? 1 : (c >= 4 ? c - 2 : 0);
    free += spare;
    pips += spare * (q - 1);
  }
  for (int q = d; q >= 7; --q) {
    free += v.me[q - 1];
    pips += static_cast<int64_t>(v.me[q - 1]) * (q - 1);
  }
  // Home points 6..2 first take the checkers they need to be made.
  for (int q = 6; q >= 2; --q) {
    const int64_t w = q - 1;
    const int64_t c = v.me[q - 1];
    if (c > 2) {
      pips += (c - 2) * w;
      free += c - 2;
    } else if (c < 2) {
      const int64_t k = 2 - c;
      if (free >= k) {
        free -= k;
        pips -= k * w;
      }
    }
  }
  return clamp32(std::max<int64_t>(pips, 0));
}

float backbone(const Board& b) {
  int prev = 0;
  int64_t s = 0;
  int64_t tot = 0;
  for (int q = 24; q >= 2; --q) {
    if (b[q] < 2) continue;
    if (prev != 0) {
      const int gap = prev - q;
      const int weight = gap < 7 ? 11 : (gap < 12 ? 13 - gap : 0);
      s += static_cast<int64_t>(weight) * b[prev];
      tot += b[prev];
    }
    prev = q;
  }
  if (tot <= 0) return 0.0f;
  return 1.0f - static_cast<float>(s) / static_cast<float>(11 * tot);
}

namespace {

struct BackAnchors {
  int anchors;  // the player's points 19..24 holding two or more
  int64_t back;  // entry 25 plus the player's checkers on 19..24
};

BackAnchors back_anchors(const Board& b) {
  BackAnchors r{0, b[25]};
  for (int p = 19; p <= 24; ++p) {
    r.anchors += b[p] >= 2;
    r.back += detail::player_count(b[p]);
  }
  return r;
}

}  // namespace

float backg(const Board& b) {
  const BackAnchors r = back_anchors(b);
  return r.anchors >= 2 ? static_cast<float>(r.back - 3) * 0.25f : 0.0f;
}

float backg1(const Board& b) {
  const BackAnchors r = back_anchors(b);
  return r.anchors == 1 ? static_cast<float>(r.back) * 0.125f : 0.0f;
}

float containment(const Board& b) {
  const int x = fewest_escapes(b, 1);
  return std::fma(static_cast<float>(x), -C36, 1.0f);
}

float detail::acontainment(const SideView& v) {
  if (v.hop >= 10) return 0.0f;
  const int f = fewest_escapes(v.b, std::max(v.hop, 1));
  const float product = static_cast<float>(f) * C36;
  return 1.0f - product;
}

int detail::mobility(const SideView& v) {
  const auto& table = escape_tables().escape;
  // Bit k set when the opponent has made its own point k + 1 (op[k] >= 2).
  uint32_t opp_made = 0;
  for (int k = 0; k < 24; ++k) opp_made |= static_cast<uint32_t>(v.op[k] >= 2) << k;
  int64_t sum = 0;
  for (int p = 7; p <= 25; ++p) {
    const int32_t n = p == 25 ? v.b[25] : v.me[p - 1];
    if (n <= 0) continue;
    // The point at distance i + 1 in front of p is op[25 - p + i].
    const int span = std::min(p - 1, 12);
    const uint32_t mask = (opp_made >> (25 - p)) & ((1u << span) - 1);
    sum += static_cast<int64_t>(n) * (p - 6) * table[mask];
  }
  return clamp32(sum);
}

void opponent_point_counts(const Board& b, int32_t out[25]) {
  for (int k = 0; k < 24; ++k) out[k] = detail::opponent_count(b[24 - k]);
  out[24] = b[0];
}

int moment2(const Board& b) {
  int64_t n[25];
  for (int k = 0; k < 24; ++k) n[k] = detail::player_count(b[k + 1]);
  n[24] = detail::player_count(b[25]);
  int64_t o = 0;
  int64_t weighted = 0;
  for (int k = 0; k < 25; ++k) {
    o += n[k];
    weighted += k * n[k];
  }
  int64_t t = 0;
  if (o > 0) {
    t = (weighted + o - 1) / o;
    if (t > 23) return 0;
  }
  int64_t s = 0;
  int64_t r = 0;
  for (int64_t k = t + 1; k <= 24; ++k) {
    s += (k - t) * (k - t) * n[k];
    r += n[k];
  }
  return r >= 1 ? clamp32((s + r - 1) / r) : 0;
}

int detail::back_rescue_escapes(const SideView& v) {
  const int a = v.hop;
  if (a == 0) return 36;
  const int span = std::min(24 - a, 12);
  int mask = 0;
  for (int i = 0; i < span; ++i) mask |= (v.b[a + 1 + i] >= 2) << i;
  return escape_tables().escape1[mask];
}

int break_contact(const Board& b) { return detail::break_contact(SideView(b)); }
int free_pip(const Board& b) { return detail::free_pip(SideView(b)); }
int timing(const Board& b) { return detail::timing(SideView(b)); }
float acontainment(const Board& b) { return detail::acontainment(SideView(b)); }
int mobility(const Board& b) { return detail::mobility(SideView(b)); }
int back_rescue_escapes(const Board& b) { return detail::back_rescue_escapes(SideView(b)); }

}  // namespace tavrin

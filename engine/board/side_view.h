// Internal to the position analysis: checker counting helpers, per-point bit
// masks of a Board, and the feature kernels that read them. The 244-input
// encoding builds the masks once per side and shares them between features.
// Not part of the engine's interface.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/board/board.h"
#include "engine/board/escapes.h"
#include "engine/isa/copies.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tavrin {
TAVRIN_ISA_BEGIN
namespace detail {

// Features sum in 64 bits and clamp the result to the int range, so that
// boards with absurd counts (never validated) cannot overflow and keep the
// sign of the sum.
inline int32_t clamp32(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

inline int32_t player_count(int32_t v) { return v > 0 ? v : 0; }

// Checkers of the player / the opponent on points from..to, in 64 bits.
inline int64_t player_checkers(const Board& b, int from, int to) {
  int64_t n = 0;
  for (int p = from; p <= to; ++p) n += b[p] > 0 ? b[p] : 0;
  return n;
}
inline int64_t opponent_checkers(const Board& b, int from, int to) {
  int64_t n = 0;
  for (int p = from; p <= to; ++p) n -= b[p] < 0 ? static_cast<int64_t>(b[p]) : 0;
  return n;
}

// Bits from..to set (0 <= from, to <= 31).
constexpr uint32_t bits(int from, int to) {
  return from > to ? 0u : (~0u >> (31 - to)) & (~0u << from);
}
inline constexpr uint32_t POINT_BITS = bits(1, 24);

// Highest set bit, 0 for none (bit 0 is never set in a point mask).
inline int highest(uint32_t m) { return 31 - std::countl_zero(m | 1u); }

// Bit p of each mask describes point p (1..24).
struct PointMasks {
  uint32_t player = 0;    // the player has a checker there
  uint32_t made = 0;      // the player has two or more
  uint32_t two = 0;       // exactly two of the player's
  uint32_t opponent = 0;  // the opponent has a checker there
  uint32_t opp_made = 0;  // the opponent has two or more
  uint32_t opp_blot = 0;  // exactly one opposing checker
};

#if defined(__AVX2__)
inline uint32_t lane_bits(__m256i cmp) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(cmp))); }

inline PointMasks point_masks(const Board& b) {
  PointMasks m;
  const __m256i zero = _mm256_setzero_si256();
  for (int g = 0; g < 3; ++g) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g));
    const int at = 1 + 8 * g;
    m.player |= lane_bits(_mm256_cmpgt_epi32(v, zero)) << at;
    m.made |= lane_bits(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(1))) << at;
    m.two |= lane_bits(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(2))) << at;
    m.opponent |= lane_bits(_mm256_cmpgt_epi32(zero, v)) << at;
    m.opp_made |= lane_bits(_mm256_cmpgt_epi32(_mm256_set1_epi32(-1), v)) << at;
    m.opp_blot |= lane_bits(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1))) << at;
  }
  return m;
}
#else
inline PointMasks point_masks(const Board& b) {
  PointMasks m;
  for (int p = 1; p <= 24; ++p) {
    const int32_t v = b[p];
    m.player |= static_cast<uint32_t>(v > 0) << p;
    m.made |= static_cast<uint32_t>(v >= 2) << p;
    m.two |= static_cast<uint32_t>(v == 2) << p;
    m.opponent |= static_cast<uint32_t>(v < 0) << p;
    m.opp_made |= static_cast<uint32_t>(v <= -2) << p;
    m.opp_blot |= static_cast<uint32_t>(v == -1) << p;
  }
  return m;
}
#endif

// Bit p of a point mask moved to bit 24 - p: the opponent's own order, in
// which index k is its point k + 1 (Board point 24 - k).
inline uint32_t opponent_order(uint32_t m) {
  m = ((m >> 1) & 0x55555555u) | ((m & 0x55555555u) << 1);
  m = ((m >> 2) & 0x33333333u) | ((m & 0x33333333u) << 2);
  m = ((m >> 4) & 0x0F0F0F0Fu) | ((m & 0x0F0F0F0Fu) << 4);
  m = ((m >> 8) & 0x00FF00FFu) | ((m & 0x00FF00FFu) << 8);
  m = (m >> 16) | (m << 16);
  return m >> 7;
}

struct SideView {
  const Board& b;
  const EscapeTables& escapes;  // read once per view: the tables live outside the path copies
  PointMasks m;
  // Highest point holding an opponent checker, 0 when there is none.
  int hop;
  // Sums over the points 1..q of the player's counts c and of p x c.
  int64_t c0[25], c1[25];

  explicit SideView(const Board& board)
      : b(board), escapes(escape_tables()), m(point_masks(board)), hop(highest(m.opponent)) {
    c0[0] = c1[0] = 0;
#if defined(__AVX2__)
    if (prefix_sums_in_32_bits()) return;
#endif
    for (int p = 1; p <= 24; ++p) {
      const int64_t c = player_count(b[p]);
      c0[p] = c0[p - 1] + c;
      c1[p] = c1[p - 1] + p * c;
    }
  }
  // The sums over points from + 1 .. to.
  int64_t count(int from, int to) const { return c0[to] - c0[from]; }
  int64_t pips(int from, int to) const { return c1[to] - c1[from]; }

#if defined(__AVX2__)
  // The prefix sums eight points at a time, when every count is below 2^20 so
  // that no 32-bit sum can overflow; false (nothing written) otherwise.
  bool prefix_sums_in_32_bits() {
    const __m256i zero = _mm256_setzero_si256();
    __m256i counts[3];
    __m256i large = zero;
    for (int g = 0; g < 3; ++g) {
      counts[g] = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g)), zero);
      large = _mm256_or_si256(large, _mm256_cmpgt_epi32(counts[g], _mm256_set1_epi32((1 << 20) - 1)));
    }
    if (!_mm256_testz_si256(large, large)) return false;
    __m256i carry0 = zero;
    __m256i carry1 = zero;
    for (int g = 0; g < 3; ++g) {
      const __m256i points = _mm256_add_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), _mm256_set1_epi32(8 * g));
      carry0 = store_prefix(counts[g], carry0, c0 + 1 + 8 * g);
      carry1 = store_prefix(_mm256_mullo_epi32(counts[g], points), carry1, c1 + 1 + 8 * g);
    }
    return true;
  }

  // Writes carry + the running sums of the eight lanes of x as int64 and
  // returns the new total in every lane.
  static __m256i store_prefix(__m256i x, __m256i carry, int64_t* out) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i low_total = _mm256_shuffle_epi32(x, 0xFF);
    x = _mm256_add_epi32(x, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    x = _mm256_add_epi32(x, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1)));
    return _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(7));
  }
#endif
};

// Feature kernels over a SideView; each equals the public function of the
// same name in features.h or shots.h.
std::pair<float, float> prob_no_enter_from_bar(const SideView& v);
int forward_anchor_point(const SideView& v);  // first value of forward_anchor_points
int back_escapes(const SideView& v);
int break_contact(const SideView& v);
int free_pip(const SideView& v);
int timing(const SideView& v);
float backbone(const SideView& v);
std::pair<float, float> back_games(const SideView& v);  // (backg, backg1)
float containment(const SideView& v);
float acontainment(const SideView& v);
int mobility(const SideView& v);
int moment2(const SideView& v);
int back_rescue_escapes(const SideView& v);
int hitting_shots(const SideView& v);
int double_hitting_shots(const SideView& v);
int compute_piploss(const SideView& v);

}  // namespace detail
TAVRIN_ISA_END
}  // namespace tavrin

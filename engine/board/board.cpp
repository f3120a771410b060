#include "engine/board/board.h"

#include <bit>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tavrin {
TAVRIN_ISA_BEGIN

// The sums below run in 64 bits and are narrowed at the end so that boards with
// absurd counts (the engine never validates them) cannot overflow a signed int.
namespace {

int32_t narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int64_t abs64(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v); }

}  // namespace

Board starting_board() {
  Board b{};
  b[24] = 2;
  b[13] = 5;
  b[8] = 3;
  b[6] = 5;
  b[1] = -2;
  b[12] = -5;
  b[17] = -3;
  b[19] = -5;
  return b;
}

Board flip(const Board& b) {
  Board r;
  r[0] = b[25];
  r[25] = b[0];
  for (int i = 1; i <= 24; ++i) r[i] = narrow(-static_cast<int64_t>(b[25 - i]));
  return r;
}

namespace {

#if defined(__AVX2__)

// Sum of the four 64-bit lanes.
int64_t lane_sum(__m256i x) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

// The 24 point entries in 64-bit lanes, four at a time: f(k, lanes) for the
// points 4k + 1 .. 4k + 4.
template <class F>
void for_point_quads(const Board& b, F&& f) {
  for (int g = 0; g < 3; ++g) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g));
    f(2 * g, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)));
    f(2 * g + 1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
  }
}

#endif

int64_t player_in_play(const Board& b) {
  int64_t p = b[25];
  for (int i = 1; i <= 24; ++i) p += b[i] > 0 ? b[i] : 0;
  return p;
}

int64_t opponent_in_play(const Board& b) {
  int64_t o = b[0];
  for (int i = 1; i <= 24; ++i) o += b[i] < 0 ? abs64(b[i]) : 0;
  return o;
}

}  // namespace

int check_game_over(const Board& b) {
#if defined(__AVX2__)
  // Most boards have checkers of both sides on points and no negative bar
  // entry: both sums below are then positive.
  if (b[0] >= 0 && b[25] >= 0) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i mine = zero;
    __m256i theirs = zero;
    for (int g = 0; g < 3; ++g) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g));
      mine = _mm256_or_si256(mine, _mm256_cmpgt_epi32(v, zero));
      theirs = _mm256_or_si256(theirs, _mm256_cmpgt_epi32(zero, v));
    }
    if (!_mm256_testz_si256(mine, mine) && !_mm256_testz_si256(theirs, theirs)) return 0;
  }
#endif
  const int64_t p = player_in_play(b);
  const int64_t o = opponent_in_play(b);
  if (p == 0 && o > 0) {
    if (o < 15) return 1;
    bool back = b[0] > 0;
    for (int i = 1; i <= 6; ++i) back = back || b[i] < 0;
    return back ? 3 : 2;
  }
  if (p > 0 && o == 0) {
    if (p < 15) return -1;
    bool back = b[25] > 0;
    for (int i = 19; i <= 24; ++i) back = back || b[i] > 0;
    return back ? -3 : -2;
  }
  return 0;
}

bool is_race(const Board& b) {
  if (b[0] > 0 || b[25] > 0) return false;
#if defined(__AVX2__)
  // Bit p: the player (opponent) has a checker on point p.
  uint32_t mine = 0, theirs = 0;
  for (int g = 0; g < 3; ++g) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g));
    const __m256i zero = _mm256_setzero_si256();
    mine |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(v, zero)))) << (1 + 8 * g);
    theirs |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(zero, v)))) << (1 + 8 * g);
  }
  // The player's highest point against the opponent's lowest (25 for none).
  return 31 - std::countl_zero(mine | 1u) <= std::countr_zero(theirs | (1u << 25));
#else
  int hi = 0;
  int lo = 25;
  for (int i = 1; i <= 24; ++i) {
    if (b[i] > 0) hi = i;
  }
  for (int i = 24; i >= 1; --i) {
    if (b[i] < 0) lo = i;
  }
  return hi <= lo;
#endif
}

bool is_crashed(const Board& b) {
  // Player: checkers back, none in the outfield and nothing on his 6-point.
  int64_t back = b[25];
  for (int i = 19; i <= 24; ++i) back += b[i] > 0 ? b[i] : 0;
  bool outfield = false;
  for (int i = 7; i <= 18; ++i) outfield = outfield || b[i] > 0;
  if (back > 0 && !outfield && b[6] <= 0) return true;

  // Opponent, mirrored.
  int64_t oback = b[0];
  for (int i = 1; i <= 6; ++i) oback += b[i] < 0 ? abs64(b[i]) : 0;
  bool ooutfield = false;
  for (int i = 7; i <= 18; ++i) ooutfield = ooutfield || b[i] < 0;
  return oback > 0 && !ooutfield && b[19] >= 0;
}

int player_checkers_on_board(const Board& b) { return narrow(player_in_play(b)); }

int player_borne_off(const Board& b) { return narrow(15 - player_in_play(b)); }

int opponent_borne_off(const Board& b) { return narrow(15 - opponent_in_play(b)); }

std::pair<int32_t, int32_t> pip_counts(const Board& b) {
  int64_t mine = 25 * static_cast<int64_t>(b[25]);
  int64_t theirs = 25 * static_cast<int64_t>(b[0]);
#if defined(__AVX2__)
  // Products of 32-bit values in 64-bit lanes: exact for any entries.
  __m256i m = _mm256_setzero_si256();
  __m256i t = _mm256_setzero_si256();
  for_point_quads(b, [&](int k, __m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i positive = _mm256_cmpgt_epi64(v, zero);
    const __m256i point = _mm256_add_epi64(_mm256_setr_epi64x(1, 2, 3, 4), _mm256_set1_epi64x(4 * k));
    const __m256i distance = _mm256_sub_epi64(_mm256_set1_epi64x(25), point);
    m = _mm256_add_epi64(m, _mm256_mul_epi32(_mm256_and_si256(v, positive), point));
    t = _mm256_sub_epi64(t, _mm256_mul_epi32(_mm256_andnot_si256(positive, v), distance));
  });
  mine += lane_sum(m);
  theirs += lane_sum(t);
#else
  for (int i = 1; i <= 24; ++i) {
    if (b[i] > 0) mine += static_cast<int64_t>(i) * b[i];
    if (b[i] < 0) theirs += static_cast<int64_t>(25 - i) * abs64(b[i]);
  }
#endif
  return {narrow(mine), narrow(theirs)};
}

TAVRIN_ISA_END
}  // namespace tavrin

#include "engine/board/encoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "engine/board/features.h"
#include "engine/board/shots.h"
#include "engine/board/side_view.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

namespace {

// Inputs of one point for 0..15 checkers of one side; more than 15 take the
// last row.
alignas(16) constexpr float POINT_ROWS[16][4] = {
    {0, 0, 0, 0},    {1, 0, 0, 0},    {1, 1, 0, 0},    {1, 1, 1, 0},
    {1, 1, 1, 0.5f}, {1, 1, 1, 1.0f}, {1, 1, 1, 1.5f}, {1, 1, 1, 2.0f},
    {1, 1, 1, 2.5f}, {1, 1, 1, 3.0f}, {1, 1, 1, 3.5f}, {1, 1, 1, 4.0f},
    {1, 1, 1, 4.5f}, {1, 1, 1, 5.0f}, {1, 1, 1, 5.5f}, {1, 1, 1, 6.0f},
};

// The single-precision value nearest 1/15.
constexpr float K15 = std::bit_cast<float>(0x3D888889u);
static_assert(K15 == 1.0f / 15.0f);

constexpr float C36 = 1.0f / 36.0f;

// The row of n checkers: 1 for each of the first three, (n - 3) / 2 beyond.
constexpr bool rows_follow_their_rule() {
  for (int n = 0; n < 16; ++n) {
    const float rule[4] = {n >= 1 ? 1.0f : 0.0f, n >= 2 ? 1.0f : 0.0f, n >= 3 ? 1.0f : 0.0f,
                           n >= 4 ? static_cast<float>(n - 3) * 0.5f : 0.0f};
    for (int k = 0; k < 4; ++k) {
      if (POINT_ROWS[n][k] != rule[k]) return false;
    }
  }
  return true;
}
static_assert(rows_follow_their_rule());

// Checkers in play of the player (entry 25 and the positive points) and of
// the opponent, summed modulo 2^32: 15 minus them, read as int, are exactly
// player_borne_off and opponent_borne_off.
struct InPlay {
  uint32_t mine;
  uint32_t theirs;
  int mine_off() const { return static_cast<int32_t>(15u - mine); }
  int theirs_off() const { return static_cast<int32_t>(15u - theirs); }
};

#if defined(__AVX2__)

// Rows of eight points at once, computed by the rule above and transposed
// into four inputs per point.
void write_rows(__m256i n, float* dst) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 a0 = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(n, _mm256_set1_epi32(0))), one);
  const __m256 a1 = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(n, _mm256_set1_epi32(1))), one);
  const __m256 a2 = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(n, _mm256_set1_epi32(2))), one);
  const __m256i beyond = _mm256_max_epi32(_mm256_sub_epi32(n, _mm256_set1_epi32(3)), _mm256_setzero_si256());
  const __m256 a3 = _mm256_mul_ps(_mm256_cvtepi32_ps(beyond), _mm256_set1_ps(0.5f));
  const __m256 t0 = _mm256_unpacklo_ps(a0, a1);
  const __m256 t1 = _mm256_unpackhi_ps(a0, a1);
  const __m256 t2 = _mm256_unpacklo_ps(a2, a3);
  const __m256 t3 = _mm256_unpackhi_ps(a2, a3);
  const __m256 p04 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 p15 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 p26 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 p37 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  _mm256_storeu_ps(dst, _mm256_permute2f128_ps(p04, p15, 0x20));
  _mm256_storeu_ps(dst + 8, _mm256_permute2f128_ps(p26, p37, 0x20));
  _mm256_storeu_ps(dst + 16, _mm256_permute2f128_ps(p04, p15, 0x31));
  _mm256_storeu_ps(dst + 24, _mm256_permute2f128_ps(p26, p37, 0x31));
}

// Point inputs of both sides; the opponent's block starts at `opponent`.
InPlay encode_points(const Board& b, float* out, int opponent) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i mine_in_play = zero;
  __m256i theirs_in_play = zero;
  for (int g = 0; g < 3; ++g) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g));
    const __m256i mine = _mm256_max_epi32(v, zero);
    const __m256i theirs = _mm256_sub_epi32(zero, _mm256_min_epi32(v, zero));
    mine_in_play = _mm256_add_epi32(mine_in_play, mine);
    theirs_in_play = _mm256_add_epi32(theirs_in_play, theirs);
    write_rows(_mm256_min_epi32(mine, _mm256_set1_epi32(15)), out + 32 * g);
    write_rows(_mm256_sub_epi32(zero, _mm256_max_epi32(_mm256_min_epi32(v, zero), _mm256_set1_epi32(-15))),
               out + opponent + 32 * g);
  }
  alignas(32) uint32_t m[8], t[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(m), mine_in_play);
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), theirs_in_play);
  InPlay in{static_cast<uint32_t>(b[25]), static_cast<uint32_t>(b[0])};
  for (int i = 0; i < 8; ++i) {
    in.mine += m[i];
    in.theirs += t[i];
  }
  return in;
}

#else

// Point inputs of both sides; the opponent's block starts at `opponent`.
InPlay encode_points(const Board& b, float* out, int opponent) {
  InPlay in{static_cast<uint32_t>(b[25]), static_cast<uint32_t>(b[0])};
  for (int p = 1; p <= 24; ++p) {
    std::memcpy(out + 4 * (p - 1), POINT_ROWS[std::clamp(b[p], 0, 15)], sizeof(POINT_ROWS[0]));
    std::memcpy(out + opponent + 4 * (p - 1), POINT_ROWS[-std::clamp(b[p], -15, 0)], sizeof(POINT_ROWS[0]));
    in.mine += static_cast<uint32_t>(std::max(b[p], 0));
    in.theirs -= static_cast<uint32_t>(std::min(b[p], 0));
  }
  return in;
}

#endif

float times(int v, float k) { return static_cast<float>(v) * k; }

// The side inputs that read only the side's own checkers (its counts on the
// points and its bar): containment, moment2, backbone, backg and backg1.
struct OwnInputs {
  float containment;
  float moment2;
  float backbone;
  float backg;
  float backg1;
};

OwnInputs own_inputs(const detail::SideView& v) {
  const auto [backg, backg1] = detail::back_games(v);
  return {detail::containment(v), times(detail::moment2(v), 1.0f / 400.0f), detail::backbone(v), backg, backg1};
}

// The own inputs of the last side seen, with that side's checkers: the plays
// of one roll, and of the other rolls of a node, mostly leave the side not on
// roll as it was. One per thread; the entry is checked whole before use.
struct LastOwnInputs {
  bool valid = false;
  int32_t bar = 0;
  int32_t counts[24] = {};  // the side's checkers on points 1..24 (0 for none)
  OwnInputs inputs{};

  // Whether b's side has the recorded checkers; records them when not.
  bool matches(const Board& b) {
    bool same = valid && bar == b[25];
#if defined(__AVX2__)
    __m256i diff = _mm256_setzero_si256();
    __m256i now[3];
    for (int g = 0; g < 3; ++g) {
      now[g] = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + 1 + 8 * g)),
                                _mm256_setzero_si256());
      diff = _mm256_or_si256(
          diff, _mm256_xor_si256(now[g], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + 8 * g))));
    }
    same = same && _mm256_testz_si256(diff, diff);
    if (same) return true;
    for (int g = 0; g < 3; ++g) _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + 8 * g), now[g]);
#else
    for (int p = 1; p <= 24; ++p) same = same && counts[p - 1] == std::max(b[p], 0);
    if (same) return true;
    for (int p = 1; p <= 24; ++p) counts[p - 1] = std::max(b[p], 0);
#endif
    bar = b[25];
    return false;
  }
};

// The 26 side inputs of the player of `b`, who has borne off `off` checkers;
// last (may be null) holds the own inputs of an earlier side.
void extended_side_features(const Board& b, int off, float* out, LastOwnInputs* last) {
  const detail::SideView v(b);
  OwnInputs own;
  if (last == nullptr) {
    own = own_inputs(v);
  } else {
    if (!last->matches(b)) {
      last->inputs = own_inputs(v);
      last->valid = true;
    }
    own = last->inputs;
  }
  out[EXT_BAR] = times(b[25], 0.5f);
  out[EXT_OFF_0_TO_5] = off < 5 ? times(off, 0.2f) : 1.0f;
  out[EXT_OFF_5_TO_10] = off <= 5 ? 0.0f : (off <= 9 ? times(off - 5, 0.2f) : 1.0f);
  out[EXT_OFF_10_TO_15] = off >= 11 ? times(off - 10, 0.2f) : 0.0f;
  out[EXT_NO_ENTER] = detail::prob_no_enter_from_bar(v).first;
  const int anchor = detail::forward_anchor_point(v);
  out[EXT_FORWARD_ANCHOR] = anchor == 0 ? 2.0f : times(anchor, 1.0f / 6.0f);
  out[EXT_HITTING_SHOTS] = times(detail::hitting_shots(v), C36);
  out[EXT_DOUBLE_HITTING_SHOTS] = times(detail::double_hitting_shots(v), C36);
  out[EXT_BACK_ESCAPES] = times(detail::back_escapes(v), C36);
  out[EXT_MAX_POINT] = times(detail::highest(v.m.player), 1.0f / 24.0f);
  out[EXT_MAX_ANCHOR_POINT] = times(detail::highest(v.m.made), 1.0f / 24.0f);
  out[EXT_BREAK_CONTACT] = times(detail::break_contact(v), 1.0f / 167.0f);
  out[EXT_FREE_PIP] = times(detail::free_pip(v), 1.0f / 100.0f);
  out[EXT_PIPLOSS] = times(detail::compute_piploss(v), 1.0f / 432.0f);
  const float acont = detail::acontainment(v);
  out[EXT_ACONTAINMENT] = acont;
  out[EXT_ACONTAINMENT_SQUARED] = acont * acont;
  out[EXT_CONTAINMENT] = own.containment;
  out[EXT_CONTAINMENT_SQUARED] = own.containment * own.containment;
  out[EXT_MOBILITY] = times(detail::mobility(v), 1.0f / 3600.0f);
  out[EXT_MOMENT2] = own.moment2;
  out[EXT_ENTER_LOSS] = times(enter_loss(b), 1.0f / 294.0f);
  out[EXT_TIMING] = times(detail::timing(v), 1.0f / 100.0f);
  out[EXT_BACKBONE] = own.backbone;
  out[EXT_BACKG] = own.backg;
  out[EXT_BACKG1] = own.backg1;
  out[EXT_BACK_RESCUE_ESCAPES] = times(detail::back_rescue_escapes(v), C36);
}

}  // namespace

void compute_tesauro_inputs(const Board& b, float* out) {
  const InPlay in = encode_points(b, out, TESAURO_OPPONENT_POINTS);
  out[TESAURO_PLAYER_BAR] = times(b[25], 0.5f);
  out[TESAURO_PLAYER_OFF] = times(in.mine_off(), K15);
  out[TESAURO_OPPONENT_BAR] = times(b[0], 0.5f);
  out[TESAURO_OPPONENT_OFF] = times(in.theirs_off(), K15);
}

std::array<float, TESAURO_INPUTS> compute_tesauro_inputs(const Board& b) {
  std::array<float, TESAURO_INPUTS> out;
  compute_tesauro_inputs(b, out.data());
  return out;
}

void compute_extended_contact_inputs(const Board& b, float* out) {
  const InPlay in = encode_points(b, out, EXTENDED_OPPONENT_POINTS);
  // The side not on roll is the one that repeats from play to play.
  thread_local LastOwnInputs last_opponent;
  extended_side_features(b, in.mine_off(), out + EXTENDED_PLAYER_SIDE, nullptr);
  extended_side_features(flip(b), in.theirs_off(), out + EXTENDED_OPPONENT_SIDE, &last_opponent);
}

std::array<float, EXTENDED_INPUTS> compute_extended_contact_inputs(const Board& b) {
  std::array<float, EXTENDED_INPUTS> out;
  compute_extended_contact_inputs(b, out.data());
  return out;
}

TAVRIN_ISA_END
}  // namespace tavrin

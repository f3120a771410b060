// Internal to the network passes: the steps of vector_sigmoid on one lane and
// on one vector register (eight lanes with AVX2, sixteen with AVX-512),
// shared by sigmoid.cpp and the fused output layer of nn_kernels.h. Every
// lane is computed alike on every path, so neither the register width nor
// the path changes any result: the approximate reciprocal is the one of
// AVX-512 (VRCP14), reproduced bit for bit where that instruction is missing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

#include "engine/isa/copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN
namespace sigmoid_detail {

inline constexpr float kExpHi = 88.37625885009766f;
inline constexpr float kLog2e = 1.4426950216293335f;
inline constexpr float kLn2 = -0.6931471824645996f;
inline constexpr float kP0 = 0.00019875691214110702f;
inline constexpr float kP1 = 0.001398199936375022f;
inline constexpr float kP2 = 0.008333452045917511f;
inline constexpr float kP3 = 0.04166579619050026f;
inline constexpr float kP4 = 0.1666666567325592f;
inline constexpr float kP5 = 0.5f;

// The approximate reciprocal of AVX-512 for a float d with a normal exponent:
// exact for a power of two; otherwise the reciprocal of d's significand
// 1.m lies in [0.5, 1) and is F / 2^17 with F linear in each of 64 pieces:
// s = the top 6 bits of m and j the next 10 (the low 7 bits are not used),
// F = ((a_s << 8) - b_s * j) >> 9, with entry s below holding (a_s << 10) | b_s.
// Results below the normal range keep the top bits of F << 7 (a subnormal,
// truncated). Infinity gives 0 and NaN a quiet NaN, signs kept. Zeros and
// subnormal d are not handled: the sigmoid only takes reciprocals of d >= 1.
inline constexpr uint32_t kRcpPieces[64] = {
    0xFFFE7F1, 0xFC0DBD1, 0xF83CBB5, 0xF488399, 0xF0EEF7D, 0xED71F65, 0xEA0CF4B, 0xE6C1B35,
    0xE38CB1D, 0xE06F309, 0xDD662F3, 0xDA72ADF, 0xD7932CD, 0xD4C6EBB, 0xD20C6A9, 0xCF63297,
    0xCCCBE87, 0xCA44677, 0xC7CDA69, 0xC564E59, 0xC30B64B, 0xC0BFE3D, 0xBE82A31, 0xBC51623,
    0xBA2DA17, 0xB81620B, 0xB60B601, 0xB40A9F5, 0xB215DEB, 0xB02B5DF, 0xAE4B9D5, 0xAC75DCB,
    0xAAAA9C3, 0xA8E7DB9, 0xA72F1B1, 0xA57E1A7, 0xA3D699F, 0xA237597, 0xA0A018F, 0x9F10D87,
    0x9D8A181, 0x9C09579, 0x9A90571, 0x991ED6B, 0x97B4565, 0x964F55D, 0x94F1957, 0x939A151,
    0x9248D4B, 0x90FD545, 0x8FB793F, 0x8E7893B, 0x8D3D935, 0x8C0852F, 0x8AD912B, 0x89ADD25,
    0x8888921, 0x8767D1D, 0x864B517, 0x8534D13, 0x842250F, 0x8313D0B, 0x8209507, 0x8102D03,
};

inline float approx_reciprocal(float d) {
  uint32_t x;
  std::memcpy(&x, &d, sizeof x);
  const uint32_t sign = x & 0x80000000u;
  const uint32_t e = (x >> 23) & 0xFFu;
  const uint32_t m = x & 0x7FFFFFu;
  uint32_t r;
  if (e == 0xFFu) {
    r = m != 0 ? x | 0x400000u : sign;
  } else {
    const uint32_t piece = kRcpPieces[m >> 17];
    const uint32_t f = m == 0 ? 1u << 17 : (((piece >> 10) << 8) - (piece & 1023u) * ((m >> 7) & 1023u)) >> 9;
    r = sign | (e <= 252 ? ((252 - e) << 23) + (f << 7) : (f << 7) >> (e - 252));
  }
  float y;
  std::memcpy(&y, &r, sizeof y);
  return y;
}

// One lane of vector_sigmoid, in the order and with the roundings of the
// vector forms below (min and max as the vector instructions: the second
// operand when unordered).
inline float sigmoid_lane(float x) {
  float t = 0.0f - x;
  t = -kExpHi > t ? -kExpHi : t;
  t = kExpHi < t ? kExpHi : t;
  const float n = std::floor(std::fma(t, kLog2e, 0.5f));
  const float r = std::fma(n, kLn2, t);
  float q = std::fma(kP0, r, kP1);
  q = std::fma(q, r, kP2);
  q = std::fma(q, r, kP3);
  q = std::fma(q, r, kP4);
  q = std::fma(q, r, kP5);
  const float e = std::fma(q, r * r, r) + 1.0f;
  // 2^n from the exponent bits; n is NaN only when x is, and then so is e.
  const uint32_t bits = static_cast<uint32_t>((std::isnan(n) ? 0 : static_cast<int32_t>(n)) + 127) << 23;
  float pow2;
  std::memcpy(&pow2, &bits, sizeof pow2);
  const float d = std::fma(e, pow2, 1.0f);
  const float y0 = approx_reciprocal(d);
  return std::fma(-y0, std::fma(d, y0, -1.0f), y0);
}

#if defined(__AVX2__) && defined(__FMA__)

struct Lanes8 {
  using V = __m256;
  using I = __m256i;
  static V set(float a) { return _mm256_set1_ps(a); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V min(V a, V b) { return _mm256_min_ps(a, b); }
  static V max(V a, V b) { return _mm256_max_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V fmsub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
  static V floor(V a) { return _mm256_floor_ps(a); }
  static V pow2(V n) {
    const I e = _mm256_add_epi32(_mm256_cvttps_epi32(n), _mm256_set1_epi32(127));
    return _mm256_castsi256_ps(_mm256_slli_epi32(e, 23));
  }
#if defined(__AVX512F__) && defined(__AVX512VL__)
  static V rcp(V a) { return _mm256_rcp14_ps(a); }
#else
  // approx_reciprocal on eight lanes of d >= 1 (or NaN), the sigmoid's
  // denominators: F from the gathered pieces (pmaddwd forms b_s * j, both
  // below 2^10), plus 4 where d is a power of two, under d's exponent. The
  // rare vectors with a NaN or a result below the normal range (a sigmoid
  // input below about -87) go lane by lane.
  static V rcp(V d) {
    const I x = _mm256_castps_si256(d);
    const I m = _mm256_and_si256(x, _mm256_set1_epi32(0x7FFFFF));
    const I e = _mm256_and_si256(x, _mm256_set1_epi32(0x7F800000));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(252 << 23)))) != 0) {
      alignas(32) float lanes[8];
      _mm256_store_ps(lanes, d);
      for (float& v : lanes) v = approx_reciprocal(v);
      return _mm256_load_ps(lanes);
    }
    const I piece =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(kRcpPieces), _mm256_srli_epi32(m, 17), sizeof(uint32_t));
    const I j = _mm256_and_si256(_mm256_srli_epi32(m, 7), _mm256_set1_epi32(1023));
    const I b = _mm256_and_si256(piece, _mm256_set1_epi32(1023));
    const I a8 = _mm256_srli_epi32(_mm256_sub_epi32(piece, b), 2);
    I f = _mm256_srli_epi32(_mm256_sub_epi32(a8, _mm256_madd_epi16(b, j)), 9);
    f = _mm256_sub_epi32(f, _mm256_and_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), _mm256_set1_epi32(-4)));
    return _mm256_castsi256_ps(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(252 << 23), e), _mm256_slli_epi32(f, 7)));
  }
#endif
};

#if defined(__AVX512F__) && defined(__AVX512VL__)
struct Lanes16 {
  using V = __m512;
  using I = __m512i;
  // Full-mask forms: the plain ones trip a false uninitialised-value warning in GCC 12.
  static constexpr __mmask16 kAll = 0xFFFF;
  static V set(float a) { return _mm512_set1_ps(a); }
  static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
  static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V min(V a, V b) { return _mm512_maskz_min_ps(kAll, a, b); }
  static V max(V a, V b) { return _mm512_maskz_max_ps(kAll, a, b); }
  static V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
  static V fmsub(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
  static V floor(V a) { return _mm512_maskz_roundscale_ps(kAll, a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
  static V pow2(V n) {
    const I e = _mm512_add_epi32(_mm512_maskz_cvttps_epi32(kAll, n), _mm512_set1_epi32(127));
    return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(kAll, e, 23));
  }
  static V rcp(V a) { return _mm512_maskz_rcp14_ps(kAll, a); }
};
#endif

template <class L>
inline typename L::V sigmoid_lanes(typename L::V x) {
  using V = typename L::V;
  V t = L::sub(L::set(0.0f), x);
  // Operand order lets a NaN through the clamp, so NaN comes out as NaN.
  t = L::min(L::set(kExpHi), L::max(L::set(-kExpHi), t));
  const V n = L::floor(L::fmadd(t, L::set(kLog2e), L::set(0.5f)));
  const V r = L::fmadd(n, L::set(kLn2), t);
  V q = L::fmadd(L::set(kP0), r, L::set(kP1));
  q = L::fmadd(q, r, L::set(kP2));
  q = L::fmadd(q, r, L::set(kP3));
  q = L::fmadd(q, r, L::set(kP4));
  q = L::fmadd(q, r, L::set(kP5));
  const V e = L::add(L::fmadd(q, L::mul(r, r), r), L::set(1.0f));
  const V d = L::fmadd(e, L::pow2(n), L::set(1.0f));
  const V y0 = L::rcp(d);
  return L::fnmadd(y0, L::fmsub(d, y0, L::set(1.0f)), y0);
}

#endif

}  // namespace sigmoid_detail
TAVRIN_ISA_END
}  // namespace tavrin

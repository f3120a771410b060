// Internal to the network passes: the steps of vector_sigmoid on one vector
// register (eight lanes with AVX2, sixteen with AVX-512), shared by
// sigmoid.cpp and the fused output layer of nn_kernels.h. Every lane is
// computed alike, so the register width does not change any result.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace tavrin::sigmoid_detail {

inline constexpr float kExpHi = 88.37625885009766f;
inline constexpr float kLog2e = 1.4426950216293335f;
inline constexpr float kLn2 = -0.6931471824645996f;
inline constexpr float kP0 = 0.00019875691214110702f;
inline constexpr float kP1 = 0.001398199936375022f;
inline constexpr float kP2 = 0.008333452045917511f;
inline constexpr float kP3 = 0.04166579619050026f;
inline constexpr float kP4 = 0.1666666567325592f;
inline constexpr float kP5 = 0.5f;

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
  static V rcp(V a) { return _mm256_rcp_ps(a); }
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

}  // namespace tavrin::sigmoid_detail

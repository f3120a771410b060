#include "engine/eval/sigmoid.h"

#include <cstdint>
#include <cstring>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

namespace tavrin {

float SIGMOID_TABLE[SIGMOID_TABLE_SIZE];

void init_sigmoid_table() {
  // Exact division keeps the table reproducible and makes T[2048] exactly 0.5.
  for (int i = 0; i < SIGMOID_TABLE_SIZE - 1; ++i) {
    const float arg = std::fma(static_cast<float>(i), -0.00390625f, 8.0f);
    SIGMOID_TABLE[i] = 1.0f / (1.0f + std::exp(arg));
  }
  SIGMOID_TABLE[SIGMOID_TABLE_SIZE - 1] = 0.99966466f;
}

namespace {

[[maybe_unused]] const bool kSigmoidTableFilled = (init_sigmoid_table(), true);

constexpr float kExpHi = 88.37625885009766f;
constexpr float kLog2e = 1.4426950216293335f;
constexpr float kLn2 = -0.6931471824645996f;
constexpr float kP0 = 0.00019875691214110702f;
constexpr float kP1 = 0.001398199936375022f;
constexpr float kP2 = 0.008333452045917511f;
constexpr float kP3 = 0.04166579619050026f;
constexpr float kP4 = 0.1666666567325592f;
constexpr float kP5 = 0.5f;

}  // namespace

#if defined(__AVX2__) && defined(__FMA__)

void vector_sigmoid(const float* x, float* y) {
  const __m256 v = _mm256_loadu_ps(x);
  __m256 t = _mm256_sub_ps(_mm256_setzero_ps(), v);
  // Operand order lets a NaN through the clamp, so NaN comes out as NaN.
  t = _mm256_min_ps(_mm256_set1_ps(kExpHi), _mm256_max_ps(_mm256_set1_ps(-kExpHi), t));
  const __m256 n = _mm256_floor_ps(_mm256_fmadd_ps(t, _mm256_set1_ps(kLog2e), _mm256_set1_ps(0.5f)));
  const __m256 r = _mm256_fmadd_ps(n, _mm256_set1_ps(kLn2), t);
  __m256 q = _mm256_fmadd_ps(_mm256_set1_ps(kP0), r, _mm256_set1_ps(kP1));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(kP2));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(kP3));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(kP4));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(kP5));
  const __m256 r2 = _mm256_mul_ps(r, r);
  const __m256 e = _mm256_add_ps(_mm256_fmadd_ps(q, r2, r), _mm256_set1_ps(1.0f));
  const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(n), _mm256_set1_epi32(127)), 23);
  const __m256 d = _mm256_fmadd_ps(e, _mm256_castsi256_ps(bits), _mm256_set1_ps(1.0f));
  const __m256 y0 = _mm256_rcp_ps(d);
  const __m256 err = _mm256_fmsub_ps(d, y0, _mm256_set1_ps(1.0f));
  _mm256_storeu_ps(y, _mm256_fnmadd_ps(y0, err, y0));
}

#else

// Portable form of the same steps; the reciprocal is an exact division, which
// the Newton step of the vector form approximates to the last bit or two.
void vector_sigmoid(const float* x, float* y) {
  for (int k = 0; k < 8; ++k) {
    float t = -x[k];
    if (std::isnan(t)) {
      y[k] = t;
      continue;
    }
    t = t < -kExpHi ? -kExpHi : (t > kExpHi ? kExpHi : t);
    const float n = std::floor(std::fma(t, kLog2e, 0.5f));
    const float r = std::fma(n, kLn2, t);
    float q = std::fma(kP0, r, kP1);
    q = std::fma(q, r, kP2);
    q = std::fma(q, r, kP3);
    q = std::fma(q, r, kP4);
    q = std::fma(q, r, kP5);
    const float e = std::fma(q, r * r, r) + 1.0f;
    const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(n) + 127) << 23;
    float pow2;
    std::memcpy(&pow2, &bits, sizeof pow2);
    y[k] = 1.0f / std::fma(e, pow2, 1.0f);
  }
}

#endif

}  // namespace tavrin

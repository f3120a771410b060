#include "engine/eval/sigmoid.h"

#include <cstdint>
#include <cstring>

#include "engine/eval/sigmoid_lanes.h"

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

}  // namespace

using namespace sigmoid_detail;

#if defined(__AVX2__) && defined(__FMA__)

void vector_sigmoid(const float* x, float* y) { _mm256_storeu_ps(y, sigmoid_lanes<Lanes8>(_mm256_loadu_ps(x))); }

void vector_sigmoid_blocks(float* x, int blocks) {
  int b = 0;
#if defined(__AVX512F__) && defined(__AVX512VL__)
  for (; b + 2 <= blocks; b += 2) _mm512_storeu_ps(x + 8 * b, sigmoid_lanes<Lanes16>(_mm512_loadu_ps(x + 8 * b)));
#endif
  for (; b < blocks; ++b) vector_sigmoid(x + 8 * b, x + 8 * b);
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

void vector_sigmoid_blocks(float* x, int blocks) {
  for (int b = 0; b < blocks; ++b) vector_sigmoid(x + 8 * b, x + 8 * b);
}

#endif

}  // namespace tavrin

#include "engine/eval/sigmoid.h"

#include <cstdint>
#include <cstring>

#include "engine/eval/sigmoid_lanes.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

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

void vector_sigmoid(const float* x, float* y) {
  for (int k = 0; k < 8; ++k) y[k] = sigmoid_lane(x[k]);
}

void vector_sigmoid_blocks(float* x, int blocks) {
  for (int b = 0; b < blocks; ++b) vector_sigmoid(x + 8 * b, x + 8 * b);
}

#endif

bool reciprocal_matches_reproduction() {
#if defined(__AVX512F__) && defined(__AVX512VL__)
  // The sigmoid's denominators are at least 1 and finite: every 16-bit top
  // of the significand at 1 <= d < 2, with the low bits varied, then a
  // sample of the larger exponents (up to results below the normal range).
  constexpr uint32_t kExponents[] = {127, 128, 140, 180, 230, 251, 252, 253, 254};
  alignas(64) float d[16];
  alignas(64) float r[16];
  for (const uint32_t e : kExponents) {
    const uint32_t step = e == 127 ? 16 : 16 * 64;
    for (uint32_t top = 0; top < (1u << 16); top += step) {
      for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t low = ((top + k) * 2654435761u) >> 25;
        const uint32_t bits = (e << 23) | ((top + k) << 7) | low;
        std::memcpy(&d[k], &bits, sizeof bits);
      }
      // The full-mask form: the plain one trips a false uninitialised-value warning in GCC 12.
      _mm512_store_ps(r, _mm512_maskz_rcp14_ps(0xFFFF, _mm512_load_ps(d)));
      for (int k = 0; k < 16; ++k) {
        const float want = approx_reciprocal(d[k]);
        if (std::memcmp(&r[k], &want, sizeof want) != 0) return false;
      }
    }
  }
#endif
  return true;
}

TAVRIN_ISA_END
}  // namespace tavrin

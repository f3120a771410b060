#include "engine/eval/sigmoid.h"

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

TAVRIN_ISA_END
}  // namespace tavrin

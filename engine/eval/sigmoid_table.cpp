#include "engine/eval/sigmoid.h"

#include <cmath>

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

}  // namespace tavrin

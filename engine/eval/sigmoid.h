// The two sigmoids of the network passes: a lookup table with linear
// interpolation (outputs and odd hidden units) and an eight-wide polynomial
// version (hidden units in blocks of eight).
#pragma once

#include <cmath>

#include "engine/isa/copies.h"

namespace tavrin {

// T[i] = sigmoid(i/256 - 8) for i = 0..4095, T[4096] = sigmoid(8). Filled once
// while the library is loaded, before any evaluation; read-only afterwards.
inline constexpr int SIGMOID_TABLE_SIZE = 4097;
extern float SIGMOID_TABLE[SIGMOID_TABLE_SIZE];

// Fills SIGMOID_TABLE. Runs as a static initializer; calling it again
// rewrites the same values.
void init_sigmoid_table();

// 1 for x >= 8, 0 for x <= -8, linear interpolation of the table in between.
// NaN is propagated (returned unchanged) rather than used as a table index.
inline float table_sigmoid(float x) {
  if (x >= 8.0f) return 1.0f;
  if (!(x > -8.0f)) return std::isnan(x) ? x : 0.0f;
  const float t = std::fma(x, 256.0f, 2048.0f);
  const int i = static_cast<int>(t);
  if (i >= SIGMOID_TABLE_SIZE - 1) return SIGMOID_TABLE[SIGMOID_TABLE_SIZE - 1];
  const float f = t - static_cast<float>(i);
  return std::fma(f, SIGMOID_TABLE[i + 1] - SIGMOID_TABLE[i], SIGMOID_TABLE[i]);
}

TAVRIN_ISA_BEGIN

// Sigmoid of eight values at once: polynomial exponential and a refined
// approximate reciprocal. Agrees with table_sigmoid to a few units in the
// last place of the table; does not saturate to exactly 0 or 1 at +-8.
// x and y may be the same array. NaN is propagated, as in table_sigmoid.
void vector_sigmoid(const float* x, float* y);

// vector_sigmoid in place on blocks consecutive groups of eight values.
void vector_sigmoid_blocks(float* x, int blocks);

// Whether the CPU's approximate reciprocal, on the path that uses the
// instruction (AVX-512), gives the values the other paths reproduce, on
// every significand the reproduction tells apart; true on the other paths.
// Run only on a CPU that has the path.
bool reciprocal_matches_reproduction();

TAVRIN_ISA_END

}  // namespace tavrin

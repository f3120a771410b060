/*
 * Checks the precomputed sigmoid table, the table-based scalar sigmoid and the eight-wide vector
 * sigmoid against a double-precision reference. The table holds samples at x = i / 256 - 8, so
 * index 2048 is x = 0 and index 4096 is x = 8. table_sigmoid must give exactly 0 or 1 from ±8
 * outward and stay within 5e-7 between those limits. vector_sigmoid must pass NaN through and keep
 * tracking the reference out to ±100.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/eval/sigmoid.h"

using namespace tavrin;

namespace {

// Reference in double precision against which the table, the scalar form and the vector form are
// all measured.
double exact_sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

}  // namespace

TEST(Sigmoid, TableFilledAtLoad) {
  EXPECT_EQ(SIGMOID_TABLE[2048], 0.5f);
  EXPECT_EQ(SIGMOID_TABLE[4096], 0.99966466f);
  EXPECT_NEAR(SIGMOID_TABLE[0], exact_sigmoid(-8.0), 1e-9);
  for (int i = 0; i < SIGMOID_TABLE_SIZE; ++i) {
    // Entry i sits at x = i / 256 - 8, so i = 0 is -8 and i = 2048 is 0; entries must also never
    // decrease from one index to the next.
    EXPECT_NEAR(SIGMOID_TABLE[i], exact_sigmoid(i / 256.0 - 8.0), 1.2e-7) << i;
    if (i > 0) {
      EXPECT_GE(SIGMOID_TABLE[i], SIGMOID_TABLE[i - 1]) << i;
    }
  }
}

TEST(Sigmoid, TableSigmoidSaturatesAndInterpolates) {
  struct Case {
    float x;
    float expected;
  };
  const Case exact[] = {
      {8.0f, 1.0f},   {100.0f, 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f},
      {-8.0f, 0.0f},  {-50.0f, 0.0f}, {-std::numeric_limits<float>::infinity(), 0.0f},
      {0.0f, 0.5f},   {std::nextafter(8.0f, 0.0f), SIGMOID_TABLE[4096]},
  };
  // Exact equality: from 8 upward the result is exactly 1 and from -8 downward exactly 0, while
  // the float just below 8 yields the last table entry rather than 1.
  for (const Case& c : exact) EXPECT_EQ(table_sigmoid(c.x), c.expected) << c.x;
  // A step of 0.0137 is off the 1/256 grid, so most points fall between table entries.
  for (float x = -7.99f; x < 7.99f; x += 0.0137f) {
    EXPECT_NEAR(table_sigmoid(x), exact_sigmoid(x), 5e-7) << x;
  }
}

TEST(Sigmoid, NaNIsPropagatedNotUsedAsAnIndex) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(table_sigmoid(nan)));
  // Eight lanes per call; the NaN in lane 0 must not disturb the 0.5 computed in lane 1.
  float x[8] = {nan, 0, 1, 2, 3, 4, 5, 6};
  float y[8];
  vector_sigmoid(x, y);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_NEAR(y[1], 0.5, 1e-7);
}

TEST(Sigmoid, VectorSigmoidMatchesTheFunction) {
  for (float start = -100.0f; start < 100.0f; start += 0.731f) {
    float x[8], y[8];
    for (int k = 0; k < 8; ++k) x[k] = start + 0.091f * k;
    vector_sigmoid(x, y);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(y[k], exact_sigmoid(x[k]), 2e-7) << x[k];
  }
  // In place, and unlike the table it does not saturate at +-8.
  float v[8] = {8, -8, 0, 0, 0, 0, 0, 0};
  // Input and output are the same array.
  vector_sigmoid(v, v);
  EXPECT_LT(v[0], 1.0f);
  EXPECT_GT(v[1], 0.0f);
}

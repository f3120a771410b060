// The rewritten inner loops of the network passes against the plain forms
// they replace, bit for bit, on random data of many sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/eval/nn_kernels.h"
#include "engine/eval/sigmoid.h"

using namespace tavrin;

namespace {

[[maybe_unused]] bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pre-activations as the passes see them, with the values that take special
// paths: zeros of both signs, saturation, and the ends of the table.
[[maybe_unused]] std::vector<float> pre_activations(int n, std::mt19937& gen) {
  std::uniform_real_distribution<float> wide(-20.0f, 20.0f);
  std::uniform_int_distribution<int> pick(0, 15);
  const float special[] = {0.0f, -0.0f, 8.0f, -8.0f, 7.999f, -7.999f, 100.0f, -100.0f, 1e-30f};
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) {
    const int r = pick(gen);
    v = r < 9 ? special[r] : wide(gen);
  }
  return x;
}

// Input-major weights of n_inputs rows for nh hidden units, laid out as the
// passes expect (64-byte aligned, row_stride apart), and hidden biases.
struct RandomRows {
  RandomRows(int nh, int n_inputs, std::mt19937& gen) : stride(nn_kernels::row_stride(nh)), start(nh) {
    std::normal_distribution<float> weight(0.0f, 0.5f);
    storage.resize(static_cast<size_t>(stride) * n_inputs + 16);
    wt = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) / 4 % 16) % 16;
    for (int i = 0; i < stride * n_inputs; ++i) wt[i] = weight(gen);
    for (float& v : start) v = weight(gen);
  }
  int stride;
  std::vector<float> storage;
  float* wt;
  std::vector<float> start;
};

}  // namespace

#if TAVRIN_FUSED_OUTPUT_LAYER
TEST(NnKernels, FusedOutputLayerEqualsSigmoidThenDotRows) {
  std::mt19937 gen(2024);
  std::normal_distribution<float> weight(0.0f, 0.5f);
  std::vector<int> sizes;
  for (int n = 1; n <= 40; ++n) sizes.push_back(n);
  for (int n : {63, 64, 65, 80, 120, 200, 250, 400, 600}) sizes.push_back(n);
  for (int nh : sizes) {
    for (int t = 0; t < 20; ++t) {
      const std::vector<float> hidden = pre_activations(nh, gen);
      const int stride = nh + 1;
      std::vector<float> w(static_cast<size_t>(5) * stride);
      for (float& v : w) v = weight(gen);
      // The plain form: activations in place, then the output sums.
      std::vector<float> a = hidden;
      vector_sigmoid_blocks(a.data(), nh / 8);
      for (int h = nh / 8 * 8; h < nh; ++h) a[h] = table_sigmoid(a[h]);
      float expected[5], got[5];
      nn_kernels::dot_rows<5>(w.data(), stride, a.data(), nh, expected);
      nn_kernels::sigmoid_dot_rows<5>(hidden.data(), nh, w.data(), stride, got);
      for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(same_bits(got[k], expected[k])) << "nh " << nh << " trial " << t << " row " << k << ": " << got[k]
                                                    << " vs " << expected[k];
      }
    }
  }
}
#endif

TEST(NnKernels, ListedEntriesAreTheNonZeroOnesInIndexOrder) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pick(0, 7);
  const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 3.0f};
  for (int n = 1; n <= 260; ++n) {
    std::vector<float> x(static_cast<size_t>(n)), base(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      x[i] = values[pick(gen)];
      // Runs of equal entries, as between the encodings of two plays.
      base[i] = pick(gen) < 7 || (i / 16) % 3 == 0 ? x[i] : values[pick(gen)];
    }
    for (bool diff : {false, true}) {
      std::vector<int> idx(static_cast<size_t>(n));
      std::vector<float> val(static_cast<size_t>(n));
      const int count = diff ? nn_kernels::list_changes(x.data(), base.data(), n, idx.data(), val.data())
                             : nn_kernels::list_nonzero(x.data(), n, idx.data(), val.data());
      int k = 0;
      for (int i = 0; i < n; ++i) {
        const float v = diff ? x[i] - base[i] : x[i];
        if (v == 0.0f) continue;
        ASSERT_LT(k, count) << "n " << n << " diff " << diff;
        EXPECT_EQ(idx[k], i) << "n " << n << " diff " << diff;
        EXPECT_TRUE(same_bits(val[k], v)) << "n " << n << " diff " << diff << " entry " << i;
        ++k;
      }
      EXPECT_EQ(count, k) << "n " << n << " diff " << diff;
    }
  }
}

TEST(NnKernels, RowSumsOfManyListsEqualSeparateOnes) {
  std::mt19937 gen(13);
  std::normal_distribution<float> weight(0.0f, 0.5f);
  std::uniform_int_distribution<int> pick(0, 9);
  constexpr int kInputs = 60;
  constexpr int kListStride = 64;
  for (int nh : {1, 7, 16, 17, 40, 63, 64, 65, 127, 128, 129, 250, 256, 300, 600}) {
    const RandomRows rows(nh, kInputs, gen);
    const int stride = rows.stride;
    const float* wt = rows.wt;
    const std::vector<float>& start = rows.start;
    // One to five lists sharing most of their rows, as the encodings of
    // plays of one position, and an empty one.
    for (int t = 0; t < 20; ++t) {
      const int n = 1 + t % 5;
      std::vector<int> idx(static_cast<size_t>(n) * kListStride);
      std::vector<float> val(idx.size());
      std::vector<int> count(static_cast<size_t>(n), 0);
      for (int b = 0; b < n; ++b) {
        if (b == 3) continue;
        for (int i = 0; i < kInputs; ++i) {
          const int r = pick(gen);
          if (r < 5 || r == 6 + b % 4) {
            idx[b * kListStride + count[b]] = i;
            val[b * kListStride + count[b]++] = r < 3 ? 1.0f : weight(gen);
          }
        }
      }
      std::vector<float> got(static_cast<size_t>(n) * nh), want(got.size());
      nn_kernels::accumulate_rows_many(got.data(), nh, start.data(), wt, nh, stride, idx.data(), val.data(),
                                       kListStride, count.data(), n);
      for (int b = 0; b < n; ++b) {
        nn_kernels::accumulate_rows<true>(want.data() + b * nh, start.data(), wt, nh, stride, idx.data() + b * kListStride,
                                          val.data() + b * kListStride, count[b]);
      }
      ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * got.size()), 0)
          << "nh " << nh << " trial " << t << " lists " << n;
    }
  }
}

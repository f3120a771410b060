#include "engine/eval/network_passes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/eval/neural_network.h"
#include "engine/eval/nn_kernels.h"
#include "engine/eval/sigmoid.h"
#include "engine/eval/small_buffer.h"

namespace tavrin {
TAVRIN_ISA_BEGIN
namespace network_passes {

using nn_kernels::accumulate_rows;
using nn_kernels::dot_rows;
using nn_kernels::list_changes;
using nn_kernels::list_nonzero;
using nn_kernels::row_stride;

namespace {

constexpr int kStackHidden = 512;  // hidden units that fit the passes' stack scratch
constexpr int kGroup = 8;          // vectors whose hidden sums forward_batch forms together
constexpr int kStackErrors = 256;  // hidden units that fit td_update's stack scratch
constexpr int kOutputs = 5;
constexpr int kMaxInputs = NeuralNetwork::MAX_INPUTS;

// Hidden pre-activations in, five outputs out: blocks of eight units through
// vector_sigmoid, the rest through the table, then the output layer.
Probs activate_and_output(const NetworkWeights& net, const float* pre) {
  const int nh = net.n_hidden;
  const float* w2 = net.w2;
  float z[kOutputs];
#if TAVRIN_FUSED_OUTPUT_LAYER
  nn_kernels::sigmoid_dot_rows<kOutputs>(pre, nh, w2, nh + 1, z);
#else
  SmallBuffer<float, kStackHidden> scratch(nh);
  float* hidden = scratch.data();
  std::copy(pre, pre + nh, hidden);
  const int blocks = nh / 8 * 8;
  vector_sigmoid_blocks(hidden, blocks / 8);
  for (int h = blocks; h < nh; ++h) hidden[h] = table_sigmoid(hidden[h]);
  dot_rows<kOutputs>(w2, nh + 1, hidden, nh, z);
#endif
  Probs p;
  for (int k = 0; k < kOutputs; ++k) p[k] = table_sigmoid(w2[static_cast<std::size_t>(k) * (nh + 1) + nh] + z[k]);
  return p;
}

}  // namespace

void forward_batch(const NetworkWeights& net, const float* inputs, Probs* out, int n) {
  const int nh = net.n_hidden, ni = net.n_inputs;
  // Up to kGroup vectors at a time: each block of hidden units takes the rows
  // of all of them in turn while those rows are still in the nearest cache.
  SmallBuffer<float, kGroup * kStackHidden> scratch(static_cast<std::size_t>(kGroup) * nh);
  float* hidden = scratch.data();
  int nz_index[kGroup][kMaxInputs];
  float nz_value[kGroup][kMaxInputs];
  int count[kGroup];
  for (int k = 0; k < n; k += kGroup) {
    const int g = n - k < kGroup ? n - k : kGroup;
    for (int b = 0; b < g; ++b) {
      count[b] = list_nonzero(inputs + static_cast<std::size_t>(k + b) * ni, ni, nz_index[b], nz_value[b]);
    }
    nn_kernels::accumulate_rows_many(hidden, nh, net.hidden_bias, net.wt, nh, row_stride(nh), nz_index[0],
                                     nz_value[0], kMaxInputs, count, g);
    for (int b = 0; b < g; ++b) out[k + b] = activate_and_output(net, hidden + static_cast<std::size_t>(b) * nh);
  }
}

Probs forward_save_base(const NetworkWeights& net, const float* inputs, float* base_hidden, float* base_inputs) {
  const int nh = net.n_hidden, ni = net.n_inputs;
  std::copy(inputs, inputs + ni, base_inputs);
  // Every non-zero input fits the list, since n_inputs <= MAX_INPUTS.
  int nz_index[kMaxInputs];
  float nz_value[kMaxInputs];
  const int count = list_nonzero(inputs, ni, nz_index, nz_value);
  accumulate_rows<false>(base_hidden, net.hidden_bias, net.wt, nh, row_stride(nh), nz_index, nz_value, count);
  return activate_and_output(net, base_hidden);
}

Probs forward_from_base(const NetworkWeights& net, const float* inputs, const float* base_hidden,
                        const float* base_inputs) {
  const int nh = net.n_hidden, ni = net.n_inputs;
  int ch_index[kMaxInputs];
  float ch_delta[kMaxInputs];
  // Listed in index order; changes past the first MAX_BASE_CHANGES are dropped.
  const int count = std::min(list_changes(inputs, base_inputs, ni, ch_index, ch_delta), NeuralNetwork::MAX_BASE_CHANGES);
  SmallBuffer<float, kStackHidden> scratch(nh);
  float* hidden = scratch.data();
  accumulate_rows<true>(hidden, base_hidden, net.wt, nh, row_stride(nh), ch_index, ch_delta, count);
  return activate_and_output(net, hidden);
}

Probs forward_with_gradients(const TrainingState& t, const float* inputs) {
  const int nh = t.n_hidden, ni = t.n_inputs;
  std::copy(inputs, inputs + ni, t.saved_inputs);
  for (int h = 0; h < nh; ++h) {
    const float* row = &t.w1[static_cast<std::size_t>(h) * (ni + 1)];
    float z;
    dot_rows<1>(row, 0, inputs, ni, &z);
    const float a = table_sigmoid(row[ni] + z);
    t.saved_hidden[h] = a;
    t.hidden_grads[h] = std::fma(-a, a, a);
  }
  t.saved_hidden[nh] = 1.0f;
  float z[kOutputs];
  dot_rows<kOutputs>(t.w2, nh + 1, t.saved_hidden, nh, z);
  Probs p;
  for (int k = 0; k < kOutputs; ++k) {
    const float o = table_sigmoid(t.w2[static_cast<std::size_t>(k) * (nh + 1) + nh] + z[k]);
    t.saved_outputs[k] = o;
    t.output_grads[k] = std::fma(-o, o, o);
    p[k] = o;
  }
  return p;
}

void td_update(const TrainingState& t, const Probs& target, float alpha) {
  const int nh = t.n_hidden, ni = t.n_inputs;
  float delta[kOutputs];
  for (int k = 0; k < kOutputs; ++k) delta[k] = (target[k] - t.saved_outputs[k]) * t.output_grads[k];

  // Hidden errors from the output weights before this step.
  SmallBuffer<float, kStackErrors> scratch(nh);
  float* err = scratch.data();
  const std::size_t stride = static_cast<std::size_t>(nh) + 1;
  for (int h = 0; h < nh; ++h) {
    float e = delta[0] * t.w2[h];
    for (int k = 1; k < kOutputs; ++k) e = std::fma(delta[k], t.w2[k * stride + h], e);
    err[h] = e;
  }

  for (int k = 0; k < kOutputs; ++k) {
    const float step = alpha * delta[k];
    float* row = &t.w2[k * stride];
    for (int j = 0; j <= nh; ++j) row[j] = std::fma(step, t.saved_hidden[j], row[j]);
  }

  SmallBuffer<float, kStackHidden> steps(nh);
  float* g = steps.data();
  const float* x = t.saved_inputs;
  for (int h = 0; h < nh; ++h) {
    const float step = (alpha * err[h]) * t.hidden_grads[h];
    g[h] = step;
    if (step == 0.0f) continue;
    float* row = &t.w1[static_cast<std::size_t>(h) * (ni + 1)];
    for (int i = 0; i < ni; ++i) row[i] = std::fma(step, x[i], row[i]);
    row[ni] += step;
  }
  if (t.wt == nullptr) return;
  // An input-major copy that is already built takes the same steps, so the
  // next pass need not rebuild it (training alternates updates and passes).
  // Only the weights of non-zero inputs move, and a zero step leaves a
  // weight as it is (weights are never -0), so the copy stays equal to w1.
  int nz_index[kMaxInputs];
  float nz_value[kMaxInputs];
  const int count = list_nonzero(t.saved_inputs, ni, nz_index, nz_value);
  const std::size_t copy_stride = static_cast<std::size_t>(row_stride(nh));
  for (int c = 0; c < count; ++c) {
    float* column = t.wt + static_cast<std::size_t>(nz_index[c]) * copy_stride;
    const float v = nz_value[c];
    for (int h = 0; h < nh; ++h) column[h] = std::fma(g[h], v, column[h]);
  }
  for (int h = 0; h < nh; ++h) t.hidden_bias[h] += g[h];
}

}  // namespace network_passes
TAVRIN_ISA_END
}  // namespace tavrin

#include "engine/eval/neural_network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

#include "engine/eval/nn_kernels.h"
#include "engine/eval/sigmoid.h"
#include "engine/eval/small_buffer.h"

namespace tavrin {

static_assert(std::endian::native == std::endian::little, "weight files are read and written as raw little-endian");

using nn_kernels::accumulate_rows;
using nn_kernels::dot_rows;
using nn_kernels::list_changes;
using nn_kernels::list_nonzero;
using nn_kernels::row_stride;

namespace {

constexpr int kStackHidden = 512;  // hidden units that fit the passes' stack scratch
constexpr int kStackErrors = 256;  // hidden units that fit td_update's stack scratch
constexpr int32_t kOutputs = 5;

// The normal distribution of the initial weights: the polar method, written
// out so that a seed gives the same weights with every standard library. A
// call returns the cached second value of the last pair when there is one.
class PolarNormal {
 public:
  float operator()(std::mt19937& gen) {
    if (has_saved_) {
      has_saved_ = false;
      return saved_;
    }
    float u, v, s;
    do {
      u = std::fma(static_cast<float>(gen()), 0x1p-31f, -1.0f);
      v = std::fma(static_cast<float>(gen()), 0x1p-31f, -1.0f);
      s = u * u + v * v;
    } while (s > 1.0f || s == 0.0f);
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    saved_ = v * f;
    has_saved_ = true;
    return u * f;
  }

 private:
  bool has_saved_ = false;
  float saved_ = 0.0f;
};

// Weights of a network of these sizes: both layers with their biases.
uint64_t weight_count(int64_t n_hidden, int64_t n_inputs) {
  return static_cast<uint64_t>(n_hidden * (n_inputs + 1) + kOutputs * (n_hidden + 1));
}

// Opens a weight file and reads its header; false unless the header names
// these sizes. Leaves the stream at the first weight.
bool open_weight_file(std::ifstream& in, const std::string& path, int n_hidden, int n_inputs) {
  in.open(path, std::ios::binary);
  if (!in) return false;
  int32_t header[3];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  return header[0] == n_hidden && header[1] == n_inputs && header[2] == kOutputs;
}

// Whether the rest of the file holds the weights of these sizes; the stream
// stays at the first weight.
bool weights_follow(std::ifstream& in, int n_hidden, int n_inputs) {
  const std::streamoff weights_at = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(weights_at);
  return in && end >= weights_at &&
         static_cast<uint64_t>(end - weights_at) >= weight_count(n_hidden, n_inputs) * sizeof(float);
}

bool all_finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Fills both layers from the stream; false unless the file held them all and
// every weight is finite.
bool read_layers(std::ifstream& in, std::vector<float>& w1, std::vector<float>& w2) {
  in.read(reinterpret_cast<char*>(w1.data()), static_cast<std::streamsize>(w1.size() * sizeof(float)));
  in.read(reinterpret_cast<char*>(w2.data()), static_cast<std::streamsize>(w2.size() * sizeof(float)));
  return in && all_finite(w1) && all_finite(w2);
}

}  // namespace

void NeuralNetwork::check_sizes(int n_hidden, int n_inputs) {
  if (n_hidden < 1) {
    throw std::invalid_argument("n_hidden must be at least 1, got " + std::to_string(n_hidden));
  }
  if (n_hidden > MAX_HIDDEN) {
    throw std::invalid_argument("n_hidden must be at most " + std::to_string(MAX_HIDDEN) + ", got " +
                                std::to_string(n_hidden));
  }
  if (n_inputs < 1 || n_inputs > MAX_INPUTS) {
    throw std::invalid_argument("n_inputs must be between 1 and " + std::to_string(MAX_INPUTS) + ", got " +
                                std::to_string(n_inputs));
  }
}

namespace {

// The sizes, then eps, checked before the delegated constructor allocates.
int checked_hidden(int n_hidden, int n_inputs, float eps) {
  NeuralNetwork::check_sizes(n_hidden, n_inputs);
  if (!std::isfinite(eps)) throw std::invalid_argument("eps must be finite, got " + std::to_string(eps));
  return n_hidden;
}

}  // namespace

NeuralNetwork::NeuralNetwork(int n_hidden, int n_inputs, float eps, unsigned seed)
    : NeuralNetwork(checked_hidden(n_hidden, n_inputs, eps), n_inputs, Unfilled{}) {
  std::mt19937 gen(seed);
  PolarNormal normal;
  for (float& w : w1_) w = normal(gen) * eps + 0.0f;
  for (float& w : w2_) w = normal(gen) * eps + 0.0f;
}

NeuralNetwork::NeuralNetwork(int n_hidden, int n_inputs, Unfilled) : n_hidden_(n_hidden), n_inputs_(n_inputs) {
  check_sizes(n_hidden, n_inputs);
  w1_.assign(static_cast<size_t>(n_hidden) * (n_inputs + 1), 0.0f);
  w2_.assign(static_cast<size_t>(kOutputs) * (n_hidden + 1), 0.0f);
  saved_inputs_.assign(n_inputs, 0.0f);
  saved_hidden_.assign(static_cast<size_t>(n_hidden) + 1, 0.0f);
  hidden_grads_.assign(n_hidden, 0.0f);
}

void NeuralNetwork::build_transposed_weights() const {
  const int nh = n_hidden_, ni = n_inputs_;
  const size_t stride = static_cast<size_t>(row_stride(nh));
  constexpr size_t kLine = 64 / sizeof(float);
  w1_transposed_.assign(stride * ni + kLine, 0.0f);
  const auto addr = reinterpret_cast<uintptr_t>(w1_transposed_.data());
  float* wt = w1_transposed_.data() + ((64 - addr % 64) % 64) / sizeof(float);
  hidden_bias_.resize(nh);
  for (int h = 0; h < nh; ++h) {
    const float* row = &w1_[static_cast<size_t>(h) * (ni + 1)];
    for (int i = 0; i < ni; ++i) wt[i * stride + h] = row[i];
    hidden_bias_[h] = row[ni];
  }
  wt_ = wt;
}

void NeuralNetwork::ensure_transposed() const {
  if (transposed_ready_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(transposed_mutex_);
  if (transposed_ready_.load(std::memory_order_relaxed)) return;
  build_transposed_weights();
  transposed_ready_.store(true, std::memory_order_release);
}

// Hidden pre-activations in, five outputs out: blocks of eight units through
// vector_sigmoid, the rest through the table, then the output layer.
Probs NeuralNetwork::activate_and_output(const float* pre) const {
  const int nh = n_hidden_;
  float z[kOutputs];
#if TAVRIN_FUSED_OUTPUT_LAYER
  nn_kernels::sigmoid_dot_rows<kOutputs>(pre, nh, w2_.data(), nh + 1, z);
#else
  SmallBuffer<float, kStackHidden> scratch(nh);
  float* hidden = scratch.data();
  std::copy(pre, pre + nh, hidden);
  const int blocks = nh / 8 * 8;
  vector_sigmoid_blocks(hidden, blocks / 8);
  for (int h = blocks; h < nh; ++h) hidden[h] = table_sigmoid(hidden[h]);
  dot_rows<kOutputs>(w2_.data(), nh + 1, hidden, nh, z);
#endif
  Probs p;
  for (int k = 0; k < kOutputs; ++k) p[k] = table_sigmoid(w2_[static_cast<size_t>(k) * (nh + 1) + nh] + z[k]);
  return p;
}

Probs NeuralNetwork::forward(const float* inputs) const {
  Probs p;
  forward_batch(inputs, &p, 1);
  return p;
}

void NeuralNetwork::forward_batch(const float* inputs, Probs* out, int n) const {
  if (n <= 0) return;
  ensure_transposed();
  const int nh = n_hidden_, ni = n_inputs_;
  SmallBuffer<float, 2 * kStackHidden> scratch(2 * static_cast<size_t>(nh));
  float* hidden = scratch.data();
  float* hidden_b = hidden + nh;
  int nz_index[2][MAX_INPUTS];
  float nz_value[2][MAX_INPUTS];
  // Two vectors at a time: the rows of the inputs both have are read once.
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    const int count_a = list_nonzero(inputs + static_cast<size_t>(k) * ni, ni, nz_index[0], nz_value[0]);
    const int count_b = list_nonzero(inputs + static_cast<size_t>(k + 1) * ni, ni, nz_index[1], nz_value[1]);
    nn_kernels::accumulate_rows_pair(hidden, hidden_b, hidden_bias_.data(), wt_, nh, row_stride(nh), nz_index[0],
                                     nz_value[0], count_a, nz_index[1], nz_value[1], count_b);
    out[k] = activate_and_output(hidden);
    out[k + 1] = activate_and_output(hidden_b);
  }
  if (k < n) {
    const int count = list_nonzero(inputs + static_cast<size_t>(k) * ni, ni, nz_index[0], nz_value[0]);
    accumulate_rows<true>(hidden, hidden_bias_.data(), wt_, nh, row_stride(nh), nz_index[0], nz_value[0], count);
    out[k] = activate_and_output(hidden);
  }
}

Probs NeuralNetwork::forward_save_base(const float* inputs, float* base_hidden, float* base_inputs) const {
  ensure_transposed();
  const int nh = n_hidden_, ni = n_inputs_;
  std::copy(inputs, inputs + ni, base_inputs);
  // Every non-zero input fits the list, since n_inputs <= MAX_INPUTS.
  int nz_index[MAX_INPUTS];
  float nz_value[MAX_INPUTS];
  const int count = list_nonzero(inputs, ni, nz_index, nz_value);
  accumulate_rows<false>(base_hidden, hidden_bias_.data(), wt_, nh, row_stride(nh), nz_index, nz_value, count);
  return activate_and_output(base_hidden);
}

Probs NeuralNetwork::forward_from_base(const float* inputs, const float* base_hidden,
                                       const float* base_inputs) const {
  ensure_transposed();
  const int nh = n_hidden_, ni = n_inputs_;
  int ch_index[MAX_INPUTS];
  float ch_delta[MAX_INPUTS];
  // Listed in index order; changes past the first MAX_BASE_CHANGES are dropped.
  const int count = std::min(list_changes(inputs, base_inputs, ni, ch_index, ch_delta), MAX_BASE_CHANGES);
  SmallBuffer<float, kStackHidden> scratch(nh);
  float* hidden = scratch.data();
  accumulate_rows<true>(hidden, base_hidden, wt_, nh, row_stride(nh), ch_index, ch_delta, count);
  return activate_and_output(hidden);
}

Probs NeuralNetwork::forward_with_gradients(const float* inputs) {
  const int nh = n_hidden_, ni = n_inputs_;
  std::copy(inputs, inputs + ni, saved_inputs_.begin());
  for (int h = 0; h < nh; ++h) {
    const float* row = &w1_[static_cast<size_t>(h) * (ni + 1)];
    float z;
    dot_rows<1>(row, 0, inputs, ni, &z);
    const float a = table_sigmoid(row[ni] + z);
    saved_hidden_[h] = a;
    hidden_grads_[h] = std::fma(-a, a, a);
  }
  saved_hidden_[nh] = 1.0f;
  float z[kOutputs];
  dot_rows<kOutputs>(w2_.data(), nh + 1, saved_hidden_.data(), nh, z);
  Probs p;
  for (int k = 0; k < kOutputs; ++k) {
    const float o = table_sigmoid(w2_[static_cast<size_t>(k) * (nh + 1) + nh] + z[k]);
    saved_outputs_[k] = o;
    output_grads_[k] = std::fma(-o, o, o);
    p[k] = o;
  }
  return p;
}

void NeuralNetwork::td_update(const Probs& target, float alpha) {
  const int nh = n_hidden_, ni = n_inputs_;
  float delta[kOutputs];
  for (int k = 0; k < kOutputs; ++k) delta[k] = (target[k] - saved_outputs_[k]) * output_grads_[k];

  // Hidden errors from the output weights before this step.
  SmallBuffer<float, kStackErrors> scratch(nh);
  float* err = scratch.data();
  const size_t stride = static_cast<size_t>(nh) + 1;
  for (int h = 0; h < nh; ++h) {
    float e = delta[0] * w2_[h];
    for (int k = 1; k < kOutputs; ++k) e = std::fma(delta[k], w2_[k * stride + h], e);
    err[h] = e;
  }

  for (int k = 0; k < kOutputs; ++k) {
    const float step = alpha * delta[k];
    float* row = &w2_[k * stride];
    for (int j = 0; j <= nh; ++j) row[j] = std::fma(step, saved_hidden_[j], row[j]);
  }

  SmallBuffer<float, kStackHidden> steps(nh);
  float* g = steps.data();
  const float* x = saved_inputs_.data();
  for (int h = 0; h < nh; ++h) {
    const float step = (alpha * err[h]) * hidden_grads_[h];
    g[h] = step;
    if (step == 0.0f) continue;
    float* row = &w1_[static_cast<size_t>(h) * (ni + 1)];
    for (int i = 0; i < ni; ++i) row[i] = std::fma(step, x[i], row[i]);
    row[ni] += step;
  }
  if (!transposed_ready_.load(std::memory_order_acquire)) return;
  // An input-major copy that is already built takes the same steps, so the
  // next pass need not rebuild it (training alternates updates and passes).
  // Only the weights of non-zero inputs move, and a zero step leaves a
  // weight as it is (weights are never -0), so the copy stays equal to w1.
  int nz_index[MAX_INPUTS];
  float nz_value[MAX_INPUTS];
  const int count = list_nonzero(saved_inputs_.data(), ni, nz_index, nz_value);
  const size_t copy_stride = static_cast<size_t>(row_stride(nh));
  float* wt = w1_transposed_.data() + (wt_ - w1_transposed_.data());
  for (int c = 0; c < count; ++c) {
    float* column = wt + static_cast<size_t>(nz_index[c]) * copy_stride;
    const float x = nz_value[c];
    for (int h = 0; h < nh; ++h) column[h] = std::fma(g[h], x, column[h]);
  }
  for (int h = 0; h < nh; ++h) hidden_bias_[h] += g[h];
}

bool NeuralNetwork::save_weights(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const int32_t header[3] = {n_hidden_, n_inputs_, kOutputs};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(w1_.data()), static_cast<std::streamsize>(w1_.size() * sizeof(float)));
  out.write(reinterpret_cast<const char*>(w2_.data()), static_cast<std::streamsize>(w2_.size() * sizeof(float)));
  out.flush();  // a write error of the buffered tail shows here, not at close
  return static_cast<bool>(out);
}

bool NeuralNetwork::weight_file_fits(const std::string& path, int n_hidden, int n_inputs) {
  std::ifstream in;
  if (!open_weight_file(in, path, n_hidden, n_inputs)) return false;
  return weights_follow(in, n_hidden, n_inputs);
}

bool NeuralNetwork::load_weights(const std::string& path) {
  std::ifstream in;
  if (!open_weight_file(in, path, n_hidden_, n_inputs_)) return false;
  // Read into fresh buffers and commit only a complete file of finite weights.
  std::vector<float> w1(w1_.size()), w2(w2_.size());
  if (!read_layers(in, w1, w2)) return false;
  w1_.swap(w1);
  w2_.swap(w2);
  build_transposed_weights();
  transposed_ready_.store(true, std::memory_order_release);
  return true;
}

std::unique_ptr<NeuralNetwork> NeuralNetwork::from_file(const std::string& path, int n_hidden, int n_inputs) {
  std::ifstream in;
  if (!open_weight_file(in, path, n_hidden, n_inputs)) return nullptr;
  // The length is checked before the sizes, as weight_file_fits does.
  if (!weights_follow(in, n_hidden, n_inputs)) return nullptr;
  std::unique_ptr<NeuralNetwork> nn(new NeuralNetwork(n_hidden, n_inputs, Unfilled{}));
  if (!read_layers(in, nn->w1_, nn->w2_)) return nullptr;
  nn->build_transposed_weights();
  nn->transposed_ready_.store(true, std::memory_order_release);
  return nn;
}

void NeuralNetwork::set_layers(const std::vector<float>& w1, const std::vector<float>& w2) {
  if (w1.size() != w1_.size() || w2.size() != w2_.size()) {
    throw std::invalid_argument("set_layers: layers of " + std::to_string(w1.size()) + " and " +
                                std::to_string(w2.size()) + " weights for a network of " +
                                std::to_string(w1_.size()) + " and " + std::to_string(w2_.size()));
  }
  w1_ = w1;
  w2_ = w2;
  transposed_ready_.store(false, std::memory_order_release);
}

}  // namespace tavrin

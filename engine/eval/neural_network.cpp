#include "engine/eval/neural_network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

#include "engine/eval/network_passes.h"
#include "engine/eval/nn_kernels.h"

namespace tavrin {

static_assert(std::endian::native == std::endian::little, "weight files are read and written as raw little-endian");

using nn_kernels::row_stride;

namespace {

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

NetworkWeights NeuralNetwork::pass_weights() const {
  return {n_hidden_, n_inputs_, w2_.data(), wt_, hidden_bias_.data()};
}

TrainingState NeuralNetwork::training_state() {
  // The passes change the input-major copy only when it is built; wt_ points into it.
  float* wt = transposed_ready_.load(std::memory_order_acquire)
                  ? w1_transposed_.data() + (wt_ - w1_transposed_.data())
                  : nullptr;
  return {n_hidden_,           n_inputs_,          w1_.data(),      w2_.data(),          wt,
          hidden_bias_.data(), saved_inputs_.data(), saved_hidden_.data(), saved_outputs_, output_grads_,
          hidden_grads_.data()};
}

Probs NeuralNetwork::forward(const float* inputs) const {
  Probs p;
  forward_batch(inputs, &p, 1);
  return p;
}

void NeuralNetwork::forward_batch(const float* inputs, Probs* out, int n) const {
  if (n <= 0) return;
  ensure_transposed();
  network_passes::forward_batch(pass_weights(), inputs, out, n);
}

Probs NeuralNetwork::forward_save_base(const float* inputs, float* base_hidden, float* base_inputs) const {
  ensure_transposed();
  return network_passes::forward_save_base(pass_weights(), inputs, base_hidden, base_inputs);
}

Probs NeuralNetwork::forward_from_base(const float* inputs, const float* base_hidden,
                                       const float* base_inputs) const {
  ensure_transposed();
  return network_passes::forward_from_base(pass_weights(), inputs, base_hidden, base_inputs);
}

Probs NeuralNetwork::forward_with_gradients(const float* inputs) {
  return network_passes::forward_with_gradients(training_state(), inputs);
}

void NeuralNetwork::td_update(const Probs& target, float alpha) {
  network_passes::td_update(training_state(), target, alpha);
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

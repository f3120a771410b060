// One-hidden-layer network with five sigmoid outputs (the five outcome
// probabilities of a post-move position), its forward passes, its training
// step and its binary weight file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cube/probs.h"

namespace tavrin {

struct NetworkWeights;
struct TrainingState;

class NeuralNetwork {
 public:
  // The passes list the non-zero inputs of one vector in a fixed array of this
  // size, so a network never has more inputs than that.
  static constexpr int MAX_INPUTS = 256;
  // Changed inputs that forward_from_base applies; later changes are ignored.
  static constexpr int MAX_BASE_CHANGES = 64;
  // Hidden units of the largest network: its weights (about 17 million
  // floats with MAX_INPUTS inputs) and every index into them fit an int.
  static constexpr int MAX_HIDDEN = 65536;

  // Weights drawn from N(0, eps) by an mt19937 seeded with seed, first layer
  // then second layer, so a seed gives the same network everywhere. Throws
  // std::invalid_argument for sizes check_sizes refuses or an eps that is
  // not finite, before anything is allocated.
  NeuralNetwork(int n_hidden, int n_inputs, float eps, unsigned seed);
  // Throws std::invalid_argument unless n_hidden is 1..MAX_HIDDEN and
  // n_inputs 1..MAX_INPUTS.
  static void check_sizes(int n_hidden, int n_inputs);
  NeuralNetwork(const NeuralNetwork&) = delete;
  NeuralNetwork& operator=(const NeuralNetwork&) = delete;

  int n_hidden() const { return n_hidden_; }
  int n_inputs() const { return n_inputs_; }

  // The const passes may run on many threads at once. The first one after
  // construction or td_update builds the input-major weight copy, once, under
  // the network's mutex.
  Probs forward(const float* inputs) const;
  void forward_batch(const float* inputs, Probs* out, int n) const;
  // The caller owns the base: n_hidden pre-activations and n_inputs inputs.
  Probs forward_save_base(const float* inputs, float* base_hidden, float* base_inputs) const;
  // Applies at most MAX_BASE_CHANGES differences from the base, lowest index first.
  Probs forward_from_base(const float* inputs, const float* base_hidden, const float* base_inputs) const;

  // Training, on the one thread that owns the network and with no pass running:
  // forward_with_gradients keeps what td_update needs; td_update takes one
  // gradient step of the squared error toward target.
  Probs forward_with_gradients(const float* inputs);
  void td_update(const Probs& target, float alpha);

  // Weight file: int32 n_hidden, n_inputs, 5, then w1 and w2 as float32,
  // little-endian. A failed load (unreadable, other sizes, too short, a
  // weight that is not finite) returns false and leaves the network as it was.
  bool save_weights(const std::string& path) const;
  bool load_weights(const std::string& path);
  // Whether the file opens, its header names these sizes and it is long
  // enough for their weights: what a network must know before it is built to
  // load the file. Reads the header only.
  static bool weight_file_fits(const std::string& path, int n_hidden, int n_inputs);
  // A network read straight from a weight file of these sizes, with no
  // initial weights drawn first: equal to a constructed network after a
  // successful load_weights. Null when that load would fail; once the
  // file's header matched, sizes the constructor refuses throw its
  // std::invalid_argument.
  static std::unique_ptr<NeuralNetwork> from_file(const std::string& path, int n_hidden, int n_inputs);

  // (Re)builds the input-major copy of w1 and the hidden biases. The passes
  // do this themselves when needed; never call it while a pass may run.
  void build_transposed_weights() const;

  // Both layers in file order, for tools that derive one network from
  // another: n_hidden rows of n_inputs weights and the bias, then 5 rows of
  // n_hidden weights and the bias. set_layers takes layers of the same
  // sizes (else std::invalid_argument).
  const std::vector<float>& input_layer() const { return w1_; }
  const std::vector<float>& output_layer() const { return w2_; }
  void set_layers(const std::vector<float>& w1, const std::vector<float>& w2);

 private:
  struct Unfilled {};
  // Checked sizes and zeroed layers, for from_file.
  NeuralNetwork(int n_hidden, int n_inputs, Unfilled);
  void ensure_transposed() const;
  // What the passes (engine/eval/network_passes.h) work on.
  NetworkWeights pass_weights() const;
  TrainingState training_state();

  int32_t n_hidden_;
  int32_t n_inputs_;
  std::vector<float> w1_;  // n_hidden rows: n_inputs weights, then the bias
  std::vector<float> w2_;  // 5 rows: n_hidden weights, then the bias
  // Input-major copy of the input weights: n_inputs rows of n_hidden,
  // zero-padded to a 64-byte stride, starting at the 64-byte aligned wt_.
  mutable std::vector<float> w1_transposed_;
  mutable const float* wt_ = nullptr;
  mutable std::vector<float> hidden_bias_;
  mutable std::atomic<bool> transposed_ready_{false};
  mutable std::mutex transposed_mutex_;
  std::vector<float> saved_inputs_;
  std::vector<float> saved_hidden_;  // n_hidden activations, then 1
  float saved_outputs_[5] = {};
  float output_grads_[5] = {};
  std::vector<float> hidden_grads_;
};

}  // namespace tavrin

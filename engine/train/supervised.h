// Supervised training of one network on positions with known outcome
// probabilities (for example rollout results): a fixed number of epochs, each
// visiting every sample once in a freshly shuffled order with one gradient
// step per sample, an optional benchmark after each epoch, a best-so-far
// weight file and periodic saves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/board/board.h"
#include "engine/eval/neural_network.h"
#include "engine/train/benchmark_scoring.h"
#include "engine/train/stop_check.h"

namespace tavrin {

// Settings and data of a supervised run (also the accelerated trainer's record).
struct SupervisedTrainConfig {
  int32_t n_hidden = 0;
  int32_t n_inputs = 0;
  float alpha = 0.0f;
  int32_t epochs = 0;
  int32_t batch_size = 0;  // chunks of the walk through the samples; no effect on the result
  uint32_t seed = 0;
  std::string weights_path;  // starting weights; empty: fresh
  std::string save_path;     // main weight file, + ".best" the best-so-far file; empty: none
  int32_t print_interval = 0;
  const float* inputs = nullptr;          // n rows of n_inputs
  const float* targets = nullptr;         // n rows of 5
  const float* sample_weights = nullptr;  // n, or null
  int32_t n = 0;
  const std::vector<BenchmarkScenario>* scenarios = nullptr;
};

struct SupervisedTrainResult {
  double best_score = 1e9;
  int32_t best_epoch = -1;
  int32_t epochs_completed = 0;
  double total_seconds = 0.0;
  std::string weights_path;
  std::string best_weights_path;
};

// Before a run, std::invalid_argument for settings the trainer cannot use:
// n_inputs outside 196..NeuralNetwork::MAX_INPUTS, an alpha that is not
// finite, a batch size below 1, a print interval of 0, or a save_path whose
// directory is missing or not writable.
void check_supervised_config(const SupervisedTrainConfig& config);

// One row of inputs for board: the extended encoding when n_inputs is 244,
// otherwise the Tesauro encoding followed by zeros (n_inputs >= 196).
void encode_training_row(const Board& board, int n_inputs, float* row);

// NeuralNetwork(n_hidden, n_inputs, 0.1, seed), loaded from weights_path
// when it is not empty (std::runtime_error "Failed to load weights: <path>").
std::shared_ptr<NeuralNetwork> make_supervised_network(const SupervisedTrainConfig& config);

// Trains nn on the config's inputs and targets. Each epoch shuffles the
// sample order (a forward Fisher-Yates shuffle with masked rejection draws
// from an mt19937 seeded with seed, so a seed gives the same orders
// everywhere), steps toward every target, scores the benchmark set if any,
// prints "Epoch ..." on the epochs that are multiples of print_interval and
// on the last one, saving save_path then, and saves save_path + ".best" on
// every new best score. With 244 inputs the benchmark judges race positions
// by a fresh untrained 196-input network. The stop check runs between
// samples and during scoring.
SupervisedTrainResult supervised_train(const std::shared_ptr<NeuralNetwork>& nn, const SupervisedTrainConfig& config,
                                       const StopCheck& stop = {});

}  // namespace tavrin

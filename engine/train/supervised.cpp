/*
 * Trains a network sample by sample on fixed input rows with five target values each, and supplies
 * the config check, row encoding and network construction used around a run. supervised_train
 * checks the config first, then for each epoch reshuffles the sample order with its own generator,
 * makes one forward pass and one td_update per sample, and afterwards scores the benchmark with a
 * strategy built once for the run. The weight files are replaced on print epochs and on each new
 * best score, and the stop check runs between samples and inside scoring.
 */
#include "engine/train/supervised.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <iomanip>
#include <numeric>
#include <random>
#include <stdexcept>

#include "engine/board/encoding.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "engine/train/console_line.h"
#include "engine/train/finite_setting.h"
#include "engine/train/training_files.h"

namespace tavrin {

namespace {

// Uniform in 0..r-1 (r >= 2): the low bits that can hold r - 1, drawn again
// while the value is r or more.
uint32_t masked_draw(std::mt19937& rng, uint32_t r) {
  // Since r >= 2, r - 1 is at least 1 and w at least 1; for r = 6, r - 1 = 5 has width 3, so the
  // mask is 7. A width of 32 takes the full mask because shifting 1u by 32 is undefined.
  const int w = std::bit_width(r - 1);
  const uint32_t mask = w >= 32 ? ~0u : (1u << w) - 1u;
  uint32_t v;
  do {
    v = static_cast<uint32_t>(rng()) & mask;
  } while (v >= r);
  return v;
}

// Forward Fisher-Yates: position i takes a uniform pick from positions i..n-1, with j as the
// offset from i. The loop stops before the last position, so every range has at least two values,
// as masked_draw requires.
void shuffle(std::vector<uint32_t>& order, std::mt19937& rng) {
  const size_t n = order.size();
  // Zero or one sample leaves the order as it is and does not advance the generator.
  if (n < 2) return;
  for (size_t i = 0; i + 1 < n; ++i) {
    const uint32_t j = masked_draw(rng, static_cast<uint32_t>(n - i));
    if (j != 0) std::swap(order[i], order[i + j]);
  }
}

// The strategy that plays the benchmark: the trained network alone, or for
// 244 inputs as contact network beside an untrained race network.
std::unique_ptr<Strategy> benchmark_strategy(const std::shared_ptr<NeuralNetwork>& nn, const SupervisedTrainConfig& c) {
  // The race network gets the trained network's hidden size and the run's seed, but it is never
  // trained here.
  if (c.n_inputs == EXTENDED_INPUTS) {
    auto race = std::make_shared<NeuralNetwork>(c.n_hidden, TESAURO_INPUTS, 0.1f, c.seed);
    return std::make_unique<MultiNNStrategy>(nn, nullptr, std::move(race));
  }
  return std::make_unique<NNStrategy>(nn);
}

}  // namespace

void check_supervised_config(const SupervisedTrainConfig& c) {
  if (c.n_inputs < TESAURO_INPUTS || c.n_inputs > NeuralNetwork::MAX_INPUTS) {
    throw std::invalid_argument("n_inputs must be between " + std::to_string(TESAURO_INPUTS) + " and " +
                                std::to_string(NeuralNetwork::MAX_INPUTS) + ", got " + std::to_string(c.n_inputs));
  }
  check_finite_setting("alpha", c.alpha);
  if (c.batch_size < 1) throw std::invalid_argument("batch_size must be at least 1, got " + std::to_string(c.batch_size));
  // print_interval is used as a modulus for every epoch, so 0 would divide by zero.
  if (c.print_interval == 0) throw std::invalid_argument("print_interval must not be 0");
  // The output location is checked only when a save path is given.
  if (!c.save_path.empty()) check_output_location(c.save_path);
}

void encode_training_row(const Board& board, int n_inputs, float* row) {
  // The extended encoding fills the whole row. Otherwise the row gets the Tesauro part plus zeros:
  // for n_inputs = 200, entries 196..199 are zeroed. This needs n_inputs >= TESAURO_INPUTS, which
  // check_supervised_config enforces.
  if (n_inputs == EXTENDED_INPUTS) {
    compute_extended_contact_inputs(board, row);
    return;
  }
  compute_tesauro_inputs(board, row);
  std::fill(row + TESAURO_INPUTS, row + n_inputs, 0.0f);
}

std::shared_ptr<NeuralNetwork> make_supervised_network(const SupervisedTrainConfig& c) {
  auto nn = std::make_shared<NeuralNetwork>(c.n_hidden, c.n_inputs, 0.1f, c.seed);
  if (!c.weights_path.empty() && !nn->load_weights(c.weights_path)) {
    throw std::runtime_error("Failed to load weights: " + c.weights_path);
  }
  return nn;
}

SupervisedTrainResult supervised_train(const std::shared_ptr<NeuralNetwork>& nn, const SupervisedTrainConfig& c,
                                       const StopCheck& stop) {
  // A bad config throws before the benchmark strategy is built or any weight changes.
  check_supervised_config(c);
  const bool benchmark = c.scenarios != nullptr && !c.scenarios->empty();
  const std::unique_ptr<Strategy> strategy = benchmark ? benchmark_strategy(nn, c) : nullptr;
  // A negative sample count is treated as zero: epochs still run, benchmark and save, and the
  // printed loss is 0.
  const size_t n = c.n > 0 ? static_cast<size_t>(c.n) : 0;
  const size_t ni = static_cast<size_t>(c.n_inputs);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::mt19937 rng(c.seed);

  SupervisedTrainResult result;
  if (!c.save_path.empty()) {
    result.weights_path = c.save_path;
    result.best_weights_path = c.save_path + ".best";
  }
  StopSignal signal(stop);
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  for (int e = 0; e < c.epochs; ++e) {
    // Here should_stop only turns true after the check has thrown, so rethrow_if_stopped always
    // leaves with that exception.
    if (signal.should_stop()) signal.rethrow_if_stopped();
    shuffle(order, rng);
    double loss = 0.0;
    // Each sample gets its own update, so batch_size only splits the walk and any value gives the
    // same weights.
    for (size_t chunk = 0; chunk < n; chunk += static_cast<size_t>(c.batch_size)) {
      const size_t end = std::min(n, chunk + static_cast<size_t>(c.batch_size));
      for (size_t k = chunk; k < end; ++k) {
        if (signal.should_stop()) signal.rethrow_if_stopped();
        const size_t s = order[k];
        // The loss uses the outputs from before this sample's update.
        const Probs out = nn->forward_with_gradients(c.inputs + s * ni);
        const float* t = c.targets + s * 5;
        nn->td_update({t[0], t[1], t[2], t[3], t[4]}, c.alpha);
        for (int j = 0; j < 5; ++j) {
          const float d = out[j] - t[j];
          // Squared errors are summed over all five outputs and divided by n when printed. If
          // every output is off by 0.1, a sample adds 0.05.
          loss += static_cast<double>(d * d);
        }
      }
    }
    const double elapsed = seconds();
    // The benchmark is scored after every epoch, not only on print epochs; -1.0 marks a run
    // without one.
    const double score = benchmark ? score_benchmarks(*strategy, *c.scenarios, 0, stop).score() : -1.0;
    // With print_interval 10 and 25 epochs, the epochs printed are 0, 10, 20 and 24.
    const bool print = e % c.print_interval == 0 || e == c.epochs - 1;
    if (print) {
      // Right-aligned explicitly: the pair trainer leaves the stream left-justified.
      ConsoleLine() << "Epoch " << std::right << std::setw(4) << e << "  loss=" << std::fixed << std::setprecision(6)
                    << (n > 0 ? loss / static_cast<double>(n) : 0.0) << "  score=" << std::setprecision(2) << score
                    << "  time=" << std::setprecision(1) << elapsed << "s";
    }
    // Lower scores are better. score >= 0 excludes the -1.0 of runs without a benchmark, and the
    // first real score always beats the initial 1e9. best_score and best_epoch are tracked even
    // when no file is saved.
    if (score >= 0 && score < result.best_score) {
      if (!result.best_weights_path.empty()) save_weights_replacing(*nn, result.best_weights_path);
      result.best_score = score;
      result.best_epoch = e;
    }
    // The main file is written only on print epochs, so the last epoch is always saved.
    if (print && !c.save_path.empty()) save_weights_replacing(*nn, c.save_path);
    result.epochs_completed = e + 1;
  }
  result.total_seconds = seconds();
  return result;
}

}  // namespace tavrin

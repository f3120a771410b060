#include "engine/train/widening.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/eval/neural_network.h"
#include "engine/train/training_files.h"

namespace tavrin {

namespace {

// The mover's inputs sit at the same places in both encodings; the
// opponent's Tesauro block is the extended encoding's opponent points
// followed by the first two values of its side block.
constexpr int kMoverInputs = TESAURO_OPPONENT_POINTS;                          // 0..97
constexpr int kOpponentInputs = TESAURO_INPUTS - TESAURO_OPPONENT_POINTS;      // 98 values
constexpr int kWideOpponentStart = EXTENDED_OPPONENT_POINTS;                   // 122..219

}  // namespace

void widen_tesauro_to_extended(const std::string& src_weights, const std::string& dst_weights, int n_hidden,
                               uint32_t seed) {
  NeuralNetwork source(n_hidden, TESAURO_INPUTS, 0.1f, 42);
  if (!source.load_weights(src_weights)) throw std::runtime_error("Failed to load source weights: " + src_weights);
  NeuralNetwork wide(n_hidden, EXTENDED_INPUTS, 0.01f, seed);

  const std::vector<float>& src = source.input_layer();
  std::vector<float> w1 = wide.input_layer();
  const size_t src_row = TESAURO_INPUTS + 1, wide_row = EXTENDED_INPUTS + 1;
  for (size_t h = 0; h < static_cast<size_t>(n_hidden); ++h) {
    const float* from = &src[h * src_row];
    float* to = &w1[h * wide_row];
    std::copy_n(from, kMoverInputs, to);
    std::copy_n(from + TESAURO_OPPONENT_POINTS, kOpponentInputs, to + kWideOpponentStart);
    to[EXTENDED_INPUTS] = from[TESAURO_INPUTS];
  }
  wide.set_layers(w1, source.output_layer());
  try {
    save_weights_replacing(wide, dst_weights);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("Failed to save extended weights: " + dst_weights);
  }
}

}  // namespace tavrin

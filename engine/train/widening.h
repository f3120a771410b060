// Widening a trained 196-input network (Tesauro encoding) into the starting
// point of a 244-input network (extended encoding).
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// Loads src_weights into NeuralNetwork(n_hidden, 196, 0.1, 42) (failure:
// std::runtime_error "Failed to load source weights: <src>"), builds
// NeuralNetwork(n_hidden, 244, 0.01, seed) and gives it the source's output
// layer, the source's first-layer weights of the mover's 98 inputs (0..97,
// the same places in both encodings), of the opponent's 98 inputs (source
// 98..195 to wide 122..219, where the extended encoding holds the same
// values in the same order) and the hidden biases; every other weight keeps
// its fresh random value. The result is written to dst_weights through a
// temporary file (failure: std::runtime_error "Failed to save extended
// weights: <dst>").
void widen_tesauro_to_extended(const std::string& src_weights, const std::string& dst_weights, int n_hidden,
                               uint32_t seed);

}  // namespace tavrin

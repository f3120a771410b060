// Building a strategy's network from its weight file.
#pragma once

#include <memory>
#include <string>

#include "engine/eval/neural_network.h"

namespace tavrin {

// The network of the weight file at path, as NeuralNetwork(n_hidden,
// n_inputs, 0.1, 42) would be after load_weights(path), read straight from
// the file (from the network cache when the calling thread opted in). A
// failed load (including a hidden size below 1) throws
// std::runtime_error(failure_text + path). The file's header and length are
// checked before the network is built.
std::shared_ptr<NeuralNetwork> load_network(const std::string& path, int n_hidden, int n_inputs,
                                            const std::string& failure_text);

// Throws std::invalid_argument naming role when nn is null or does not have
// n_inputs inputs; otherwise returns nn.
std::shared_ptr<NeuralNetwork> checked_network(std::shared_ptr<NeuralNetwork> nn, int n_inputs,
                                               const std::string& role);

}  // namespace tavrin

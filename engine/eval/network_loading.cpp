#include "engine/eval/network_loading.h"

#include <stdexcept>

#include "engine/eval/network_cache.h"

namespace tavrin {

std::shared_ptr<NeuralNetwork> load_network(const std::string& path, int n_hidden, int n_inputs,
                                            const std::string& failure_text) {
  // No weight file holds a network without hidden units: such a size fails
  // like any other size that does not match the file.
  if (n_hidden < 1) throw std::runtime_error(failure_text + path);
  std::shared_ptr<NeuralNetwork> nn = network_cache_in_scope() ? cached_network(path, n_hidden, n_inputs)
                                                                : NeuralNetwork::from_file(path, n_hidden, n_inputs);
  if (!nn) throw std::runtime_error(failure_text + path);
  return nn;
}

std::shared_ptr<NeuralNetwork> checked_network(std::shared_ptr<NeuralNetwork> nn, int n_inputs,
                                               const std::string& role) {
  if (!nn) throw std::invalid_argument(role + " network is missing");
  if (nn->n_inputs() != n_inputs) {
    throw std::invalid_argument(role + " network needs " + std::to_string(n_inputs) + " inputs, got " +
                                std::to_string(nn->n_inputs()));
  }
  return nn;
}

}  // namespace tavrin

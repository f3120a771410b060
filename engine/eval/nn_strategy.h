// One network for every position: 244-input networks get the extended
// contact encoding, 196-input networks the Tesauro encoding.
#pragma once

#include <memory>
#include <string>

#include "engine/eval/neural_network.h"
#include "engine/eval/strategy.h"

namespace tavrin {

class NNStrategy : public Strategy {
 public:
  // Shares nn. Throws std::invalid_argument for a null network or one whose
  // input count is neither 196 nor 244.
  explicit NNStrategy(std::shared_ptr<NeuralNetwork> nn);
  // Builds NeuralNetwork(n_hidden, n_inputs, 0.1, 42) and loads weights_path;
  // std::runtime_error "Failed to load weights from: <path>" when that fails.
  NNStrategy(const std::string& weights_path, int n_hidden, int n_inputs);

  // The race flag is ignored: the network and encoding are fixed.
  double evaluate(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, bool race) const override;
  using Strategy::evaluate_probs;
  // Finished candidates are scored first, then the rest in one batched pass;
  // the first of equal scores wins within each group.
  int best_move_index(const Boards& candidates, bool race) const override;
  using Strategy::best_move_index;

 private:
  void encode(const Board& board, float* out) const;

  std::shared_ptr<NeuralNetwork> nn_;
};

}  // namespace tavrin

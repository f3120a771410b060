// Up to three networks chosen by the type of each evaluated position: race
// (196 inputs, Tesauro encoding), crashed and contact (244 inputs, extended
// encoding). Crashed positions use the contact network when there is no
// crashed one.
#pragma once

#include <memory>
#include <string>

#include "engine/eval/neural_network.h"
#include "engine/eval/strategy.h"

namespace tavrin {

enum PosType { CONTACT = 0, CRASHED = 1, RACE = 2 };

// RACE when is_race, else CRASHED when is_crashed, else CONTACT.
PosType position_type(const Board& board);

class MultiNNStrategy : public Strategy {
 public:
  // Shares the networks; crashed may be null. Throws std::invalid_argument
  // for a null contact or race network and for input counts other than 244
  // (contact, crashed) and 196 (race).
  MultiNNStrategy(std::shared_ptr<NeuralNetwork> contact, std::shared_ptr<NeuralNetwork> crashed,
                  std::shared_ptr<NeuralNetwork> race);
  // Path forms: networks (hidden, 244 or 196, 0.1, 42) loaded in the order
  // contact, crashed, race; the first failure throws std::runtime_error
  // "Failed to load <contact|crashed|race> weights from: <path>".
  MultiNNStrategy(const std::string& contact_weights, const std::string& race_weights, int n_hidden);
  MultiNNStrategy(const std::string& contact_weights, const std::string& crashed_weights,
                  const std::string& race_weights, int n_hidden);
  MultiNNStrategy(const std::string& contact_weights, const std::string& crashed_weights,
                  const std::string& race_weights, int n_hidden_contact, int n_hidden_crashed, int n_hidden_race);

  const NeuralNetwork* select_nn(PosType type) const;
  double evaluate_with_nn(const Board& board, PosType type) const;
  Probs probs_with_nn(const Board& board, PosType type) const;

  // The race flag is ignored: each board is classified by itself.
  double evaluate(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, bool race) const override;
  using Strategy::evaluate_probs;
  int best_move_index(const Boards& candidates, bool race) const override;
  using Strategy::best_move_index;

 private:
  std::shared_ptr<NeuralNetwork> contact_nn_;
  std::shared_ptr<NeuralNetwork> crashed_nn_;
  std::shared_ptr<NeuralNetwork> race_nn_;
};

}  // namespace tavrin

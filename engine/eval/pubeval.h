// Tesauro-style linear evaluator: 122 inputs of a post-move board times a
// contact or a race weight vector. Serves as the cheap opponent and reply
// pre-filter; its score is unbounded, not a probability.
#pragma once

#include <array>

#include "engine/eval/strategy.h"

namespace tavrin {

class PubEval : public Strategy {
 public:
  // Built-in weight sets; any value other than TESAURO selects LISTNET.
  enum WeightSource : int { TESAURO = 0, LISTNET = 1 };
  static constexpr int N_INPUTS = 122;

  explicit PubEval(WeightSource source = TESAURO);

  // The 122 inputs of board: five per point from 24 down to 1, then the
  // opponent's bar count halved and the mover's borne-off count over 15.
  void compute_inputs(const Board& board, double* out) const;

  // 2 / 1 when the mover has borne off all checkers (opponent none / some),
  // -2 / -1 mirrored, otherwise the dot product of the inputs with the race
  // weights when race is set, else with the contact weights.
  double evaluate(const Board& post, bool race) const override;

 private:
  std::array<double, N_INPUTS> contact_;
  std::array<double, N_INPUTS> race_;
};

}  // namespace tavrin

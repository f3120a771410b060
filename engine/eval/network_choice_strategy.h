// The Strategy slots shared by the strategies that pick one network (or one
// blended evaluation) per call: the game-plan, plan-pair and back-game
// strategies. Derived supplies the choice; this class supplies when it is
// made and how candidate lists are scored:
// - one-board evaluations choose from the evaluated board;
// - everything given the position before the move chooses once from that
//   position and evaluates all candidates with that choice;
// - the move choice given only a race flag takes race_choice(race);
// - the batch forms (slots 12 to 14) run one full pass and incremental passes
//   from it when the choice is a single network, and one evaluation per
//   candidate otherwise.
// Finished games never reach a network. The candidate operations other than
// best_move_index return -1 for an empty list and write nothing then.
//
// Derived provides (the base is its friend):
//   Choice choose(const Board& board) const;
//   Choice race_choice(bool race) const;
//   Probs probs_with_nn(const Board& board, Choice choice) const;
//   const NeuralNetwork* single_network(Choice choice, bool& tesauro) const;  // null for a blend
// The member functions are instantiated once per derived class in its .cpp
// (network_choice_strategy_impl.h).
#pragma once

#include "engine/eval/strategy.h"

namespace tavrin {

template <class Derived, class Choice>
class NetworkChoiceStrategy : public Strategy {
 public:
  double evaluate(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, const Board& pre) const override;
  int best_move_index(const Boards& candidates, bool race) const override;
  int best_move_index(const Boards& candidates, const Board& pre) const override;
  int evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const override;
  int batch_evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const override;
  int batch_evaluate_candidates_equity_probs(const Boards& candidates, const Board& pre, double* equities,
                                             Probs* probs) const override;
  int batch_evaluate_candidates_best_prob(const Boards& candidates, const Board& pre, double* equities,
                                          Probs* best) const override;

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  int scan(const Boards& candidates, Choice choice, double* equities, Probs* probs, Probs* best) const;
  int batch(const Boards& candidates, const Board& pre, double* equities, Probs* probs, Probs* best) const;
};

}  // namespace tavrin

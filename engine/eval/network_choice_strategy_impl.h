// Member definitions of NetworkChoiceStrategy; included only by the .cpp of
// each derived strategy, which instantiates the class for itself.
#pragma once

#include "engine/eval/candidate_passes.h"
#include "engine/eval/network_choice_strategy.h"

namespace tavrin {

// The equity is the cubeless equity of the probabilities from evaluate_probs, so finished games
// and the network choice follow the same rules as there.
template <class Derived, class Choice>
double NetworkChoiceStrategy<Derived, Choice>::evaluate(const Board& post, bool race) const {
  return cubeless_equity_of(evaluate_probs(post, race));
}

template <class Derived, class Choice>
Probs NetworkChoiceStrategy<Derived, Choice>::evaluate_probs(const Board& post, bool) const {
  // A non-zero result marks a finished game, which is scored by terminal_probs without reaching
  // any network.
  const int r = check_game_over(post);
  // The race flag is ignored: the choice is made from the evaluated board itself.
  return r != 0 ? terminal_probs(r) : self().probs_with_nn(post, self().choose(post));
}

template <class Derived, class Choice>
Probs NetworkChoiceStrategy<Derived, Choice>::evaluate_probs(const Board& post, const Board& pre) const {
  const int r = check_game_over(post);
  // The choice comes from the position before the move, so every candidate reached from the same
  // pre gets the same network or blend.
  return r != 0 ? terminal_probs(r) : self().probs_with_nn(post, self().choose(pre));
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::scan(const Boards& candidates, Choice choice, double* equities,
                                                 Probs* probs, Probs* best) const {
  // Every candidate is evaluated with the one choice passed in; the three output pointers pass
  // through as given, and only the ones the caller supplied are non-null.
  return candidate_passes::scan(
      candidates, [&](const Board& b) { return self().probs_with_nn(b, choice); }, {equities, probs, best});
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::best_move_index(const Boards& candidates, bool race) const {
  // With zero or one candidate the answer is index 0 and nothing is evaluated, even for an empty
  // list, unlike the -1 of the other candidate operations.
  if (candidates.size() < 2) return 0;
  // Only the race flag is known here, so race_choice stands in for choose.
  return scan(candidates, self().race_choice(race), nullptr, nullptr, nullptr);
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::best_move_index(const Boards& candidates, const Board& pre) const {
  if (candidates.size() < 2) return 0;
  return scan(candidates, self().choose(pre), nullptr, nullptr, nullptr);
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::evaluate_candidates_equity(const Boards& candidates, const Board& pre,
                                                                       double* equities) const {
  // An empty list returns -1 before any choice is made, leaving equities untouched.
  if (candidates.empty()) return -1;
  return scan(candidates, self().choose(pre), equities, nullptr, nullptr);
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::batch(const Boards& candidates, const Board& pre, double* equities,
                                                  Probs* probs, Probs* best) const {
  if (candidates.empty()) return -1;
  const Choice choice = self().choose(pre);
  bool tesauro = false;
  // single_network also sets tesauro, which incremental needs to build matching inputs for that
  // network.
  const NeuralNetwork* net = self().single_network(choice, tesauro);
  // A blend has no single network to run incremental passes on, so each candidate gets its own
  // full evaluation.
  if (net == nullptr) return scan(candidates, choice, equities, probs, best);
  return candidate_passes::incremental(candidates, *net, tesauro, {equities, probs, best});
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::batch_evaluate_candidates_equity(const Boards& candidates,
                                                                             const Board& pre,
                                                                             double* equities) const {
  // Only equities are asked for; probs and best stay null.
  return batch(candidates, pre, equities, nullptr, nullptr);
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::batch_evaluate_candidates_equity_probs(const Boards& candidates,
                                                                                   const Board& pre,
                                                                                   double* equities,
                                                                                   Probs* probs) const {
  return batch(candidates, pre, equities, probs, nullptr);
}

template <class Derived, class Choice>
int NetworkChoiceStrategy<Derived, Choice>::batch_evaluate_candidates_best_prob(const Boards& candidates,
                                                                                const Board& pre,
                                                                                double* equities,
                                                                                Probs* best) const {
  return batch(candidates, pre, equities, nullptr, best);
}

}  // namespace tavrin

// Five networks, one per game plan (purerace, racing, attacking, priming,
// anchoring), chosen by the game plan of a position (network_choice_strategy.h
// says which position chooses in each operation). The move choice given only
// a race flag takes the purerace network for a race and the attacking network
// otherwise. The purerace network takes the 196-input encoding, the others
// the 244-input encoding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/eval/neural_network.h"
#include "engine/eval/network_choice_strategy.h"

namespace tavrin {

class GamePlanStrategy : public NetworkChoiceStrategy<GamePlanStrategy, GamePlan> {
 public:
  // Shares the five networks (a trainer keeps updating the very objects the
  // strategy evaluates). Throws std::invalid_argument for a null network or
  // one whose input count does not fit its plan (196 purerace, 244 others).
  GamePlanStrategy(std::shared_ptr<NeuralNetwork> purerace, std::shared_ptr<NeuralNetwork> racing,
                   std::shared_ptr<NeuralNetwork> attacking, std::shared_ptr<NeuralNetwork> priming,
                   std::shared_ptr<NeuralNetwork> anchoring);
  // Builds NeuralNetwork(hidden, 196 or 244, 0.1, 42) per plan in plan order,
  // each loaded at once; the first failure throws std::runtime_error
  // "Failed to load <plan> weights: <path>" and later plans are not built.
  GamePlanStrategy(const std::string& purerace_weights, const std::string& racing_weights,
                   const std::string& attacking_weights, const std::string& priming_weights,
                   const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring);
  // Entries 0..4 in plan order. Both lists must hold exactly five entries,
  // else std::invalid_argument before any network is built.
  GamePlanStrategy(const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes);

  // The plan's network; plan values above 4 give the attacking network.
  const NeuralNetwork* select_nn(GamePlan plan) const;
  // One full pass of the plan's network on board (196 inputs for purerace,
  // else 244); board must not be a finished game.
  Probs probs_with_nn(const Board& board, GamePlan plan) const;
  double evaluate_with_nn(const Board& board, GamePlan plan) const;

  // probs[indices[i]] = evaluate_probs(boards[indices[i]], race) for every
  // i < count (race is not used): consecutive boards of one game plan go
  // through their network two at a time, which reads its weights once for
  // both; the results are those of one board at a time.
  void evaluate_probs_many(const Boards& boards, const int* indices, int count, Probs* probs) const;

 private:
  friend class NetworkChoiceStrategy<GamePlanStrategy, GamePlan>;
  GamePlan choose(const Board& board) const { return classify_game_plan(board); }
  GamePlan race_choice(bool race) const { return race ? GamePlan::PURERACE : GamePlan::ATTACKING; }
  const NeuralNetwork* single_network(GamePlan plan, bool& tesauro) const;

  std::shared_ptr<NeuralNetwork> purerace_nn_;
  std::shared_ptr<NeuralNetwork> racing_nn_;
  std::shared_ptr<NeuralNetwork> attacking_nn_;
  std::shared_ptr<NeuralNetwork> priming_nn_;
  std::shared_ptr<NeuralNetwork> anchoring_nn_;
};

extern template class NetworkChoiceStrategy<GamePlanStrategy, GamePlan>;

}  // namespace tavrin

/*
 * Wraps the evaluator classes for Python. Constructors forward their arguments unchanged to
 * make_unique or make_shared. Every evaluate_board form converts both boards with to_board,
 * evaluates, and packs the five probabilities and their equity through probs_result. NNStrategy
 * and MultiNNStrategy receive only a race flag derived from the pre-move board, while the Strategy
 * path used by the game-plan strategies passes the pre-move board itself. The
 * BackgameAwarePairStrategy helpers expose its network selection and root pinning by converting a
 * board and forwarding it.
 */
#include "python/adapters/evaluator_adapters.h"

namespace tavrin::adapters {

namespace {

// The parentheses fix the order of the double additions, so probs_result and compute_equity give
// identical values. With p = {0.6, 0.2, 0.1, 0.05, 0.01}: 2*0.6-1 = 0.2, +0.2 = 0.4, -0.05 = 0.35,
// +0.1 = 0.45, -0.01 = 0.44.
double equity_in_order(const Probs& p) {
  return ((((2.0 * p[0] - 1.0) + p[1]) - p[3]) + p[2]) - p[4];
}

// The one-board evaluation with the race flag of the position before the
// move; both boards are checked first.
py::dict evaluate_with_race_flag(const Strategy& s, const BoardArg& board, const BoardArg& pre_move_board) {
  // Both boards are converted, and so checked, before evaluating, even though the pre-move board
  // only contributes is_race.
  const Board post = to_board(board);
  const Board pre = to_board(pre_move_board);
  return probs_result(s.evaluate_probs(post, is_race(pre)));
}

}  // namespace

py::dict probs_result(const Probs& p) {
  py::dict out;
  out["probs"] = probs_to_list(p);
  // The equity is computed in double from the float probabilities rather than read from the
  // strategy.
  out["equity"] = equity_in_order(p);
  return out;
}

std::unique_ptr<PubEval> py_PubEval_init(PubEval::WeightSource weights) { return std::make_unique<PubEval>(weights); }

// Shared ownership lets one network be handed to py_NNStrategy_init_network and then kept alive
// both by Python and by the strategy.
std::shared_ptr<NeuralNetwork> py_NeuralNetwork_init(int n_hidden, int n_inputs, float eps, uint32_t seed) {
  return std::make_shared<NeuralNetwork>(n_hidden, n_inputs, eps, seed);
}

// Same ordered formula as the "equity" entry of probs_result.
double py_NeuralNetwork_compute_equity(const std::array<float, 5>& probs) { return equity_in_order(probs); }

std::unique_ptr<NNStrategy> py_NNStrategy_init_network(std::shared_ptr<NeuralNetwork> network) {
  // The null check comes before the move, so an NNStrategy is never built around an empty network.
  if (!network) throw py::type_error("NNStrategy(): the network must be a NeuralNetwork, not None");
  return std::make_unique<NNStrategy>(std::move(network));
}

std::unique_ptr<NNStrategy> py_NNStrategy_init_path(const std::string& weights_path, int n_hidden, int n_inputs) {
  return std::make_unique<NNStrategy>(weights_path, n_hidden, n_inputs);
}

// Race-flag path: of the pre-move board, only is_race is seen by the strategy.
py::dict py_NNStrategy_evaluate_board(const NNStrategy& s, const BoardArg& board, const BoardArg& pre_move_board) {
  return evaluate_with_race_flag(s, board, pre_move_board);
}

std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_2nn(const std::string& contact_weights,
                                                             const std::string& race_weights, int n_hidden) {
  return std::make_unique<MultiNNStrategy>(contact_weights, race_weights, n_hidden);
}

std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_3nn(const std::string& contact_weights,
                                                             const std::string& crashed_weights,
                                                             const std::string& race_weights, int n_hidden) {
  return std::make_unique<MultiNNStrategy>(contact_weights, crashed_weights, race_weights, n_hidden);
}

std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_3nn_sizes(const std::string& contact_weights,
                                                                   const std::string& crashed_weights,
                                                                   const std::string& race_weights,
                                                                   int n_hidden_contact, int n_hidden_crashed,
                                                                   int n_hidden_race) {
  return std::make_unique<MultiNNStrategy>(contact_weights, crashed_weights, race_weights, n_hidden_contact,
                                           n_hidden_crashed, n_hidden_race);
}

py::dict py_MultiNNStrategy_evaluate_board(const MultiNNStrategy& s, const BoardArg& board,
                                           const BoardArg& pre_move_board) {
  return evaluate_with_race_flag(s, board, pre_move_board);
}

// Unlike evaluate_with_race_flag, the whole pre-move board reaches evaluate_probs, so the strategy
// can use more than the race flag.
py::dict py_Strategy_evaluate_board(const Strategy& s, const BoardArg& board, const BoardArg& pre_move_board) {
  const Board post = to_board(board);
  const Board pre = to_board(pre_move_board);
  return probs_result(s.evaluate_probs(post, pre));
}

std::shared_ptr<GamePlanStrategy> py_GamePlanStrategy_init(const std::string& purerace_weights,
                                                           const std::string& racing_weights,
                                                           const std::string& attacking_weights,
                                                           const std::string& priming_weights,
                                                           const std::string& anchoring_weights,
                                                           int n_hidden_purerace, int n_hidden_racing,
                                                           int n_hidden_attacking, int n_hidden_priming,
                                                           int n_hidden_anchoring) {
  return std::make_shared<GamePlanStrategy>(purerace_weights, racing_weights, attacking_weights, priming_weights,
                                            anchoring_weights, n_hidden_purerace, n_hidden_racing,
                                            n_hidden_attacking, n_hidden_priming, n_hidden_anchoring);
}

py::dict py_GamePlanStrategy_evaluate_board(const GamePlanStrategy& s, const BoardArg& board,
                                            const BoardArg& pre_move_board) {
  // The game-plan, pair and backgame forms all pass through the Strategy path as a base-class
  // reference.
  return py_Strategy_evaluate_board(s, board, pre_move_board);
}

std::shared_ptr<GamePlanPairStrategy> py_GamePlanPairStrategy_init(const std::vector<std::string>& weight_paths,
                                                                   const std::vector<int>& hidden_sizes) {
  return std::make_shared<GamePlanPairStrategy>(weight_paths, hidden_sizes);
}

py::dict py_GamePlanPairStrategy_evaluate_board(const GamePlanPairStrategy& s, const BoardArg& board,
                                                const BoardArg& pre_move_board) {
  return py_Strategy_evaluate_board(s, board, pre_move_board);
}

std::shared_ptr<BackgameAwarePairStrategy> py_BackgameAwarePairStrategy_init(
    const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, bool phase_containment) {
  return std::make_shared<BackgameAwarePairStrategy>(weight_paths, hidden_sizes, phase_containment);
}

py::dict py_BackgameAwarePairStrategy_evaluate_board(const BackgameAwarePairStrategy& s, const BoardArg& board,
                                                     const BoardArg& pre_move_board) {
  return py_Strategy_evaluate_board(s, board, pre_move_board);
}

int py_BackgameAwarePairStrategy_select_nn_idx(const BackgameAwarePairStrategy& s, const BoardArg& board) {
  // The board is checked by to_board before the strategy picks a network index for it.
  return s.select_nn_idx(to_board(board));
}

std::vector<int> py_BackgameAwarePairStrategy_root_pinned(const BackgameAwarePairStrategy& s) {
  return s.root_pinned();
}

// The root board is checked like any other before its pin is looked up.
int py_BackgameAwarePairStrategy_root_pin_for(const BackgameAwarePairStrategy& s, const BoardArg& root) {
  return s.root_pin_for(to_board(root));
}

}  // namespace tavrin::adapters

// Adapters of the evaluator classes: construction, one-position evaluation
// and the NeuralNetwork helpers.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/neural_network.h"
#include "engine/eval/nn_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/eval/strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// {"probs": five floats, "equity": ((((2p0 - 1) + p1) - p3) + p2) - p4 in double}.
py::dict probs_result(const Probs& p);

// The caller becomes the sole owner of the new PubEval, built from the chosen weight source.
std::unique_ptr<PubEval> py_PubEval_init(PubEval::WeightSource weights);

// Shared ownership so the same network can later be given to py_NNStrategy_init_network.
std::shared_ptr<NeuralNetwork> py_NeuralNetwork_init(int n_hidden, int n_inputs, float eps, uint32_t seed);
// Uses the same ordered formula as probs_result; for example, probs {0.5, 0, 0, 0, 0} give 0.
double py_NeuralNetwork_compute_equity(const std::array<float, 5>& probs);
// The weight file operations; a path holding a NUL character is a ValueError.
bool py_NeuralNetwork_save_weights(const NeuralNetwork& nn, const std::string& path);
bool py_NeuralNetwork_load_weights(NeuralNetwork& nn, const std::string& path);

// None for the network is a TypeError, like None for any other object argument.
std::unique_ptr<NNStrategy> py_NNStrategy_init_network(std::shared_ptr<NeuralNetwork> network);
// Loads one network from the weight file with the given layer sizes.
std::unique_ptr<NNStrategy> py_NNStrategy_init_path(const std::string& weights_path, int n_hidden, int n_inputs);
// The strategy sees only is_race of pre_move_board, but both boards are still converted and
// checked.
py::dict py_NNStrategy_evaluate_board(const NNStrategy& s, const BoardArg& board, const BoardArg& pre_move_board);

// Contact and race networks share one hidden size.
std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_2nn(const std::string& contact_weights,
                                                             const std::string& race_weights, int n_hidden);
// Three networks, all with the single hidden size given.
std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_3nn(const std::string& contact_weights,
                                                             const std::string& crashed_weights,
                                                             const std::string& race_weights, int n_hidden);
// Each of the three networks gets its own hidden size, in the same order as the weight paths.
std::unique_ptr<MultiNNStrategy> py_MultiNNStrategy_init_3nn_sizes(const std::string& contact_weights,
                                                                   const std::string& crashed_weights,
                                                                   const std::string& race_weights,
                                                                   int n_hidden_contact, int n_hidden_crashed,
                                                                   int n_hidden_race);
// Same race-flag path as the NNStrategy form.
py::dict py_MultiNNStrategy_evaluate_board(const MultiNNStrategy& s, const BoardArg& board,
                                           const BoardArg& pre_move_board);

// Passes the full pre-move board to evaluate_probs; the game-plan, pair and backgame forms all
// forward here.
py::dict py_Strategy_evaluate_board(const Strategy& s, const BoardArg& board, const BoardArg& pre_move_board);

// One weight path and one hidden size per game plan, forwarded in the order given; the result is
// shared so searches can hold it.
std::shared_ptr<GamePlanStrategy> py_GamePlanStrategy_init(const std::string& purerace_weights,
                                                           const std::string& racing_weights,
                                                           const std::string& attacking_weights,
                                                           const std::string& priming_weights,
                                                           const std::string& anchoring_weights,
                                                           int n_hidden_purerace, int n_hidden_racing,
                                                           int n_hidden_attacking, int n_hidden_priming,
                                                           int n_hidden_anchoring);
// Forwards to py_Strategy_evaluate_board.
py::dict py_GamePlanStrategy_evaluate_board(const GamePlanStrategy& s, const BoardArg& board,
                                            const BoardArg& pre_move_board);

// The two lists are forwarded to the constructor unchanged.
std::shared_ptr<GamePlanPairStrategy> py_GamePlanPairStrategy_init(const std::vector<std::string>& weight_paths,
                                                                   const std::vector<int>& hidden_sizes);
py::dict py_GamePlanPairStrategy_evaluate_board(const GamePlanPairStrategy& s, const BoardArg& board,
                                                const BoardArg& pre_move_board);

// phase_containment is forwarded as given; the stage9 search factory always passes false.
std::shared_ptr<BackgameAwarePairStrategy> py_BackgameAwarePairStrategy_init(
    const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, bool phase_containment);
// Forwards to py_Strategy_evaluate_board.
py::dict py_BackgameAwarePairStrategy_evaluate_board(const BackgameAwarePairStrategy& s, const BoardArg& board,
                                                     const BoardArg& pre_move_board);
// Index of the network the strategy selects for a checked board.
int py_BackgameAwarePairStrategy_select_nn_idx(const BackgameAwarePairStrategy& s, const BoardArg& board);
// Returns a copy of the strategy's root-pinned list.
std::vector<int> py_BackgameAwarePairStrategy_root_pinned(const BackgameAwarePairStrategy& s);
// Pin the strategy reports for a checked root board.
int py_BackgameAwarePairStrategy_root_pin_for(const BackgameAwarePairStrategy& s, const BoardArg& root);

}  // namespace tavrin::adapters

// Registration of the module's content. The module initialisation calls these
// in one fixed order (module.cpp); each family file defines the functions for
// the rows in which that family's names appear, so overloads chain and
// defaults exist in the order Python callers rely on.
#pragma once

#include <pybind11/pybind11.h>

namespace tavrin::registration {

namespace py = pybind11;

// Position functions and encoders (register_position.cpp).
void position_row6_features(py::module_& m);  // is_race .. init_escape_tables
void position_row6_moves(py::module_& m);     // flip_board .. invert_probs_py
void position_row9_pips(py::module_& m);      // pip_counts
void position_row12_pairs(py::module_& m);    // classify_game_plan_pairs_batch, game_plan_pair_names

// Cube classes and functions (register_cube.cpp).
void cube_row9_theory(py::module_& m);     // CubeOwner .. match_live_cash_points
void cube_row9_pair(py::module_& m);       // evaluate_cube_decision_pair, cube_decision_nply_pair, cube_efficiency
void cube_row9_decisions(py::module_& m);  // cube_decision_1ply, evaluate_cube_decision, cube_decision_nply
void cube_row13_unified(py::module_& m);   // evaluate_cube_decision_unified, cube_decision_nply_unified

// Rollout classes and functions (register_rollout.cpp).
void rollout_row8_classes(py::module_& m);  // RolloutConfig .. create_rollout_hybrid_5nn
void rollout_row9_cube(py::module_& m);     // cube_decision_rollout
void rollout_row12_pair(py::module_& m);    // create_rollout_pair
void rollout_row13_stage9(py::module_& m);  // create_rollout_stage9
void rollout_row13_factory(py::module_& m); // create_rollout

// Batch analysis (register_batch.cpp).
void batch_row10(py::module_& m);  // batch_evaluate_positions, batch_evaluate_post_move, batch_checker_play

// Evaluator classes (register_evaluators.cpp).
void evaluators_row2_pubeval(py::module_& m);    // PubEvalWeights, PubEval
void evaluators_row3_networks(py::module_& m);   // NeuralNetwork, NNStrategy, MultiNNStrategy
void evaluators_row5_gameplan(py::module_& m);   // Strategy, GamePlanStrategy
void evaluators_row12_pair(py::module_& m);      // GamePlanPairStrategy
void evaluators_row13_backgame(py::module_& m);  // BackgameAwarePairStrategy
void evaluators_row13_factory(py::module_& m);   // create_strategy

// Bearoff classes (register_bearoff.cpp).
void bearoff_row11(py::module_& m);  // BearoffDB, BearoffStrategy

// Benchmark, rating and self-play (register_benchmark.cpp).
void benchmark_row2_scenarios(py::module_& m);  // ScenarioSet, BenchmarkScenario, make_scenario, BenchmarkResult
void benchmark_row2_pubeval(py::module_& m);    // score_benchmarks_pubeval, GameStats, play_games_pubeval
void benchmark_row3_nn(py::module_& m);         // score_benchmarks_nn, _multi_nn, _3nn
void benchmark_row4_games(py::module_& m);      // play_games_nn/multi_nn/3nn_vs_pubeval
void benchmark_row5_5nn(py::module_& m);        // score_benchmarks_5nn, play_games_5nn_vs_pubeval/_vs_self
void benchmark_row7_multipy(py::module_& m);    // score_benchmarks_multipy .. score_benchmark_pr_nply
void benchmark_row8_rollout(py::module_& m);    // score_benchmarks_rollout
void benchmark_row12_pair(py::module_& m);      // score_benchmarks_pair .. play_games_pair_vs_self
void benchmark_row13_stage9(py::module_& m);    // score_benchmarks_stage9

// Training (register_training.cpp).
void training_row4_td(py::module_& m);         // TrainingHistoryEntry .. supervised_train
void training_row4_widen(py::module_& m);      // create_extended_from_tesauro
void training_row5_gameplan(py::module_& m);   // td_train_gameplan
void training_row6_cuda(py::module_& m);       // cuda_available, cuda_supervised_train(_preencoded)
void training_row12_pair(py::module_& m);      // td_train_gameplan_pair

// N-ply classes and functions (register_nply.cpp).
void nply_row7_classes(py::module_& m);     // MultiPlyStrategy .. create_multipy_nn
void nply_row9_cubeful(py::module_& m);     // cubeful_equity_nply (1) .. cubeful_equity_nply (2)
void nply_row11_bearoff(py::module_& m);    // multipy_set_bearoff_db, rollout_set_bearoff_db
void nply_row12_pair(py::module_& m);       // create_multipy_pair
void nply_row13_stage9(py::module_& m);     // create_multipy_stage9
void nply_row13_factory(py::module_& m);    // create_multipy
void nply_row13_unified(py::module_& m);    // cubeful_equity_nply (3) .. cubeful_probs_and_equity_nply

}  // namespace tavrin::registration

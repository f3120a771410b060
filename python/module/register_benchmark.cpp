// Benchmark sets, benchmark scoring, performance rating and self-play series.
#include <pybind11/stl.h>

#include "python/adapters/benchmark_adapters.h"
#include "python/adapters/rating_adapters.h"
#include "python/adapters/selfplay_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// This alias lets each default argument below be written as TESAURO. pybind11 converts a default
// into a Python object when the function is defined, so PubEvalWeights must already be registered,
// or these definitions throw at import.
constexpr auto TESAURO = PubEval::TESAURO;

}  // namespace

// Registers the scenario container, the single-scenario type and the result type that the scoring
// functions below consume and return.
void benchmark_row2_scenarios(py::module_& m) {
  // size is exposed twice, once as size() and once as __len__, so that len(set) works. add takes
  // one position at a time: the start board, the two dice, and parallel lists of ranked boards and
  // their errors.
  py::class_<ScenarioSet, std::shared_ptr<ScenarioSet>>(m, "ScenarioSet")
      .def(py::init(&py_ScenarioSet_init))
      .def("reserve", &py_ScenarioSet_reserve)
      .def("size", &py_ScenarioSet_size)
      .def("add", &py_ScenarioSet_add, py::arg("start_board"), py::arg("die1"), py::arg("die2"),
           py::arg("ranked_boards"), py::arg("ranked_errors"))
      .def("__len__", &py_ScenarioSet_size);

  // Only die1 and die2 are exposed as read-write attributes. The rest of the scenario is reachable
  // only through the constructor adapter or make_scenario.
  py::class_<BenchmarkScenario>(m, "BenchmarkScenario")
      .def(py::init(&py_BenchmarkScenario_init))
      .def_readwrite("die1", &BenchmarkScenario::die1)
      .def_readwrite("die2", &BenchmarkScenario::die2);

  // A free-function alternative to the BenchmarkScenario constructor, for building one scenario
  // from Python data.
  m.def("make_scenario", &py_make_scenario, "Create a BenchmarkScenario from Python data");

  // total_error and count are read-only from Python. score() is computed by the adapter from the
  // result rather than stored as a field.
  py::class_<BenchmarkResult>(m, "BenchmarkResult")
      .def(py::init(&py_BenchmarkResult_init))
      .def_readonly("total_error", &BenchmarkResult::total_error)
      .def_readonly("count", &BenchmarkResult::count)
      .def("score", &py_BenchmarkResult_score);
}

// Registers the PubEval scoring overloads, the game statistics type and PubEval-versus-PubEval
// play.
void benchmark_row2_pubeval(py::module_& m) {
  // This is the first of two overloads under one name. pybind11 tries overloads in registration
  // order, so a ScenarioSet argument binds here. n_threads=0 is passed through unchanged, and the
  // adapter decides what zero means.
  m.def("score_benchmarks_pubeval", &py_score_benchmarks_pubeval_scenarioset, py::arg("scenarios"),
        py::arg("weights") = TESAURO, py::arg("n_threads") = 0, "Score benchmark scenarios using PubEval strategy");
  // A Python list of scenarios fails the ScenarioSet overload above and falls through to this one.
  // The stl.h include converts the list into a C++ container.
  m.def("score_benchmarks_pubeval", &py_score_benchmarks_pubeval_list, py::arg("scenarios"),
        py::arg("weights") = TESAURO, py::arg("n_threads") = 0,
        "Score benchmark scenarios using PubEval strategy (list)");

  // No constructor is registered, so Python cannot create GameStats directly and only receives it
  // from the play_games functions. All fields are read-only. avg_ppg is computed by the C++
  // method.
  py::class_<GameStats>(m, "GameStats")
      .def_readonly("n_games", &GameStats::n_games)
      .def_readonly("p1_wins", &GameStats::p1_wins)
      .def_readonly("p1_gammons", &GameStats::p1_gammons)
      .def_readonly("p1_backgammons", &GameStats::p1_backgammons)
      .def_readonly("p2_wins", &GameStats::p2_wins)
      .def_readonly("p2_gammons", &GameStats::p2_gammons)
      .def_readonly("p2_backgammons", &GameStats::p2_backgammons)
      .def("avg_ppg", &GameStats::avg_ppg);

  // The seed defaults to a fixed 42 unless it is passed. Each player's weights default to TESAURO
  // independently, so one side can be switched alone.
  m.def("play_games_pubeval", &py_play_games_pubeval, py::arg("n_games"), py::arg("seed") = 42u,
        py::arg("weights1") = TESAURO, py::arg("weights2") = TESAURO, py::arg("n_threads") = 0,
        "Play games between two PubEval strategies");
}

// Registers the single-network and multi-network scoring functions. Each reads its weights from
// file paths.
void benchmark_row3_nn(py::module_& m) {
  // This is the ScenarioSet overload. n_hidden=120 and n_inputs=196 default to the same values as
  // the NeuralNetwork and NNStrategy constructors.
  m.def("score_benchmarks_nn", &py_score_benchmarks_nn_scenarioset, py::arg("scenarios"), py::arg("weights_path"),
        py::arg("n_hidden") = 120, py::arg("n_inputs") = 196, py::arg("n_threads") = 0,
        "Score benchmark scenarios using NN strategy");
  // This is the list overload. It is registered after the ScenarioSet one, so it is tried only
  // when that one fails to convert.
  m.def("score_benchmarks_nn", &py_score_benchmarks_nn_list, py::arg("scenarios"), py::arg("weights_path"),
        py::arg("n_hidden") = 120, py::arg("n_inputs") = 196, py::arg("n_threads") = 0,
        "Score benchmark scenarios using NN strategy (list)");
  // The contact and race networks share one n_hidden here. The 3-NN variant below takes separate
  // sizes.
  m.def("score_benchmarks_multi_nn", &py_score_benchmarks_multi_nn, py::arg("scenarios"),
        py::arg("contact_weights"), py::arg("race_weights"), py::arg("n_hidden") = 120, py::arg("n_threads") = 0,
        "Score benchmarks using MultiNNStrategy (contact+race)");
  // The race net defaults to 80 hidden units and the others to 120.
  m.def("score_benchmarks_3nn", &py_score_benchmarks_3nn, py::arg("scenarios"), py::arg("contact_weights"),
        py::arg("crashed_weights"), py::arg("race_weights"), py::arg("n_hidden_contact") = 120,
        py::arg("n_hidden_crashed") = 120, py::arg("n_hidden_race") = 80, py::arg("n_threads") = 0,
        "Score benchmarks using 3-NN MultiNNStrategy (separate hidden sizes)");
}

// Registers the network-versus-PubEval game series. Per the docstrings the network always plays as
// p1, so the returned GameStats p1_* fields describe the network side.
void benchmark_row4_games(py::module_& m) {
  // The defaults are 1000 games and seed 42. PubEval's weights default to TESAURO.
  m.def("play_games_nn_vs_pubeval", &py_play_games_nn_vs_pubeval, py::arg("weights_path"), py::arg("n_hidden") = 120,
        py::arg("n_games") = 1000, py::arg("seed") = 42u, py::arg("pe_weights") = TESAURO, py::arg("n_threads") = 0,
        "Play games: NN (p1) vs PubEval (p2)");
  // There is one n_hidden for both the contact and race nets, as in score_benchmarks_multi_nn.
  m.def("play_games_multi_nn_vs_pubeval", &py_play_games_multi_nn_vs_pubeval, py::arg("contact_weights"),
        py::arg("race_weights"), py::arg("n_hidden") = 120, py::arg("n_games") = 1000, py::arg("seed") = 42u,
        py::arg("pe_weights") = TESAURO, py::arg("n_threads") = 0, "Play games: MultiNN (p1) vs PubEval (p2)");
  // The hidden-size defaults are 120/120/80, matching score_benchmarks_3nn.
  m.def("play_games_3nn_vs_pubeval", &py_play_games_3nn_vs_pubeval, py::arg("contact_weights"),
        py::arg("crashed_weights"), py::arg("race_weights"), py::arg("n_hidden_contact") = 120,
        py::arg("n_hidden_crashed") = 120, py::arg("n_hidden_race") = 80, py::arg("n_games") = 1000,
        py::arg("seed") = 42u, py::arg("pe_weights") = TESAURO, py::arg("n_threads") = 0,
        "Play games: 3-NN (p1) vs PubEval (p2), separate hidden sizes");
}

// Registers the five-network scoring and play functions. The hidden sizes default to 80 for
// purerace and 120 for the other four, as in the GamePlanStrategy constructor.
void benchmark_row5_5nn(py::module_& m) {
  // The five weight paths have no defaults and must all be supplied.
  m.def("score_benchmarks_5nn", &py_score_benchmarks_5nn, py::arg("scenarios"), py::arg("purerace_weights"),
        py::arg("racing_weights"), py::arg("attacking_weights"), py::arg("priming_weights"),
        py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 80, py::arg("n_hidden_racing") = 120,
        py::arg("n_hidden_attacking") = 120, py::arg("n_hidden_priming") = 120, py::arg("n_hidden_anchoring") = 120,
        py::arg("n_threads") = 0, "Score benchmarks using 5-NN GamePlanStrategy");
  // The defaults match score_benchmarks_5nn, so one set of weights scores and plays with the same
  // network shapes unless it is overridden.
  m.def("play_games_5nn_vs_pubeval", &py_play_games_5nn_vs_pubeval, py::arg("purerace_weights"),
        py::arg("racing_weights"), py::arg("attacking_weights"), py::arg("priming_weights"),
        py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 80, py::arg("n_hidden_racing") = 120,
        py::arg("n_hidden_attacking") = 120, py::arg("n_hidden_priming") = 120, py::arg("n_hidden_anchoring") = 120,
        py::arg("n_games") = 1000, py::arg("seed") = 42u, py::arg("pe_weights") = TESAURO, py::arg("n_threads") = 0,
        "Play games: 5-NN GamePlan (p1) vs PubEval (p2)");
  // Self-play has no PubEval weights parameter, because both sides use the same five networks.
  m.def("play_games_5nn_vs_self", &py_play_games_5nn_vs_self, py::arg("purerace_weights"), py::arg("racing_weights"),
        py::arg("attacking_weights"), py::arg("priming_weights"), py::arg("anchoring_weights"),
        py::arg("n_hidden_purerace") = 80, py::arg("n_hidden_racing") = 120, py::arg("n_hidden_attacking") = 120,
        py::arg("n_hidden_priming") = 120, py::arg("n_hidden_anchoring") = 120, py::arg("n_games") = 1000,
        py::arg("seed") = 42u, py::arg("n_threads") = 0,
        "Play games: 5-NN GamePlan vs itself (self-play outcome distribution)");
}

// The search parameters refuse None (an empty handle never reaches the engine).
void benchmark_row7_multipy(py::module_& m) {
  // The strategy is one already built from Python, so this overload takes no weight paths.
  // n_threads defaults to 0.
  m.def("score_benchmarks_multipy", &py_score_benchmarks_multipy, py::arg("scenarios"),
        py::arg("strategy").none(false), py::arg("n_threads") = 0, "Score benchmarks using multi-ply strategy");
  // The strategy plays as p1 against PubEval, and the games and seed defaults match the other
  // play_games functions.
  m.def("play_games_multipy_vs_pubeval", &py_play_games_multipy_vs_pubeval, py::arg("strategy").none(false),
        py::arg("n_games") = 1000, py::arg("seed") = 42u, py::arg("pe_weights") = TESAURO, py::arg("n_threads") = 0,
        "Play games: multi-ply strategy (p1) vs PubEval (p2)");
  // This returns a list of errors, one per scenario, instead of a BenchmarkResult. Its hidden-size
  // defaults of 120/250 differ from score_benchmarks_5nn's 80/120, so callers comparing the two
  // must pass the sizes explicitly.
  m.def("score_benchmarks_per_scenario_5nn", &py_score_benchmarks_per_scenario_5nn, py::arg("scenarios"),
        py::arg("purerace_weights"), py::arg("racing_weights"), py::arg("attacking_weights"),
        py::arg("priming_weights"), py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 120,
        py::arg("n_hidden_racing") = 250, py::arg("n_hidden_attacking") = 250, py::arg("n_hidden_priming") = 250,
        py::arg("n_hidden_anchoring") = 250, py::arg("n_threads") = 0,
        "Score benchmarks per-scenario using 5-NN, returns list of errors");
  // This takes decisions rather than scenarios. Its hidden-size defaults of 200/400 differ from
  // both 5-NN benchmark functions above.
  m.def("score_benchmark_pr_1ply", &py_score_benchmark_pr_1ply, py::arg("decisions"), py::arg("purerace_weights"),
        py::arg("racing_weights"), py::arg("attacking_weights"), py::arg("priming_weights"),
        py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 200, py::arg("n_hidden_racing") = 400,
        py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400, py::arg("n_hidden_anchoring") = 400,
        py::arg("n_threads") = 0, "Score 1-ply strategy against benchmark PR data (parallel)");
  // n_plies=2, filter_max_moves=5 and filter_threshold=0.08 are the same search defaults used by
  // the N-ply factories and cube functions.
  m.def("score_benchmark_pr_nply", &py_score_benchmark_pr_nply, py::arg("decisions"), py::arg("purerace_weights"),
        py::arg("racing_weights"), py::arg("attacking_weights"), py::arg("priming_weights"),
        py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 200, py::arg("n_hidden_racing") = 400,
        py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400, py::arg("n_hidden_anchoring") = 400,
        py::arg("n_plies") = 2, py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f,
        py::arg("n_threads") = 0, "Score N-ply strategy against benchmark PR data (parallel)");
}

// score_benchmarks_rollout joins this row with the rollouts.
void benchmark_row8_rollout(py::module_& m) {
  // n_threads defaults to 1 here, unlike the 0 default of the other scoring functions.
  m.def("score_benchmarks_rollout", &py_score_benchmarks_rollout, py::arg("scenarios"), py::arg("strategy").none(false),
        py::arg("n_threads") = 1, "Score benchmarks using rollout strategy");
}

// Registers the pair-strategy functions, which take parallel lists of weight paths and hidden
// sizes. stl.h converts those lists into std::vector.
void benchmark_row12_pair(py::module_& m) {
  // weight_paths and hidden_sizes have no defaults. The docstring names 17 networks, one size per
  // path.
  m.def("score_benchmarks_pair", &py_score_benchmarks_pair, py::arg("scenarios"), py::arg("weight_paths"),
        py::arg("hidden_sizes"), py::arg("n_threads") = 0, "Score benchmarks using 17-NN GamePlanPairStrategy");
  // This returns one error per scenario rather than an aggregate result.
  m.def("score_benchmarks_per_scenario_pair", &py_score_benchmarks_per_scenario_pair, py::arg("scenarios"),
        py::arg("weight_paths"), py::arg("hidden_sizes"), py::arg("n_threads") = 0,
        "Score benchmarks per-scenario using 17-NN Pair strategy, returns list of errors");
  // The pair strategy plays as p1 against PubEval, with the usual games, seed and thread defaults.
  m.def("play_games_pair_vs_pubeval", &py_play_games_pair_vs_pubeval, py::arg("weight_paths"),
        py::arg("hidden_sizes"), py::arg("n_games") = 1000, py::arg("seed") = 42u, py::arg("pe_weights") = TESAURO,
        py::arg("n_threads") = 0, "Play games: 17-NN Pair (p1) vs PubEval (p2)");
  // Both sides are built from the same weight_paths and hidden_sizes.
  m.def("play_games_pair_vs_self", &py_play_games_pair_vs_self, py::arg("weight_paths"), py::arg("hidden_sizes"),
        py::arg("n_games") = 1000, py::arg("seed") = 42u, py::arg("n_threads") = 0,
        "Play games: 17-NN Pair vs itself (self-play outcome distribution)");
}

// Registers the backgame-aware pair scoring function.
void benchmark_row13_stage9(py::module_& m) {
  // It takes the same list-shaped arguments as score_benchmarks_pair, but the docstring names 19
  // networks.
  m.def("score_benchmarks_stage9", &py_score_benchmarks_stage9, py::arg("scenarios"), py::arg("weight_paths"),
        py::arg("hidden_sizes"), py::arg("n_threads") = 0, "Score benchmarks using 19-NN BackgameAwarePairStrategy");
}

}  // namespace tavrin::registration

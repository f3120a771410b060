// Evaluator classes: the public evaluator, networks and network strategies.
#include <pybind11/stl.h>

#include "python/adapters/evaluator_adapters.h"
#include "python/adapters/strategy_factory.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

// Registers the PubEval weight enum and evaluator. The enum must be registered before any function
// whose default is TESAURO, because pybind11 converts defaults at definition time.
void evaluators_row2_pubeval(py::module_& m) {
  py::enum_<PubEval::WeightSource>(m, "PubEvalWeights")
      .value("TESAURO", PubEval::TESAURO)
      .value("LISTNET", PubEval::LISTNET);

  // The weights default to TESAURO, the same default used throughout the benchmark functions.
  py::class_<PubEval>(m, "PubEval")
      .def(py::init(&py_PubEval_init), py::arg("weights") = PubEval::TESAURO);
}

// Registers the raw network type and the network-based strategies that are not part of the
// Strategy hierarchy.
void evaluators_row3_networks(py::module_& m) {
  // The defaults are 120 hidden units, 196 inputs, eps 0.1 and seed 42. n_hidden and n_inputs are
  // bound directly to the C++ methods. compute_equity is static and needs no instance.
  py::class_<NeuralNetwork, std::shared_ptr<NeuralNetwork>>(m, "NeuralNetwork")
      .def(py::init(&py_NeuralNetwork_init), py::arg("n_hidden") = 120, py::arg("n_inputs") = 196,
           py::arg("eps") = 0.1f, py::arg("seed") = 42u)
      .def("save_weights", &py_NeuralNetwork_save_weights)
      .def("load_weights", &py_NeuralNetwork_load_weights)
      .def("n_hidden", &NeuralNetwork::n_hidden)
      .def("n_inputs", &NeuralNetwork::n_inputs)
      .def_static("compute_equity", &py_NeuralNetwork_compute_equity);

  // NNStrategy is registered without Strategy as its base, so it cannot be passed where a Strategy
  // is expected. Its two constructors are tried in order: from a network, then from a weights
  // path.
  py::class_<NNStrategy>(m, "NNStrategy")
      .def(py::init(&py_NNStrategy_init_network))
      .def(py::init(&py_NNStrategy_init_path), py::arg("weights_path"), py::arg("n_hidden") = 120,
           py::arg("n_inputs") = 196)
      .def("evaluate_board", &py_NNStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board, returns probs and equity");

  // The constructors are tried in order. For example, a call with three positional strings fails
  // the 2-NN form, because its third parameter is an int, and it binds to the 3-NN form with
  // n_hidden=120.
  py::class_<MultiNNStrategy>(m, "MultiNNStrategy")
      .def(py::init(&py_MultiNNStrategy_init_2nn), py::arg("contact_weights"), py::arg("race_weights"),
           py::arg("n_hidden") = 120)
      .def(py::init(&py_MultiNNStrategy_init_3nn), py::arg("contact_weights"), py::arg("crashed_weights"),
           py::arg("race_weights"), py::arg("n_hidden") = 120)
      .def(py::init(&py_MultiNNStrategy_init_3nn_sizes), py::arg("contact_weights"), py::arg("crashed_weights"),
           py::arg("race_weights"), py::arg("n_hidden_contact"), py::arg("n_hidden_crashed"),
           py::arg("n_hidden_race"))
      .def("evaluate_board", &py_MultiNNStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board, returns probs and equity");
}

// Strategy gets no constructor, so it is only a base type for returned or derived objects. It must
// be registered before every class naming it as a base, including BearoffStrategy and
// MultiPlyStrategy.
void evaluators_row5_gameplan(py::module_& m) {
  py::class_<Strategy, std::shared_ptr<Strategy>>(m, "Strategy")
      .def("evaluate_board", &py_Strategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate post-move board, returns probs and equity (polymorphic).");

  // GamePlanStrategy derives from Strategy, so its instances can be passed to any function taking
  // a Strategy. The hidden-size defaults are 80 for purerace and 120 for the rest.
  py::class_<GamePlanStrategy, Strategy, std::shared_ptr<GamePlanStrategy>>(m, "GamePlanStrategy")
      .def(py::init(&py_GamePlanStrategy_init), py::arg("purerace_weights"), py::arg("racing_weights"),
           py::arg("attacking_weights"), py::arg("priming_weights"), py::arg("anchoring_weights"),
           py::arg("n_hidden_purerace") = 80, py::arg("n_hidden_racing") = 120, py::arg("n_hidden_attacking") = 120,
           py::arg("n_hidden_priming") = 120, py::arg("n_hidden_anchoring") = 120)
      .def("evaluate_board", &py_GamePlanStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board at 1-ply (raw NN), returns probs and equity");
}

// Registers the pair strategy built from lists of weight paths and hidden sizes.
void evaluators_row12_pair(py::module_& m) {
  // Per the docstring, index 0 of each list is the purerace net and indices 1 to 16 are the
  // contact pairs. The two lists are matched by index.
  py::class_<GamePlanPairStrategy, Strategy, std::shared_ptr<GamePlanPairStrategy>>(m, "GamePlanPairStrategy")
      .def(py::init(&py_GamePlanPairStrategy_init), py::arg("weight_paths"), py::arg("hidden_sizes"),
           "Create 17-NN strategy: weight_paths[0]=purerace, [1-16]=contact pairs; hidden_sizes[0-16] corresponding "
           "hidden layer sizes")
      .def("evaluate_board", &py_GamePlanPairStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board at 1-ply (raw NN), returns probs and equity");
}

// Registers the backgame-aware pair strategy, with root pinning and network selection exposed for
// inspection.
void evaluators_row13_backgame(py::module_& m) {
  // phase_containment defaults to false. set_root_pinned is bound straight to the C++ member. The
  // readers go through adapters.
  py::class_<BackgameAwarePairStrategy, Strategy, std::shared_ptr<BackgameAwarePairStrategy>>(
      m, "BackgameAwarePairStrategy")
      .def(py::init(&py_BackgameAwarePairStrategy_init), py::arg("weight_paths"), py::arg("hidden_sizes"),
           py::arg("phase_containment") = false)
      .def("evaluate_board", &py_BackgameAwarePairStrategy_evaluate_board, py::arg("board"),
           py::arg("pre_move_board"), "Evaluate board at 1-ply (raw NN), returns probs and equity")
      .def("set_root_pinned", &BackgameAwarePairStrategy::set_root_pinned, py::arg("nn_indices"),
           "Root routing: NN indices that pin a whole search tree rooted in their region (default [22], the snake "
           "net, on the 23-NN layout); [] disables it")
      .def("root_pinned", &py_BackgameAwarePairStrategy_root_pinned)
      .def("root_pin_for", &py_BackgameAwarePairStrategy_root_pin_for, py::arg("root"),
           "The NN index a search tree rooted at `root` is pinned to, or -1")
      .def("select_nn_idx", &py_BackgameAwarePairStrategy_select_nn_idx, py::arg("board"));
}

// Registers the string-keyed factory for base strategies.
void evaluators_row13_factory(py::module_& m) {
  // The docstring names the accepted type strings. Other strings are handled by the adapter, not
  // by this binding.
  m.def("create_strategy", &py_create_strategy, py::arg("strategy_type"), py::arg("weight_paths"),
        py::arg("hidden_sizes"), "Create a base Strategy by type (5nn, pair, backgame_pair)");
}

}  // namespace tavrin::registration

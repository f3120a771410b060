// Evaluator classes: the public evaluator, networks and network strategies.
#include <pybind11/stl.h>

#include "python/adapters/evaluator_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

void evaluators_row2_pubeval(py::module_& m) {
  py::enum_<PubEval::WeightSource>(m, "PubEvalWeights")
      .value("TESAURO", PubEval::TESAURO)
      .value("LISTNET", PubEval::LISTNET);

  py::class_<PubEval>(m, "PubEval")
      .def(py::init(&py_PubEval_init), py::arg("weights") = PubEval::TESAURO);
}

void evaluators_row3_networks(py::module_& m) {
  py::class_<NeuralNetwork, std::shared_ptr<NeuralNetwork>>(m, "NeuralNetwork")
      .def(py::init(&py_NeuralNetwork_init), py::arg("n_hidden") = 120, py::arg("n_inputs") = 196,
           py::arg("eps") = 0.1f, py::arg("seed") = 42u)
      .def("save_weights", &NeuralNetwork::save_weights)
      .def("load_weights", &NeuralNetwork::load_weights)
      .def("n_hidden", &NeuralNetwork::n_hidden)
      .def("n_inputs", &NeuralNetwork::n_inputs)
      .def_static("compute_equity", &py_NeuralNetwork_compute_equity);

  py::class_<NNStrategy>(m, "NNStrategy")
      .def(py::init(&py_NNStrategy_init_network))
      .def(py::init(&py_NNStrategy_init_path), py::arg("weights_path"), py::arg("n_hidden") = 120,
           py::arg("n_inputs") = 196)
      .def("evaluate_board", &py_NNStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board, returns probs and equity");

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

void evaluators_row5_gameplan(py::module_& m) {
  py::class_<Strategy, std::shared_ptr<Strategy>>(m, "Strategy")
      .def("evaluate_board", &py_Strategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate post-move board, returns probs and equity (polymorphic).");
}

void evaluators_row12_pair(py::module_& /*m*/) {}

void evaluators_row13_backgame(py::module_& /*m*/) {}

void evaluators_row13_factory(py::module_& /*m*/) {}

}  // namespace tavrin::registration

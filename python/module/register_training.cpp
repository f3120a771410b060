// Training: the TD self-play trainers and their result classes, the
// supervised trainer, weight widening and the accelerated-trainer functions.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "python/adapters/supervised_adapters.h"
#include "python/adapters/training_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// A benchmark-set parameter whose default is an empty set, made here once
// for this parameter and shared by every call that omits it.
py::arg_v no_benchmark(const char* name) { return py::arg_v(name, std::make_shared<ScenarioSet>(), "ScenarioSet()"); }

// The parameters after the training data that the supervised trainer and
// the accelerated trainers share, with their defaults.
auto common_parameters(float alpha, int batch_size) {
  // Every trainer that spreads this tuple takes its shared parameters in this order, so reordering
  // it changes the positional order for all of them. Only alpha and batch_size differ between
  // callers: supervised_train uses 0.01 and 512, the CUDA trainers 1.0 and 4096. The one empty
  // benchmark set made by each call is the default for every function the tuple is spread into.
  return std::make_tuple(py::arg("weights_path") = "", py::arg("n_hidden") = 120, py::arg("n_inputs") = 196,
                         py::arg("alpha") = alpha, py::arg("epochs") = 100, py::arg("batch_size") = batch_size,
                         py::arg("seed") = 42u, py::arg("print_interval") = 1, py::arg("save_path") = "",
                         no_benchmark("benchmark_scenarios"));
}

}  // namespace

// Called in the fixed registration order, so the result classes exist before the trainers that
// return them are defined.
void training_row4_td(py::module_& m) {
  // One row of a run's history: the game count, the contact benchmark score and the elapsed time
  // at that point. Python can read each field but not set it.
  py::class_<TrainingHistoryEntry>(m, "TrainingHistoryEntry")
      .def_readonly("game_number", &TrainingHistoryEntry::game_number)
      .def_readonly("contact_score", &TrainingHistoryEntry::contact_score)
      .def_readonly("elapsed_seconds", &TrainingHistoryEntry::elapsed_seconds);

  // history: every read is a new list whose items refer to the rows held by
  // the result and keep it alive.
  py::class_<TDTrainResult>(m, "TDTrainResult")
      .def_readonly("games_played", &TDTrainResult::games_played)
      .def_readonly("total_seconds", &TDTrainResult::total_seconds)
      .def_readonly("history", &TDTrainResult::history);

  // Each no_benchmark call makes a separate empty default set, so "scenarios" here shares nothing
  // with other functions' defaults.
  m.def("td_train", &py_td_train, py::arg("n_games") = 5000, py::arg("alpha") = 0.1f, py::arg("n_hidden") = 120,
        py::arg("eps") = 0.1f, py::arg("seed") = 42u, py::arg("benchmark_interval") = 1000,
        py::arg("model_name") = "td_test", py::arg("models_dir") = "models", py::arg("resume_from") = "",
        no_benchmark("scenarios"), "Run TD(0) self-play training");

  // start_board has no default, so every call must supply it. Because it comes after defaulted
  // parameters, passing it by keyword lets the earlier ones keep their defaults. bench_boards and
  // bench_targets default to empty vectors.
  m.def("td_train_ardel", &py_td_train_ardel, py::arg("n_games") = 5000, py::arg("alpha") = 0.1f,
        py::arg("n_hidden") = 400, py::arg("eps") = 0.1f, py::arg("seed") = 42u,
        py::arg("benchmark_interval") = 10000, py::arg("model_name") = "td_ardel", py::arg("models_dir") = "models",
        py::arg("resume_from") = "", py::arg("start_board"), py::arg("bench_boards") = std::vector<BoardArg>{},
        py::arg("bench_targets") = std::vector<float>{},
        "Run single-NN (244-input) TD self-play from a fixed start position (Duridareriz: positive player always on "
        "roll, opening doubles allowed)");

  // start_boards, ref_weight_paths and ref_hidden_sizes have no defaults and must always be given.
  // ref_threads and ref_move_games default to 0, max_half_moves to 2000.
  m.def("td_train_backgame_truncated", &py_td_train_backgame_truncated, py::arg("n_games") = 5000,
        py::arg("alpha") = 0.1f, py::arg("n_hidden") = 400, py::arg("eps") = 0.1f, py::arg("seed") = 42u,
        py::arg("benchmark_interval") = 10000, py::arg("model_name") = "td_s11_bg", py::arg("models_dir") = "models",
        py::arg("resume_from") = "", py::arg("start_boards"), py::arg("randomize_first_mover") = true,
        py::arg("max_half_moves") = 2000, py::arg("anchor_boundary") = false, py::arg("ref_move_games") = 0,
        py::arg("boundary_extra_plies") = 0, py::arg("ref_weight_paths"), py::arg("ref_hidden_sizes"),
        py::arg("ref_plies") = 3, py::arg("ref_threads") = 0, py::arg("bench_boards") = std::vector<BoardArg>{},
        py::arg("bench_targets") = std::vector<float>{},
        "Truncated TD self-play for one Stage 11 backgame category NN: games start from the given backgame positions "
        "and end (with a reference-model N-ply cubeless eval as the terminal target) when the position leaves every "
        "backgame category");

  // Three networks, each with its own hidden size and resume path. An empty resume path is the
  // default for each.
  m.def("td_train_multi", &py_td_train_multi, py::arg("n_games") = 5000, py::arg("alpha") = 0.1f,
        py::arg("n_hidden_contact") = 120, py::arg("n_hidden_crashed") = 120, py::arg("n_hidden_race") = 80,
        py::arg("eps") = 0.1f, py::arg("seed") = 42u, py::arg("benchmark_interval") = 1000,
        py::arg("model_name") = "td_multi", py::arg("models_dir") = "models", py::arg("resume_contact") = "",
        py::arg("resume_crashed") = "", py::arg("resume_race") = "", no_benchmark("contact_benchmark"));

  // std::apply unpacks the tuple into the lambda's pack, so the shared parameters follow boards
  // and targets without being written out again.
  std::apply(
      [&](auto... common) {
        m.def("supervised_train", &py_supervised_train, py::arg("boards"), py::arg("targets"), common...,
              "Run supervised learning training");
      },
      common_parameters(0.01f, 512));
}

// Registers the single function of this row. seed defaults to 42 like the trainers.
void training_row4_widen(py::module_& m) {
  m.def("create_extended_from_tesauro", &py_create_extended_from_tesauro, py::arg("src_weights"),
        py::arg("dst_weights"), py::arg("n_hidden") = 120, py::arg("seed") = 42u);
}

// Five hidden sizes, five resume paths and five benchmark sets, one per network. Each benchmark
// default is a separate empty set.
void training_row5_gameplan(py::module_& m) {
  m.def("td_train_gameplan", &py_td_train_gameplan, py::arg("n_games") = 5000, py::arg("alpha") = 0.1f,
        py::arg("n_hidden_purerace") = 80, py::arg("n_hidden_racing") = 120, py::arg("n_hidden_attacking") = 120,
        py::arg("n_hidden_priming") = 120, py::arg("n_hidden_anchoring") = 120, py::arg("eps") = 0.1f,
        py::arg("seed") = 42u, py::arg("benchmark_interval") = 1000, py::arg("model_name") = "td_gameplan",
        py::arg("models_dir") = "models", py::arg("resume_purerace") = "", py::arg("resume_racing") = "",
        py::arg("resume_attacking") = "", py::arg("resume_priming") = "", py::arg("resume_anchoring") = "",
        no_benchmark("purerace_benchmark"), no_benchmark("attacking_benchmark"), no_benchmark("priming_benchmark"),
        no_benchmark("anchoring_benchmark"), no_benchmark("race_benchmark"),
        "Run 5-network game plan TD(0) self-play training");
}

// cuda_available is registered before the two CUDA trainers.
void training_row6_cuda(py::module_& m) {
  m.def("cuda_available", &py_cuda_available, "Check if CUDA GPU is available");
  // The tuple is built once for both functions, so they share one default benchmark set as well as
  // the same alpha and batch size.
  std::apply(
      [&](auto... common) {
        // sample_weights defaults to None. It and label come after the shared parameters, so they
        // keep their place even if the tuple grows.
        m.def("cuda_supervised_train", &py_cuda_supervised_train, py::arg("boards"), py::arg("targets"), common...,
              py::arg("sample_weights") = py::none(), py::arg("label") = "",
              "Run GPU-accelerated supervised learning training");
        // Takes inputs already encoded as floats instead of boards. Everything else matches
        // cuda_supervised_train.
        m.def("cuda_supervised_train_preencoded", &py_cuda_supervised_train_preencoded, py::arg("inputs"),
              py::arg("targets"), common..., py::arg("sample_weights") = py::none(), py::arg("label") = "",
              "GPU SL training with pre-encoded float inputs (skips CPU encoding)");
      },
      common_parameters(1.0f, 4096));
}

// hidden_sizes must be given. The benchmarks default is one empty Python list created at
// registration and reused by every call that omits it. resume_paths and canonical_map default to
// empty vectors.
void training_row12_pair(py::module_& m) {
  m.def("td_train_gameplan_pair", &py_td_train_gameplan_pair, py::arg("n_games") = 5000, py::arg("alpha") = 0.1f,
        py::arg("hidden_sizes"), py::arg("eps") = 0.1f, py::arg("seed") = 42u, py::arg("benchmark_interval") = 1000,
        py::arg("model_name") = "td_s7", py::arg("models_dir") = "models",
        py::arg("resume_paths") = std::vector<std::string>{}, py::arg("benchmarks") = py::list(),
        py::arg("canonical_map") = std::vector<int>{},
        "Run 17-network game plan pair TD(0) self-play training");
}

}  // namespace tavrin::registration

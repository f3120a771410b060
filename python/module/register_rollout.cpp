// Rollout classes and functions: RolloutConfig, TrialEvalConfig,
// RolloutResult, RolloutStrategy and the rollout factories.
#include <pybind11/stl.h>

#include "python/adapters/rollout_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// The rollout settings of every factory after the networks, with the
// defaults of the five-network factories (36 truncated trials) or of the
// list factories (1296 trials to the end, one thread, trials in parallel).
#define TAVRIN_ROLLOUT_ARGS(trials, depth, threads, parallel)                                                      \
  py::arg("n_trials") = trials, py::arg("truncation_depth") = depth, py::arg("decision_ply") = 1,                  \
  py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f, py::arg("n_threads") = threads,            \
  py::arg("seed") = 42u, py::arg("late_ply") = -1, py::arg("late_threshold") = 20, py::arg("enable_vr") = true,    \
  py::arg("parallelize_trials") = parallel, py::arg("checker") = TrialEvalConfig(),                                \
  py::arg("checker_late") = TrialEvalConfig(), py::arg("cube") = TrialEvalConfig(),                                \
  py::arg("cube_late") = TrialEvalConfig(), py::arg("ultra_late_threshold") = 2

// Parameter list matching TAVRIN_ROLLOUT_ARGS one for one. pybind11 pairs py::arg annotations with
// lambda parameters by position, so adding, removing or reordering a setting means editing
// ROLLOUT_ARGS, ROLLOUT_PARAMS and ROLLOUT_VALUES together. Otherwise names and defaults land on
// the wrong parameters, or compilation fails when the counts differ.
#define TAVRIN_ROLLOUT_PARAMS                                                                                       \
  int n_trials, int truncation_depth, int decision_ply, int filter_max_moves, float filter_threshold,              \
      int n_threads, uint32_t seed, int late_ply, int late_threshold, bool enable_vr, bool parallelize_trials,     \
      const TrialEvalConfig &checker, const TrialEvalConfig &checker_late, const TrialEvalConfig &cube,            \
      const TrialEvalConfig &cube_late, int ultra_late_threshold

// Rebuilds the sixteen parameters as a RolloutArgs brace initializer. Aggregate initialization is
// positional, so this order must follow RolloutArgs's member order, the same order
// cube_decision_rollout spells out by hand.
#define TAVRIN_ROLLOUT_VALUES                                                                                       \
  RolloutArgs {                                                                                                     \
    n_trials, truncation_depth, decision_ply, filter_max_moves, filter_threshold, n_threads, seed, late_ply,        \
        late_threshold, enable_vr, parallelize_trials, checker, checker_late, cube, cube_late, ultra_late_threshold \
  }

// The nine cube settings in the order cube_args takes them. owner has no default, so Python must
// always supply it, while the other eight fall back to the values shown.
#define TAVRIN_CUBE_ARGS                                                                                         \
  py::arg("cube_value") = 1, py::arg("owner"), py::arg("away1") = 0, py::arg("away2") = 0,                       \
      py::arg("is_crawford") = false, py::arg("cube_x_override") = -1.0f, py::arg("jacoby") = true,             \
      py::arg("beaver") = true, py::arg("max_cube_value") = 0

// Packs the flattened cube keywords into one CubeArgs by positional aggregate initialization, so
// the order is defined in one place for cubeful_evaluate_board, cube_decision and
// cube_decision_rollout.
CubeArgs cube_args(int cube_value, CubeOwner owner, int away1, int away2, bool is_crawford, float cube_x_override,
                   bool jacoby, bool beaver, int max_cube_value) {
  return {cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value};
}

// The factories over a list of weight paths and hidden sizes.
template <auto Body>
void def_rollout_list_factory(py::module_& m, const char* name, const char* doc) {
  // Body is a compile-time function pointer, so each instantiation yields a lambda with no
  // captures that forwards the two lists and a RolloutArgs. This gives create_rollout_pair and
  // create_rollout_stage9 one shared signature and set of defaults.
  m.def(
      name,
      [](const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, TAVRIN_ROLLOUT_PARAMS) {
        return Body(weight_paths, hidden_sizes, TAVRIN_ROLLOUT_VALUES);
      },
      py::arg("weight_paths"), py::arg("hidden_sizes"), TAVRIN_ROLLOUT_ARGS(1296, 0, 1, true), doc);
}

}  // namespace

// Binds the three rollout value types, RolloutStrategy's methods and the two five-network
// factories. TrialEvalConfig is registered before any binding that uses TrialEvalConfig() as a
// default, because pybind11 converts default values to Python objects when each function is
// defined. The other rollout registration functions here therefore need this one to have run
// first.
void rollout_row8_classes(py::module_& m) {
  // Fields are exposed read-write, so assignments from Python change the C++ object directly. The
  // filter getter returns a reference under reference_internal, so cfg.filter is a view into this
  // config that keeps it alive, and edits to its fields change the config in place. Assigning
  // cfg.filter copies a whole MoveFilter in.
  py::class_<RolloutConfig>(m, "RolloutConfig")
      .def(py::init(&py_RolloutConfig_init))
      .def_readwrite("n_trials", &RolloutConfig::n_trials)
      .def_readwrite("truncation_depth", &RolloutConfig::truncation_depth)
      .def_readwrite("decision_ply", &RolloutConfig::decision_ply)
      .def_readwrite("truncation_ply", &RolloutConfig::truncation_ply)
      .def_readwrite("enable_vr", &RolloutConfig::enable_vr)
      .def_property(
          "filter", [](RolloutConfig& c) -> MoveFilter& { return c.filter; },
          [](RolloutConfig& c, const MoveFilter& f) { c.filter = f; }, py::return_value_policy::reference_internal)
      .def_readwrite("n_threads", &RolloutConfig::n_threads)
      .def_readwrite("seed", &RolloutConfig::seed)
      .def_readwrite("ultra_late_threshold", &RolloutConfig::ultra_late_threshold)
      .def_readwrite("cubeful_trial_moves", &RolloutConfig::cubeful_trial_moves)
      .def_readwrite("cubeful_late_threshold", &RolloutConfig::cubeful_late_threshold)
      .def_readwrite("target_se", &RolloutConfig::target_se)
      .def_readwrite("max_batches", &RolloutConfig::max_batches);

  // pybind11 tries constructor overloads in registration order, so a call with no arguments takes
  // the default initializer. Any keyword or positional argument falls through to the second one,
  // which fills its unset arguments from the defaults shown.
  py::class_<TrialEvalConfig>(m, "TrialEvalConfig")
      .def(py::init(&py_TrialEvalConfig_init_default))
      .def(py::init(&py_TrialEvalConfig_init), py::arg("ply") = 0, py::arg("rollout_trials") = 0,
           py::arg("rollout_depth") = 5, py::arg("rollout_ply") = 1,
           "Create TrialEvalConfig (set ply for N-ply, or rollout_trials>0 for truncated rollout)")
      .def_readwrite("ply", &TrialEvalConfig::ply)
      .def_readwrite("rollout_trials", &TrialEvalConfig::rollout_trials)
      .def_readwrite("rollout_depth", &TrialEvalConfig::rollout_depth)
      .def_readwrite("rollout_ply", &TrialEvalConfig::rollout_ply)
      .def("is_set", &py_TrialEvalConfig_is_set_body)
      .def("is_rollout", &py_TrialEvalConfig_is_rollout_body);

  // No constructor is bound, so Python cannot create a RolloutResult itself, and every field is
  // read-only. Each read of mean_probs or prob_std_errors calls probs_to_list again, so changing a
  // returned list does not change the result.
  py::class_<RolloutResult>(m, "RolloutResult")
      .def_readonly("equity", &RolloutResult::equity)
      .def_readonly("std_error", &RolloutResult::std_error)
      .def_property_readonly("mean_probs", [](const RolloutResult& r) { return probs_to_list(r.mean_probs); })
      .def_property_readonly("prob_std_errors",
                             [](const RolloutResult& r) { return probs_to_list(r.prob_std_errors); })
      .def_readonly("scalar_vr_equity", &RolloutResult::scalar_vr_equity)
      .def_readonly("scalar_vr_se", &RolloutResult::scalar_vr_se);

  // Held by shared_ptr with Strategy as its pybind11 base, so Strategy must already be registered
  // when this runs, and a RolloutStrategy is accepted wherever a Strategy is expected. config is
  // returned under reference_internal, so the returned object refers to the strategy's own
  // settings and keeps the strategy alive.
  py::class_<RolloutStrategy, Strategy, std::shared_ptr<RolloutStrategy>>(m, "RolloutStrategy")
      .def("config", &py_RolloutStrategy_config, py::return_value_policy::reference_internal)
      .def("clear_internal_caches", &RolloutStrategy::clear_internal_caches,
           "Clear thread-local N-ply caches to prevent state accumulation")
      .def("cancel", &RolloutStrategy::cancel, "Request cancellation of in-progress rollout. Thread-safe.")
      .def("reset_cancel", &RolloutStrategy::reset_cancel,
           "Clear cancellation flag. Call before reusing for a new rollout.")
      .def("is_cancelled", &RolloutStrategy::is_cancelled, "Check if cancellation was requested.")
      .def("set_move_filter", &py_RolloutStrategy_set_move_filter, py::arg("filter"))
      .def("rollout_position", &py_RolloutStrategy_rollout_position, py::arg("board"),
           "Rollout a single post-move position")
      .def("evaluate_board", &py_RolloutStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           py::arg("progress") = py::none(),
           "Evaluate board via rollout, returns probs, equity, std_error, prob_std_errors, scalar_vr_equity/se")
      .def(
          "cubeful_evaluate_board",
          [](RolloutStrategy& s, const BoardArg& board, const std::vector<int32_t>& pre_move_board, int cube_value,
             CubeOwner owner, int away1, int away2, bool is_crawford, float cube_x_override, bool jacoby, bool beaver,
             int max_cube_value, const py::object& progress) {
            // The lambda accepts the cube settings as separate keywords and folds them into
            // CubeArgs through cube_args. Its parameters after pre_move_board must keep the order
            // of TAVRIN_CUBE_ARGS, followed by progress.
            return py_RolloutStrategy_cubeful_evaluate_board(
                s, board, pre_move_board,
                cube_args(cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value),
                progress);
          },
          py::arg("board"), py::arg("pre_move_board"), TAVRIN_CUBE_ARGS, py::arg("progress") = py::none(),
          "Rollout-level cubeful equity of a post-move position, including the opponent's optimal cube action at "
          "the start of their turn. Mirrors the multi-ply cubeful_equity_nply(opp_perspective) pattern so "
          "checker_play and cube_action stay consistent at the same eval level. Returns cubeless probs/equity from "
          "the same trials.")
      .def("set_seed", &py_RolloutStrategy_set_seed, py::arg("seed"))
      .def(
          "cube_decision",
          [](RolloutStrategy& s, const BoardArg& checkers, int cube_value, CubeOwner owner, int away1, int away2,
             bool is_crawford, float cube_x_override, bool jacoby, bool beaver, int max_cube_value,
             const py::object& progress) {
            // Same folding as cubeful_evaluate_board, but without a pre-move board: checkers, then
            // the nine cube keywords, then progress.
            return py_RolloutStrategy_cube_decision(
                s, checkers,
                cube_args(cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value),
                progress);
          },
          py::arg("checkers"), TAVRIN_CUBE_ARGS, py::arg("progress") = py::none(),
          "Cubeful cube-action rollout using an existing rollout strategy");

  // The five paths and five hidden sizes are packed as brace lists in the fixed order purerace,
  // racing, attacking, priming, anchoring, so the adapter receives them by position. Through the
  // macro this factory defaults to n_threads 0 and parallelize_trials false.
  m.def(
      "create_rollout_5nn",
      [](const std::string& purerace, const std::string& racing, const std::string& attacking,
         const std::string& priming, const std::string& anchoring, int h_purerace, int h_racing, int h_attacking,
         int h_priming, int h_anchoring, TAVRIN_ROLLOUT_PARAMS) {
        return py_create_rollout_5nn_body({purerace, racing, attacking, priming, anchoring},
                                          {h_purerace, h_racing, h_attacking, h_priming, h_anchoring},
                                          TAVRIN_ROLLOUT_VALUES);
      },
      py::arg("purerace_weights"), py::arg("racing_weights"), py::arg("attacking_weights"),
      py::arg("priming_weights"), py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 120,
      py::arg("n_hidden_racing") = 250, py::arg("n_hidden_attacking") = 250, py::arg("n_hidden_priming") = 250,
      py::arg("n_hidden_anchoring") = 250, TAVRIN_ROLLOUT_ARGS(36, 7, 0, false),
      "Create rollout strategy wrapping 5-NN GamePlanStrategy");

  // Takes two full network sets, first five paths and sizes, then five filter_ paths and sizes.
  // Each set is packed in the same plan order and passed as its own pair of lists. Each filter
  // size defaults to half the matching size of the first set: 100 against 200, and 200 against
  // 400.
  m.def(
      "create_rollout_hybrid_5nn",
      [](const std::string& purerace, const std::string& racing, const std::string& attacking,
         const std::string& priming, const std::string& anchoring, int h_purerace, int h_racing, int h_attacking,
         int h_priming, int h_anchoring, const std::string& f_purerace, const std::string& f_racing,
         const std::string& f_attacking, const std::string& f_priming, const std::string& f_anchoring,
         int fh_purerace, int fh_racing, int fh_attacking, int fh_priming, int fh_anchoring, TAVRIN_ROLLOUT_PARAMS) {
        return py_create_rollout_hybrid_5nn_body(
            {purerace, racing, attacking, priming, anchoring}, {h_purerace, h_racing, h_attacking, h_priming, h_anchoring},
            {f_purerace, f_racing, f_attacking, f_priming, f_anchoring},
            {fh_purerace, fh_racing, fh_attacking, fh_priming, fh_anchoring}, TAVRIN_ROLLOUT_VALUES);
      },
      py::arg("purerace_weights"), py::arg("racing_weights"), py::arg("attacking_weights"),
      py::arg("priming_weights"), py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 200,
      py::arg("n_hidden_racing") = 400, py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400,
      py::arg("n_hidden_anchoring") = 400, py::arg("filter_purerace_weights"), py::arg("filter_racing_weights"),
      py::arg("filter_attacking_weights"), py::arg("filter_priming_weights"), py::arg("filter_anchoring_weights"),
      py::arg("filter_n_hidden_purerace") = 100, py::arg("filter_n_hidden_racing") = 200,
      py::arg("filter_n_hidden_attacking") = 200, py::arg("filter_n_hidden_priming") = 200,
      py::arg("filter_n_hidden_anchoring") = 200, TAVRIN_ROLLOUT_ARGS(36, 7, 0, false),
      "Create hybrid rollout strategy with separate filter and leaf 5-NN strategies");
}

// Registers a standalone cubeful cube-action rollout that takes five weight paths and hidden sizes
// rather than an existing RolloutStrategy. It lists its parameters by hand because the cube
// keywords sit between late_threshold and enable_vr, so the ROLLOUT macros cannot be used.
void rollout_row9_cube(py::module_& m) {
  m.def(
      "cube_decision_rollout",
      [](const BoardArg& checkers, int cube_value, CubeOwner owner, const std::string& purerace,
         const std::string& racing, const std::string& attacking, const std::string& priming,
         const std::string& anchoring, int h_purerace, int h_racing, int h_attacking, int h_priming, int h_anchoring,
         int n_trials, int truncation_depth, int decision_ply, int filter_max_moves, float filter_threshold,
         int n_threads, uint32_t seed, int late_ply, int late_threshold, int away1, int away2, bool is_crawford,
         float cube_x_override, bool enable_vr, bool jacoby, bool beaver, int max_cube_value,
         const TrialEvalConfig& checker, const TrialEvalConfig& checker_late, const TrialEvalConfig& cube,
         const TrialEvalConfig& cube_late, int ultra_late_threshold, const py::object& progress) {
        // Built by hand in RolloutArgs order, with parallelize_trials fixed to false in the
        // eleventh slot, so Python has no keyword to change it for this function.
        const RolloutArgs a{n_trials,      truncation_depth, decision_ply, filter_max_moves, filter_threshold,
                            n_threads,     seed,             late_ply,     late_threshold,   enable_vr,
                            false,         checker,          checker_late, cube,             cube_late,
                            ultra_late_threshold};
        // The weight paths default to empty strings and the hidden sizes to 200 and 400. Both pass
        // through unchanged, so their handling rests with py_cube_decision_rollout_body.
        return py_cube_decision_rollout_body(
            checkers,
            cube_args(cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value),
            {purerace, racing, attacking, priming, anchoring},
            {h_purerace, h_racing, h_attacking, h_priming, h_anchoring}, a, progress);
      },
      py::arg("checkers"), py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("purerace_weights") = "",
      py::arg("racing_weights") = "", py::arg("attacking_weights") = "", py::arg("priming_weights") = "",
      py::arg("anchoring_weights") = "", py::arg("n_hidden_purerace") = 200, py::arg("n_hidden_racing") = 400,
      py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400, py::arg("n_hidden_anchoring") = 400,
      py::arg("n_trials") = 1296, py::arg("truncation_depth") = 0, py::arg("decision_ply") = 1,
      py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f, py::arg("n_threads") = 0,
      py::arg("seed") = 42u, py::arg("late_ply") = -1, py::arg("late_threshold") = 20, py::arg("away1") = 0,
      py::arg("away2") = 0, py::arg("is_crawford") = false, py::arg("cube_x_override") = -1.0f,
      py::arg("enable_vr") = true, py::arg("jacoby") = true, py::arg("beaver") = true, py::arg("max_cube_value") = 0,
      py::arg("checker") = TrialEvalConfig(), py::arg("checker_late") = TrialEvalConfig(),
      py::arg("cube") = TrialEvalConfig(), py::arg("cube_late") = TrialEvalConfig(),
      py::arg("ultra_late_threshold") = 2, py::arg("progress") = py::none(),
      "Cubeful rollout with separate checker/cube strategies during trial games.\n"
      "Two branches (ND and DT) share same board/dice. Cube decisions use configured cube strategy.\n"
      "Pass checker/cube TrialEvalConfig for separate checker/cube evaluation strengths.");
}

// Both list factories go through def_rollout_list_factory, so their signatures and defaults differ
// only in name, docstring and forwarded body.
void rollout_row12_pair(py::module_& m) {
  def_rollout_list_factory<&py_create_rollout_pair_body>(m, "create_rollout_pair",
                                                         "Create RolloutStrategy from 17-NN Pair base strategy");
}

// Same shape as create_rollout_pair, forwarding to the stage9 body instead.
void rollout_row13_stage9(py::module_& m) {
  def_rollout_list_factory<&py_create_rollout_stage9_body>(m, "create_rollout_stage9",
                                                           "Create RolloutStrategy from 19-NN Backgame-Aware Pair base strategy");
}

// Generic factory that takes the strategy kind as a string ahead of the weight and size lists.
void rollout_row13_factory(py::module_& m) {
  m.def(
      "create_rollout",
      [](const std::string& strategy_type, const std::vector<std::string>& weight_paths,
         const std::vector<int>& hidden_sizes, TAVRIN_ROLLOUT_PARAMS, bool cubeful_trial_moves,
         int cubeful_late_threshold, double target_se, int max_batches, int truncation_ply) {
        // The five settings after the shared ones are packed in order into RolloutExtraArgs. They
        // carry the names of the RolloutConfig fields cubeful_trial_moves, cubeful_late_threshold,
        // target_se, max_batches and truncation_ply, which none of the other factories here accept
        // as arguments.
        return py_create_rollout_body(strategy_type, weight_paths, hidden_sizes, TAVRIN_ROLLOUT_VALUES,
                                      RolloutExtraArgs{cubeful_trial_moves, cubeful_late_threshold, target_se,
                                                       max_batches, truncation_ply});
      },
      py::arg("strategy_type"), py::arg("weight_paths"), py::arg("hidden_sizes"),
      TAVRIN_ROLLOUT_ARGS(1296, 0, 1, true), py::arg("cubeful_trial_moves") = true,
      py::arg("cubeful_late_threshold") = 0, py::arg("target_se") = 0.0, py::arg("max_batches") = 50,
      py::arg("truncation_ply") = -1, "Create RolloutStrategy from any base strategy type");
}

}  // namespace tavrin::registration

// N-ply classes and functions: MultiPlyStrategy, MoveFilter and its presets,
// the search factories and the bearoff setter of a search.
#include <pybind11/stl.h>

#include "engine/search/cubeful_counters.h"
#include "python/adapters/cubeful_adapters.h"
#include "python/adapters/nply_adapters.h"
#include "python/adapters/rollout_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// The six search parameters every factory ends with, and their defaults.
#define TAVRIN_SEARCH_ARGS                                                                                      \
  py::arg("n_plies") = 2, py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f,                 \
  py::arg("full_depth_opponent") = false, py::arg("parallel_evaluate") = false, py::arg("parallel_threads") = 0

// Packs the six trailing search arguments into SearchArgs by position. The brace order must follow
// the field order of SearchArgs.
SearchArgs search_args(int n_plies, int filter_max_moves, float filter_threshold, bool full_depth_opponent,
                       bool parallel_evaluate, int parallel_threads) {
  // This has the same order as the TAVRIN_SEARCH_ARGS macro, so a factory lambda can forward its
  // last six parameters unchanged.
  return {n_plies, filter_max_moves, filter_threshold, full_depth_opponent, parallel_evaluate, parallel_threads};
}

}  // namespace

// Registers MultiPlyStrategy, MoveFilter with its presets, and the factories for five-network and
// single-network searches.
void nply_row7_classes(py::module_& m) {
  // No constructor is registered, so Python obtains a MultiPlyStrategy only from functions that
  // return one. The cache and prefilter methods are bound directly to the C++ members.
  py::class_<MultiPlyStrategy, Strategy, std::shared_ptr<MultiPlyStrategy>>(m, "MultiPlyStrategy")
      .def("n_plies", &MultiPlyStrategy::n_plies)
      .def("clear_cache", &MultiPlyStrategy::clear_cache)
      .def("cache_size", &MultiPlyStrategy::cache_size)
      .def("cache_hits", &MultiPlyStrategy::cache_hits)
      .def("cache_misses", &MultiPlyStrategy::cache_misses)
      .def("set_prefilter_params", &MultiPlyStrategy::set_prefilter_params, py::arg("threshold"), py::arg("keep"),
           "PubEval pre-filter of the opponent's replies inside N-ply: when a reply list is longer than `threshold`, "
           "PubEval keeps the best `keep` before the NN sees them. A huge threshold disables the pre-filter.")
      .def("set_cache_enabled", &MultiPlyStrategy::set_cache_enabled, py::arg("enabled") = true)
      .def("cache_enabled", &MultiPlyStrategy::cache_enabled)
      .def("best_move_index", &py_MultiPlyStrategy_best_move_index, py::arg("candidates"),
           py::arg("pre_move_board"), "Find best move index using iterative deepening filter chain")
      .def("filter_chain", &py_MultiPlyStrategy_filter_chain, "Return the iterative deepening filter chain")
      .def("evaluate_board", &py_MultiPlyStrategy_evaluate_board, py::arg("board"), py::arg("pre_move_board"),
           "Evaluate board at N-ply depth, returns probs and equity");

  // There are two constructors: the default, and one with max_moves and threshold both required.
  // Both fields can be written after construction.
  py::class_<MoveFilter>(m, "MoveFilter")
      .def(py::init(&py_MoveFilter_init_default))
      .def(py::init(&py_MoveFilter_init), py::arg("max_moves"), py::arg("threshold"))
      .def_readwrite("max_moves", &MoveFilter::max_moves)
      .def_readwrite("threshold", &MoveFilter::threshold);
  // Assigning to a module attribute casts the preset into a new Python object. MoveFilter must
  // already be registered, as it is just above, or this cast throws at import.
  m.attr("MOVE_FILTER_TINY") = MOVE_FILTER_TINY;
  m.attr("MOVE_FILTER_NARROW") = MOVE_FILTER_NARROW;
  m.attr("MOVE_FILTER_NORMAL") = MOVE_FILTER_NORMAL;
  m.attr("MOVE_FILTER_LARGE") = MOVE_FILTER_LARGE;
  m.attr("MOVE_FILTER_HUGE") = MOVE_FILTER_HUGE;

  // The lambda exposes flat keyword arguments and packs the last six into SearchArgs. The
  // hidden-size defaults of 120/250 differ from the GamePlanStrategy constructor's 80/120.
  m.def(
      "create_multipy_5nn",
      [](const std::string& purerace, const std::string& racing, const std::string& attacking,
         const std::string& priming, const std::string& anchoring, int h_purerace, int h_racing, int h_attacking,
         int h_priming, int h_anchoring, int n_plies, int filter_max_moves, float filter_threshold,
         bool full_depth_opponent, bool parallel_evaluate, int parallel_threads) {
        // The five paths and five sizes are forwarded unchanged. Only the search settings are
        // packed.
        return py_create_multipy_5nn(purerace, racing, attacking, priming, anchoring, h_purerace, h_racing,
                                     h_attacking, h_priming, h_anchoring,
                                     search_args(n_plies, filter_max_moves, filter_threshold, full_depth_opponent,
                                                 parallel_evaluate, parallel_threads));
      },
      py::arg("purerace_weights"), py::arg("racing_weights"), py::arg("attacking_weights"),
      py::arg("priming_weights"), py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 120,
      py::arg("n_hidden_racing") = 250, py::arg("n_hidden_attacking") = 250, py::arg("n_hidden_priming") = 250,
      py::arg("n_hidden_anchoring") = 250, TAVRIN_SEARCH_ARGS, "Create N-ply strategy wrapping 5-NN GamePlanStrategy");

  // This takes two five-network sets: leaf networks, with 200/400 hidden defaults, and filter
  // networks, with 100/200. The filter paths have no defaults and must be passed, by keyword in
  // practice.
  m.def(
      "create_multipy_hybrid_5nn",
      [](const std::string& purerace, const std::string& racing, const std::string& attacking,
         const std::string& priming, const std::string& anchoring, int h_purerace, int h_racing, int h_attacking,
         int h_priming, int h_anchoring, const std::string& f_purerace, const std::string& f_racing,
         const std::string& f_attacking, const std::string& f_priming, const std::string& f_anchoring,
         int fh_purerace, int fh_racing, int fh_attacking, int fh_priming, int fh_anchoring, int n_plies,
         int filter_max_moves, float filter_threshold, bool full_depth_opponent, bool parallel_evaluate,
         int parallel_threads) {
        // Each group of five is braced in the order purerace, racing, attacking, priming,
        // anchoring. Leaf paths and sizes come before filter paths and sizes.
        return py_create_multipy_hybrid_5nn(
            {purerace, racing, attacking, priming, anchoring}, {h_purerace, h_racing, h_attacking, h_priming, h_anchoring},
            {f_purerace, f_racing, f_attacking, f_priming, f_anchoring},
            {fh_purerace, fh_racing, fh_attacking, fh_priming, fh_anchoring},
            search_args(n_plies, filter_max_moves, filter_threshold, full_depth_opponent, parallel_evaluate,
                        parallel_threads));
      },
      py::arg("purerace_weights"), py::arg("racing_weights"), py::arg("attacking_weights"),
      py::arg("priming_weights"), py::arg("anchoring_weights"), py::arg("n_hidden_purerace") = 200,
      py::arg("n_hidden_racing") = 400, py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400,
      py::arg("n_hidden_anchoring") = 400, py::arg("filter_purerace_weights"), py::arg("filter_racing_weights"),
      py::arg("filter_attacking_weights"), py::arg("filter_priming_weights"), py::arg("filter_anchoring_weights"),
      py::arg("filter_n_hidden_purerace") = 100, py::arg("filter_n_hidden_racing") = 200,
      py::arg("filter_n_hidden_attacking") = 200, py::arg("filter_n_hidden_priming") = 200,
      py::arg("filter_n_hidden_anchoring") = 200, TAVRIN_SEARCH_ARGS,
      "Create hybrid N-ply strategy with separate filter and leaf 5-NN strategies");

  // This is the single-network search. Its n_hidden and n_inputs defaults of 120 and 196 match
  // NNStrategy's path constructor.
  m.def(
      "create_multipy_nn",
      [](const std::string& weights_path, int n_hidden, int n_inputs, int n_plies, int filter_max_moves,
         float filter_threshold, bool full_depth_opponent, bool parallel_evaluate, int parallel_threads) {
        // As with the other factories, the network arguments are forwarded flat and the search
        // settings are packed.
        return py_create_multipy_nn(weights_path, n_hidden, n_inputs,
                                    search_args(n_plies, filter_max_moves, filter_threshold, full_depth_opponent,
                                                parallel_evaluate, parallel_threads));
      },
      py::arg("weights_path"), py::arg("n_hidden") = 120, py::arg("n_inputs") = 196, TAVRIN_SEARCH_ARGS,
      "Create N-ply strategy wrapping a single NNStrategy");
}

// The cubeful N-ply functions: every overload takes the board, the owner,
// the strategy (in the form of the overload) and these, with their defaults.
#define TAVRIN_CUBEFUL_ARGS                                                                                          \
  py::arg("board"), py::arg("owner"), py::arg("strategy"), py::arg("n_plies") = 2, py::arg("filter_max_moves") = 5, \
      py::arg("filter_threshold") = 0.08f, py::arg("n_threads") = 1, py::arg("cube_value") = 1,                      \
      py::arg("away1") = 0, py::arg("away2") = 0, py::arg("is_crawford") = false, py::arg("jacoby") = true,          \
      py::arg("beaver") = true, py::arg("bearoff_db") = py::none()

namespace {

// The registered form of a cubeful adapter: its parameters spelt out, the
// ones after the strategy gathered into CubefulArgs.
template <class StrategyArg, auto Adapter>
auto cubeful() {
  // The returned lambda has no captures. StrategyArg decides how pybind11 hands the strategy over
  // (a GamePlanStrategy reference, a Strategy reference or a shared_ptr), and Adapter is fixed at
  // compile time. Its parameters after the strategy must follow the order of TAVRIN_CUBEFUL_ARGS.
  return [](const BoardArg& board, CubeOwner owner, StrategyArg strategy, int n_plies, int filter_max_moves,
            float filter_threshold, int n_threads, int cube_value, int away1, int away2, bool is_crawford,
            bool jacoby, bool beaver, const BearoffDB* bearoff_db) {
    // Everything after the strategy is packed into CubefulArgs in declaration order. bearoff_db is
    // null when Python passes None.
    return Adapter(board, owner, strategy,
                   CubefulArgs{n_plies, filter_max_moves, filter_threshold, n_threads, cube_value, away1, away2,
                               is_crawford, jacoby, beaver, bearoff_db});
  };
}

}  // namespace

// Registers the cubeful N-ply functions that take an existing strategy object, plus the profiling
// counters.
void nply_row9_cubeful(py::module_& m) {
  // This is the first cubeful_equity_nply overload. pybind11 tries overloads in registration
  // order, so a GamePlanStrategy argument reaches this adapter before the Strategy& overload
  // registered below can catch it.
  m.def("cubeful_equity_nply", cubeful<GamePlanStrategy&, &py_cubeful_equity_nply_gameplan>(), TAVRIN_CUBEFUL_ARGS,
        "Compute cubeful equity for a pre-roll position at N-ply depth.\n"
        "Uses recursive cube decision modeling (Janowski only at 1-ply leaves).\n"
        "Returns cubeful equity normalized to cube value 1.");
  // This is bound straight to the engine function from cubeful_counters.h, with no adapter.
  m.def("reset_cubeful_counters", &reset_cubeful_counters, "Reset cubeful recursion profiling counters to zero.");
  // It returns a snapshot, so later searches do not change a value already read.
  m.def("get_cubeful_counters", &py_get_cubeful_counters, "Snapshot cubeful recursion profiling counters.");
  // This is the GamePlanStrategy form, and it shares its name with the later overload taking a
  // shared_ptr<Strategy>.
  m.def("cubeful_probs_nply", cubeful<GamePlanStrategy&, &py_cubeful_probs_nply_gameplan>(), TAVRIN_CUBEFUL_ARGS,
        "Compute post-roll cubeless probs from the N-ply CUBE-AWARE tree.\n"
        "Interior move picks use 1-ply cubeful equity (cl2cf) against the given\n"
        "cube state, so the returned probs reflect match-aware play throughout.\n"
        "Returns probs from the player-on-roll's perspective at the input board.");
  // Any other Strategy subclass, such as a pair strategy, fails the GamePlanStrategy& overload
  // above and binds here.
  m.def("cubeful_equity_nply", cubeful<Strategy&, &py_cubeful_equity_nply_strategy>(), TAVRIN_CUBEFUL_ARGS,
        "Compute cubeful equity for a pre-roll position at N-ply depth (pair strategy overload).");
}

// Registers the setters that attach a bearoff database to a search.
void nply_row11_bearoff(py::module_& m) {
  // .none(true) lets Python pass None for db, unlike the strategy parameters elsewhere that refuse
  // it.
  m.def("multipy_set_bearoff_db", &py_multipy_set_bearoff_db, py::arg("strategy"), py::arg("db").none(true),
        "Set bearoff DB on a MultiPlyStrategy for exact bearoff evaluation");
  // This has the same shape as the MultiPlyStrategy setter, and it also accepts None.
  m.def("rollout_set_bearoff_db", &py_rollout_set_bearoff_db, py::arg("strategy"), py::arg("db").none(true),
        "Set bearoff DB on a RolloutStrategy for exact bearoff evaluation");
}

namespace {

// The factories over a list of weight paths and hidden sizes.
template <auto Factory>
void def_search_list_factory(py::module_& m, const char* name, const char* doc) {
  // Factory is a non-type template parameter, so each instantiation registers its own captureless
  // lambda that forwards to one factory.
  m.def(
      name,
      [](const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, int n_plies,
         int filter_max_moves, float filter_threshold, bool full_depth_opponent, bool parallel_evaluate,
         int parallel_threads) {
        // The lists pass through unchanged. The six search settings are packed in
        // TAVRIN_SEARCH_ARGS order.
        return Factory(weight_paths, hidden_sizes,
                       search_args(n_plies, filter_max_moves, filter_threshold, full_depth_opponent,
                                   parallel_evaluate, parallel_threads));
      },
      py::arg("weight_paths"), py::arg("hidden_sizes"), TAVRIN_SEARCH_ARGS, doc);
}

}  // namespace

// Registers the pair search factory.
void nply_row12_pair(py::module_& m) {
  // This builds on the list-factory helper, so its signature is the two lists followed by the six
  // search arguments.
  def_search_list_factory<&py_create_multipy_pair>(m, "create_multipy_pair",
                                                   "Create MultiPlyStrategy from 17-NN Pair base strategy");
}

// Registers the backgame-aware pair search factory.
void nply_row13_stage9(py::module_& m) {
  // It has the same argument shape as create_multipy_pair.
  def_search_list_factory<&py_create_multipy_stage9>(m, "create_multipy_stage9",
                                                     "Create MultiPlyStrategy from 19-NN Backgame-Aware Pair base strategy");
}

// Registers the string-keyed search factory, which chooses its base strategy from strategy_type.
void nply_row13_factory(py::module_& m) {
  // strategy_type comes before the two lists, in both the lambda and the py::arg list.
  m.def(
      "create_multipy",
      [](const std::string& strategy_type, const std::vector<std::string>& weight_paths,
         const std::vector<int>& hidden_sizes, int n_plies, int filter_max_moves, float filter_threshold,
         bool full_depth_opponent, bool parallel_evaluate, int parallel_threads) {
        // The type string and the lists are forwarded flat, and the search settings are packed.
        return py_create_multipy(strategy_type, weight_paths, hidden_sizes,
                                 search_args(n_plies, filter_max_moves, filter_threshold, full_depth_opponent,
                                             parallel_evaluate, parallel_threads));
      },
      py::arg("strategy_type"), py::arg("weight_paths"), py::arg("hidden_sizes"), TAVRIN_SEARCH_ARGS,
      "Create MultiPlyStrategy from any base strategy type");
}

#undef TAVRIN_SEARCH_ARGS

// Registers the shared_ptr<Strategy> overloads. The Shared alias makes pybind11 pass the Python
// object's holder, so the strategy stays alive for the whole call.
void nply_row13_unified(py::module_& m) {
  using Shared = const std::shared_ptr<Strategy>&;
  // This is the third cubeful_equity_nply overload. It is tried only after any overload registered
  // earlier under the same name fails to bind.
  m.def("cubeful_equity_nply", cubeful<Shared, &py_cubeful_equity_nply_unified>(), TAVRIN_CUBEFUL_ARGS,
        "Compute cubeful equity for a pre-roll position at N-ply depth (unified, any Strategy).");
  // This shares its name with the GamePlanStrategy form, and the same registration-order rule
  // applies.
  m.def("cubeful_probs_nply", cubeful<Shared, &py_cubeful_probs_nply_strategy>(), TAVRIN_CUBEFUL_ARGS,
        "Post-roll cubeless probs from the N-ply CUBE-AWARE tree (unified, any Strategy).");
  // This is written out rather than built with cubeful<>, because it takes an extra trailing
  // root_board. root_board defaults to a default-constructed BoardArg, which is converted to
  // Python when the function is defined.
  m.def(
      "cubeful_probs_and_equity_nply",
      [](const BoardArg& board, CubeOwner owner, Shared strategy, int n_plies, int filter_max_moves,
         float filter_threshold, int n_threads, int cube_value, int away1, int away2, bool is_crawford, bool jacoby,
         bool beaver, const BearoffDB* bearoff_db, const BoardArg& root_board) {
        // The first fourteen arguments are handled exactly as in cubeful<>. root_board is passed
        // after the packed CubefulArgs.
        return py_cubeful_probs_and_equity_nply(board, owner, strategy,
                                                CubefulArgs{n_plies, filter_max_moves, filter_threshold, n_threads,
                                                            cube_value, away1, away2, is_crawford, jacoby, beaver,
                                                            bearoff_db},
                                                root_board);
      },
      TAVRIN_CUBEFUL_ARGS, py::arg("root_board") = BoardArg{},
      "Post-roll probs AND cubeful equity from the N-ply CUBE-AWARE tree (single traversal).");
}

#undef TAVRIN_CUBEFUL_ARGS

}  // namespace tavrin::registration

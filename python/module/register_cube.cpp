// Cube classes and functions.
#include <pybind11/stl.h>

#include "python/adapters/cube_adapters.h"
#include "python/adapters/nply_cube_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// The parameters of the N-ply cube decisions after the strategy's, with
// their defaults, and the record the adapters take them in.
#define TAVRIN_NPLY_SEARCH_ARGS \
  py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f, py::arg("n_threads") = 1
// pybind11 pairs py::arg entries with lambda parameters by position. This list must therefore
// follow, in order, the parameters after n_threads in each lambda that uses it. bearoff_db
// defaults to None, which pybind11 passes to a const BearoffDB* parameter as a null pointer.
#define TAVRIN_NPLY_CUBE_ARGS                                                                                     \
  py::arg("away1") = 0, py::arg("away2") = 0, py::arg("is_crawford") = false, py::arg("cube_x_override") = -1.0f, \
      py::arg("jacoby") = true, py::arg("beaver") = true, py::arg("max_cube_value") = 0,                          \
      py::arg("bearoff_db") = py::none(), py::arg("incl_2ply_details") = false

// Gathers the flat keyword arguments of the N-ply cube lambdas into one NplyCubeArgs, so that each
// adapter takes a single record instead of fifteen loose values.
NplyCubeArgs nply_cube_args(int cube_value, CubeOwner owner, int n_plies, int filter_max_moves,
                            float filter_threshold, int n_threads, int away1, int away2, bool is_crawford,
                            float cube_x_override, bool jacoby, bool beaver, int max_cube_value,
                            const BearoffDB* bearoff_db, bool incl_2ply_details) {
  // Brace initialisation fills CubeArgs fields in declaration order. If those fields are
  // reordered, same-typed values such as away1 and away2 would be swapped silently, with no
  // compile error.
  const CubeArgs cube{cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value};
  // The outer record is also positional: the cube block comes first, then the search settings,
  // then the bearoff pointer and the 2-ply detail flag.
  return {cube, n_plies, filter_max_moves, filter_threshold, n_threads, bearoff_db, incl_2ply_details};
}

}  // namespace

// Registers the cube enum and types, and the match-equity and cubeless/cubeful conversion helpers
// that work from probabilities alone.
void cube_row9_theory(py::module_& m) {
  // The enum is kept in a variable so its constructor can be replaced in the next steps.
  py::enum_<CubeOwner> owner(m, "CubeOwner");
  owner.value("CENTERED", CENTERED).value("PLAYER", PLAYER).value("OPPONENT", OPPONENT);
  // CubeOwner(value) names one of the three owners or raises ValueError.
  py::delattr(owner, "__init__");
  // Because __init__ was deleted just before, this definition becomes the only constructor, rather
  // than an overload chained after the enum's built-in one.
  owner.def(py::init(&to_cube_owner), py::arg("value"));

  // There are two constructors, which pybind11 tries in order. A call with no arguments matches
  // the first. Keyword calls fall to the second, which defaults to cube value 1, centred.
  py::class_<CubeInfo>(m, "CubeInfo")
      .def(py::init(&py_CubeInfo_init_default))
      .def(py::init(&py_CubeInfo_init), py::arg("cube_value") = 1, py::arg("owner") = CENTERED)
      .def_readwrite("cube_value", &CubeInfo::cube_value)
      .def_readwrite("owner", &CubeInfo::owner);

  // No constructor is registered, so CubeDecision only appears as a return value. All six fields
  // are read-only.
  py::class_<CubeDecision>(m, "CubeDecision")
      .def_readonly("equity_nd", &CubeDecision::equity_nd)
      .def_readonly("equity_dt", &CubeDecision::equity_dt)
      .def_readonly("equity_dp", &CubeDecision::equity_dp)
      .def_readonly("should_double", &CubeDecision::should_double)
      .def_readonly("should_take", &CubeDecision::should_take)
      .def_readonly("optimal_equity", &CubeDecision::optimal_equity);

  // The probabilities argument is the five-value vector described in the docstring.
  m.def("cubeless_equity", &py_cubeless_equity, py::arg("probs"), "Compute cubeless equity from 5 probabilities");
  m.def("get_met", &py_get_met, py::arg("away1"), py::arg("away2"), py::arg("is_crawford") = false,
        "MET lookup: MWC for player needing away1 points vs opponent needing away2.");
  // The cube value and owner are required here, with no defaults, unlike most cube functions in
  // this file.
  m.def("can_double_match", &py_can_double_match, py::arg("away1"), py::arg("away2"), py::arg("cube_value"),
        py::arg("owner"), py::arg("is_crawford"), "Can the player on roll legally double in match play?");
  // cube_value defaults to 1 and is_crawford to false, as in eq2mwc and mwc2eq below, so the three
  // functions line up when called with defaults.
  m.def("cubeless_mwc", &py_cubeless_mwc, py::arg("probs"), py::arg("away1"), py::arg("away2"),
        py::arg("cube_value") = 1, py::arg("is_crawford") = false, "Cubeless MWC from NN probs and match state.");
  m.def("eq2mwc", &py_eq2mwc, py::arg("equity"), py::arg("away1"), py::arg("away2"), py::arg("cube_value") = 1,
        py::arg("is_crawford") = false, "Convert cubeless equity to MWC.");
  m.def("mwc2eq", &py_mwc2eq, py::arg("mwc"), py::arg("away1"), py::arg("away2"), py::arg("cube_value") = 1,
        py::arg("is_crawford") = false, "Convert MWC to cubeless equity.");
  // jacoby_active defaults to false here, while cl2cf below defaults jacoby to true. A money call
  // through each function with defaults therefore differs in that setting.
  m.def("cl2cf_money", &py_cl2cf_money, py::arg("probs"), py::arg("owner"), py::arg("cube_x"),
        py::arg("jacoby_active") = false,
        "Cubeless-to-cubeful conversion (Janowski, money game). Returns cubeful equity normalized to cube=1.");
  // Unlike cl2cf_money, this takes cube_value and returns equity that, per its docstring, is not
  // normalised to cube 1.
  m.def("cl2cf", &py_cl2cf, py::arg("probs"), py::arg("cube_value"), py::arg("owner"), py::arg("cube_x"),
        py::arg("away1") = 0, py::arg("away2") = 0, py::arg("is_crawford") = false, py::arg("jacoby") = true,
        "Cubeless-to-cubeful conversion (money or match). Returns cubeful equity.");
  // The four gammon and backgammon rate arguments default to 0.0. The result is a pair: the
  // player's cash point, then the opponent's.
  m.def("match_live_cash_points", &py_match_live_cash_points, py::arg("away1"), py::arg("away2"),
        py::arg("cube_value"), py::arg("is_crawford") = false, py::arg("rG0") = 0.0f, py::arg("rBG0") = 0.0f,
        py::arg("rG1") = 0.0f, py::arg("rBG1") = 0.0f,
        "Live-cube cash points for match play. Returns (player_cp, opp_cp) in each player's P(win) space.");
}

// Registers the pair-strategy cube evaluators and the cube efficiency helper.
void cube_row9_pair(py::module_& m) {
  // weight_paths and hidden_sizes default to empty vectors. stl.h turns these into empty Python
  // lists when the function is defined.
  m.def("evaluate_cube_decision_pair", &py_evaluate_cube_decision_pair, py::arg("checkers"),
        py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("weight_paths") = std::vector<std::string>{},
        py::arg("hidden_sizes") = std::vector<int>{}, py::arg("away1") = 0, py::arg("away2") = 0,
        py::arg("is_crawford") = false, py::arg("cube_x_override") = -1.0f, py::arg("jacoby") = true,
        py::arg("beaver") = true, py::arg("max_cube_value") = 0, py::arg("bearoff_db") = py::none(),
        "Evaluate pre-roll probs and cube decision using 17-NN pair strategy.");
  // The lambda exists so that Python sees flat keyword arguments while the adapter gets one
  // NplyCubeArgs. After owner, its parameters run n_plies, weight_paths, hidden_sizes, then the
  // three search arguments and the nine cube arguments, matching the py::arg list below.
  m.def(
      "cube_decision_nply_pair",
      [](const BoardArg& checkers, int cube_value, CubeOwner owner, int n_plies,
         const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, int filter_max_moves,
         float filter_threshold, int n_threads, int away1, int away2, bool is_crawford, float cube_x_override,
         bool jacoby, bool beaver, int max_cube_value, const BearoffDB* bearoff_db, bool incl_2ply_details) {
        // Only the cube and search arguments are packed. The board and the network lists go to the
        // adapter as they are.
        return py_cube_decision_nply_pair(
            checkers, weight_paths, hidden_sizes,
            nply_cube_args(cube_value, owner, n_plies, filter_max_moves, filter_threshold, n_threads, away1, away2,
                           is_crawford, cube_x_override, jacoby, beaver, max_cube_value, bearoff_db,
                           incl_2ply_details));
      },
      py::arg("checkers"), py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("n_plies") = 2,
      py::arg("weight_paths") = std::vector<std::string>{}, py::arg("hidden_sizes") = std::vector<int>{},
      TAVRIN_NPLY_SEARCH_ARGS, TAVRIN_NPLY_CUBE_ARGS, "N-ply cube decision using 17-NN pair strategy.");
  // All four arguments are required, including probs, even though the docstring describes it as
  // reserved.
  m.def("cube_efficiency", &py_cube_efficiency, py::arg("probs"), py::arg("is_race"), py::arg("player_pips"),
        py::arg("opponent_pips"),
        "Cube life index (Janowski x). Current impl: 0.68 for contact, clamp(0.55 + 0.00125*avg_pips, 0.6, 0.7) "
        "for race; probs reserved for a future ML-based formula.");
}

// Registers the single-position cube decision functions for the five-network strategy.
void cube_row9_decisions(py::module_& m) {
  // This takes cube_x directly, with a default of 0.68. The other functions in this file take
  // cube_x_override=-1.0 instead.
  m.def("cube_decision_1ply", &py_cube_decision_1ply, py::arg("probs"), py::arg("cube_value") = 1,
        py::arg("owner") = CENTERED, py::arg("cube_x") = 0.68f, py::arg("away1") = 0, py::arg("away2") = 0,
        py::arg("is_crawford") = false, py::arg("jacoby") = true,
        "Compute 1-ply cube decision from cubeless pre-roll probs (Janowski).\n"
        "Returns CubeDecision with equity_nd, equity_dt, equity_dp, should_double, should_take, optimal_equity.");
  // The weight paths default to empty strings and the hidden sizes to 200/400. Per its docstring,
  // this returns a dict rather than a CubeDecision.
  m.def("evaluate_cube_decision", &py_evaluate_cube_decision, py::arg("checkers"), py::arg("cube_value") = 1,
        py::arg("owner") = CENTERED, py::arg("purerace_weights") = "", py::arg("racing_weights") = "",
        py::arg("attacking_weights") = "", py::arg("priming_weights") = "", py::arg("anchoring_weights") = "",
        py::arg("n_hidden_purerace") = 200, py::arg("n_hidden_racing") = 400, py::arg("n_hidden_attacking") = 400,
        py::arg("n_hidden_priming") = 400, py::arg("n_hidden_anchoring") = 400, py::arg("away1") = 0,
        py::arg("away2") = 0, py::arg("is_crawford") = false, py::arg("cube_x_override") = -1.0f,
        py::arg("jacoby") = true, py::arg("beaver") = true, py::arg("max_cube_value") = 0,
        py::arg("bearoff_db") = py::none(),
        "Evaluate pre-roll probs and cube decision for a position.\n"
        "Returns dict with probs, cubeless_equity, cube_x, equity_nd/dt/dp, should_double, should_take, "
        "optimal_equity, is_beaver.");
  // This lambda has 26 parameters. The py::arg list must mirror their order exactly, with the five
  // weight paths, then the five hidden sizes, then the two macros, because pybind11 matches them
  // by position.
  m.def(
      "cube_decision_nply",
      [](const BoardArg& checkers, int cube_value, CubeOwner owner, int n_plies, const std::string& purerace,
         const std::string& racing, const std::string& attacking, const std::string& priming,
         const std::string& anchoring, int h_purerace, int h_racing, int h_attacking, int h_priming,
         int h_anchoring, int filter_max_moves, float filter_threshold, int n_threads, int away1, int away2,
         bool is_crawford, float cube_x_override, bool jacoby, bool beaver, int max_cube_value,
         const BearoffDB* bearoff_db, bool incl_2ply_details) {
        // The network paths and sizes pass through flat. Only the trailing cube and search values
        // are packed.
        return py_cube_decision_nply(
            checkers, purerace, racing, attacking, priming, anchoring, h_purerace, h_racing, h_attacking, h_priming,
            h_anchoring,
            nply_cube_args(cube_value, owner, n_plies, filter_max_moves, filter_threshold, n_threads, away1, away2,
                           is_crawford, cube_x_override, jacoby, beaver, max_cube_value, bearoff_db,
                           incl_2ply_details));
      },
      py::arg("checkers"), py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("n_plies") = 2,
      py::arg("purerace_weights") = "", py::arg("racing_weights") = "", py::arg("attacking_weights") = "",
      py::arg("priming_weights") = "", py::arg("anchoring_weights") = "", py::arg("n_hidden_purerace") = 200,
      py::arg("n_hidden_racing") = 400, py::arg("n_hidden_attacking") = 400, py::arg("n_hidden_priming") = 400,
      py::arg("n_hidden_anchoring") = 400, TAVRIN_NPLY_SEARCH_ARGS, TAVRIN_NPLY_CUBE_ARGS);
}

// Registers the strategy-type-driven cube functions, which pick the base strategy from a type
// string.
void cube_row13_unified(py::module_& m) {
  // strategy_type, weight_paths and hidden_sizes have no default yet follow defaulted parameters.
  // A caller must therefore supply them, by keyword unless cube_value and owner are also given
  // positionally.
  m.def("evaluate_cube_decision_unified", &py_evaluate_cube_decision_unified, py::arg("checkers"),
        py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("strategy_type"), py::arg("weight_paths"),
        py::arg("hidden_sizes"), py::arg("away1") = 0, py::arg("away2") = 0, py::arg("is_crawford") = false,
        py::arg("cube_x_override") = -1.0f, py::arg("jacoby") = true, py::arg("beaver") = true,
        py::arg("max_cube_value") = 0, py::arg("bearoff_db") = py::none(),
        "Unified 1-ply cube decision for any strategy type.");
  // This has the same positional-argument requirement as above. The lambda puts strategy_type
  // before the lists, in the same order as the py::arg list.
  m.def(
      "cube_decision_nply_unified",
      [](const BoardArg& checkers, int cube_value, CubeOwner owner, int n_plies, const std::string& strategy_type,
         const std::vector<std::string>& weight_paths, const std::vector<int>& hidden_sizes, int filter_max_moves,
         float filter_threshold, int n_threads, int away1, int away2, bool is_crawford, float cube_x_override,
         bool jacoby, bool beaver, int max_cube_value, const BearoffDB* bearoff_db, bool incl_2ply_details) {
        // The type string and the lists go to the adapter ahead of the packed NplyCubeArgs.
        return py_cube_decision_nply_unified(
            checkers, strategy_type, weight_paths, hidden_sizes,
            nply_cube_args(cube_value, owner, n_plies, filter_max_moves, filter_threshold, n_threads, away1, away2,
                           is_crawford, cube_x_override, jacoby, beaver, max_cube_value, bearoff_db,
                           incl_2ply_details));
      },
      py::arg("checkers"), py::arg("cube_value") = 1, py::arg("owner") = CENTERED, py::arg("n_plies") = 2,
      py::arg("strategy_type"), py::arg("weight_paths"), py::arg("hidden_sizes"), TAVRIN_NPLY_SEARCH_ARGS,
      TAVRIN_NPLY_CUBE_ARGS, "Unified N-ply cube decision for any strategy type.");
}

#undef TAVRIN_NPLY_CUBE_ARGS
#undef TAVRIN_NPLY_SEARCH_ARGS

}  // namespace tavrin::registration

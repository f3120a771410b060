// Position functions and encoders.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "engine/board/escapes.h"
#include "python/adapters/encoder_adapters.h"
#include "python/adapters/position_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

// Binds the position feature and encoder adapters onto module m under their Python names.
// pybind11's m.def adds an overload when the module already has that name instead of replacing it,
// so these names must stay distinct from every other registration unless an overload is intended.
void position_row6_features(py::module_& m) {
  // Bindings with no py::arg annotations expose no keyword names, so Python callers must pass
  // these arguments by position.
  m.def("is_race", &py_is_race);
  m.def("is_crashed", &py_is_crashed);
  m.def("classify_position", &py_classify_position);
  m.def("classify_game_plan", &py_classify_game_plan);
  // The single py::arg("board") lets Python pass the board by keyword, and the string after it
  // becomes the function's docstring.
  m.def("backgame_category", &py_backgame_category, py::arg("board"),
        "Stage 11 backgame category of the position (either side): 'deep' (21/31/32), 'middle' "
        "(41/42/51/52), 'double' (43/53/54), or 'none'. Applies Stage 9's backgame detection first.");
  m.def("containment_category", &py_containment_category, py::arg("board"),
        "True when the position is a containment game (either side the escaper): the escaper has >= 3 "
        "checkers off and 1-3 stragglers that a container checker can still hit. See scripts/containment_rule.");
  m.def("snake_category", &py_snake_category, py::arg("board"),
        "True when the position is a snake (either side the holder): a run of >= 4 consecutive made points on "
        "the opponent's half of the board trapping >= 1 straggler while the opponent has >= 10 checkers home. "
        "See scripts/snake_rule.");
  m.def("massive_category", &py_massive_category, py::arg("board"),
        "True when the position is a massive back game (either side the holder): >= 3 anchors in the "
        "opponent's home board, or >= 2 anchors and >= 7 checkers back, behind on pips; never a containment "
        "game or a snake. The benchmark's 'massive backgame' family filter.");
  m.def("backgame_phase", &py_backgame_phase, py::arg("board"),
        "Stage 11 back-game phase of the position (either side), independent of the plan-pair gate: "
        "'waiting', 'bear_in', 'early_containment', 'late_containment', or 'none' when no side qualifies as "
        "the holder.");
  m.def("classify_game_plans_batch", &py_classify_game_plans_batch, py::arg("boards"),
        "Classify game plan for a batch of boards. Returns int array: 0=purerace, 1=racing, 2=attacking, "
        "3=priming, 4=anchoring");
  m.def("compute_extended_contact_inputs", &py_compute_extended_contact_inputs);
  // When n_inputs is omitted pybind11 fills in 244; any other width is passed to the adapter
  // unchanged and sets the column count of the result.
  m.def("encode_boards_batch", &py_encode_boards_batch, py::arg("boards"), py::arg("n_inputs") = 244,
        "Batch-encode boards [N,26] int32 -> [N,n_inputs] float32");
  m.def("compute_tesauro_inputs", &py_compute_tesauro_inputs);
  m.def("hitting_shots", &py_hitting_shots);
  m.def("double_hitting_shots", &py_double_hitting_shots);
  m.def("back_escapes", &py_back_escapes);
  m.def("max_point", &py_max_point);
  m.def("max_anchor_point", &py_max_anchor_point);
  m.def("prob_no_enter_from_bar", &py_prob_no_enter_from_bar);
  m.def("forward_anchor_points", &py_forward_anchor_points);
  m.def("break_contact", &py_break_contact);
  m.def("free_pip", &py_free_pip);
  m.def("compute_piploss", &py_compute_piploss);
  m.def("timing_feature", &py_timing_feature);
  m.def("backbone_feature", &py_backbone_feature);
  m.def("backg_feature", &py_backg_feature);
  m.def("backg1_feature", &py_backg1_feature);
  m.def("enter_loss", &py_enter_loss);
  m.def("containment_feature", &py_containment_feature);
  m.def("acontainment_feature", &py_acontainment_feature);
  m.def("mobility_feature", &py_mobility_feature);
  m.def("moment2_feature", &py_moment2_feature);
  m.def("back_rescue_escapes", &py_back_rescue_escapes);
  // Binds init_escape_tables from engine/board/escapes.h directly, not through a py_ adapter like
  // the other bindings here, which is why that engine header is included.
  m.def("init_escape_tables", &init_escape_tables,
        "Initialize the escape lookup tables (called automatically on first use)");
}

// Binds move generation, board flipping, game-over checks and probability inversion; only
// possible_single_die_moves and check_game_over name their arguments for keyword use.
void position_row6_moves(py::module_& m) {
  m.def("flip_board", &py_flip_board, "Flip board perspective");
  m.def("possible_moves", &py_possible_moves, "Generate all legal post-move boards");
  m.def("possible_single_die_moves", &py_possible_single_die_moves, py::arg("board"), py::arg("die"),
        "Generate all legal single-die moves with from/to info");
  // The sign of the result tells which side won and the magnitude 1 to 3 tells how much, so abs()
  // of the result gives the win size for either side.
  m.def("check_game_over", &py_check_game_over, py::arg("board"),
        "Check if game is over. Returns 0=not over, 1/2/3=win single/gammon/bg, -1/-2/-3=loss");
  // The Python name keeps the adapter's _py suffix, so scripts call invert_probs_py rather than
  // invert_probs.
  m.def("invert_probs_py", &py_invert_probs_py, "Invert probabilities from one perspective to the other");
}

// A registration with a single binding; board takes a keyword through py::arg, like the other
// named bindings.
void position_row9_pips(py::module_& m) {
  m.def("pip_counts", &py_pip_counts, py::arg("board"),
        "Return (player_pips, opponent_pips) for a 26-element board.");
}

// Registers the batch pair classifier together with game_plan_pair_names, which takes no arguments
// and returns the list of pair names.
void position_row12_pairs(py::module_& m) {
  m.def("classify_game_plan_pairs_batch", &py_classify_game_plan_pairs_batch, py::arg("boards"),
        "Classify (player, opponent) game plans for a batch of boards. Returns (player_plans, opponent_plans) "
        "as int32 arrays (0-4).");
  m.def("game_plan_pair_names", &py_game_plan_pair_names,
        "Return list of 17 pair names (purerace, race_race, race_att, ...)");
}

}  // namespace tavrin::registration

// Position functions and encoders.
#include <pybind11/stl.h>

#include "python/adapters/position_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

void position_row6_features(py::module_& m) {
  m.def("is_race", &py_is_race);
  m.def("is_crashed", &py_is_crashed);
}

void position_row6_moves(py::module_& m) {
  m.def("flip_board", &py_flip_board, "Flip board perspective");
  m.def("possible_moves", &py_possible_moves, "Generate all legal post-move boards");
  m.def("possible_single_die_moves", &py_possible_single_die_moves, py::arg("board"), py::arg("die"),
        "Generate all legal single-die moves with from/to info");
  m.def("check_game_over", &py_check_game_over, py::arg("board"),
        "Check if game is over. Returns 0=not over, 1/2/3=win single/gammon/bg, -1/-2/-3=loss");
  m.def("invert_probs_py", &py_invert_probs_py, "Invert probabilities from one perspective to the other");
}

void position_row9_pips(py::module_& m) {
  m.def("pip_counts", &py_pip_counts, py::arg("board"),
        "Return (player_pips, opponent_pips) for a 26-element board.");
}

void position_row12_pairs(py::module_& /*m*/) {}

}  // namespace tavrin::registration

// Adapters of the one-board position functions.
#pragma once

#include <array>
#include <utility>

#include <pybind11/typing.h>

#include "python/adapters/common.h"

namespace tavrin::adapters {

using ProbsArg = std::array<float, 5>;

bool py_is_race(const BoardArg& board);
bool py_is_crashed(const BoardArg& board);
int py_check_game_over(const BoardArg& board);
std::pair<int32_t, int32_t> py_pip_counts(const BoardArg& board);
// Typed lists, so that the signatures name a board as a list of integers.
py::typing::List<int> py_flip_board(const BoardArg& board);
py::typing::List<py::typing::List<int>> py_possible_moves(const BoardArg& board, int die1, int die2);
py::list py_possible_single_die_moves(const BoardArg& board, int die);
ProbsArg py_invert_probs_py(const ProbsArg& probs);

// Classification texts: "race"/"crashed"/"contact", the game plan's name, the
// back-game kind ("deep", "middle", "double", "none") and phase ("waiting",
// "bear_in", "early_containment", "late_containment", "none").
const char* py_classify_position(const BoardArg& board);
const char* py_classify_game_plan(const BoardArg& board);
const char* py_backgame_category(const BoardArg& board);
const char* py_backgame_phase(const BoardArg& board);
bool py_containment_category(const BoardArg& board);
bool py_snake_category(const BoardArg& board);
bool py_massive_category(const BoardArg& board);

// The positional features of the 244-input encoding, one board at a time.
int py_hitting_shots(const BoardArg& board);
int py_double_hitting_shots(const BoardArg& board);
int py_back_escapes(const BoardArg& board);
int py_max_point(const BoardArg& board);
int py_max_anchor_point(const BoardArg& board);
std::pair<float, float> py_prob_no_enter_from_bar(const BoardArg& board);
std::pair<int32_t, int32_t> py_forward_anchor_points(const BoardArg& board);
int py_break_contact(const BoardArg& board);
int py_free_pip(const BoardArg& board);
int py_compute_piploss(const BoardArg& board);
int py_timing_feature(const BoardArg& board);
float py_backbone_feature(const BoardArg& board);
float py_backg_feature(const BoardArg& board);
float py_backg1_feature(const BoardArg& board);
int py_enter_loss(const BoardArg& board);
float py_containment_feature(const BoardArg& board);
float py_acontainment_feature(const BoardArg& board);
int py_mobility_feature(const BoardArg& board);
int py_moment2_feature(const BoardArg& board);
int py_back_rescue_escapes(const BoardArg& board);

py::list py_game_plan_pair_names();

}  // namespace tavrin::adapters

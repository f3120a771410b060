// Adapters of the one-board position functions.
#pragma once

#include <array>
#include <utility>

#include "python/adapters/common.h"

namespace tavrin::adapters {

using ProbsArg = std::array<float, 5>;

bool py_is_race(const BoardArg& board);
bool py_is_crashed(const BoardArg& board);
int py_check_game_over(const BoardArg& board);
std::pair<int32_t, int32_t> py_pip_counts(const BoardArg& board);
py::list py_flip_board(const BoardArg& board);
py::list py_possible_moves(const BoardArg& board, int die1, int die2);
py::list py_possible_single_die_moves(const BoardArg& board, int die);
ProbsArg py_invert_probs_py(const ProbsArg& probs);

}  // namespace tavrin::adapters

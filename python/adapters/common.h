// Conversions and checks shared by every adapter.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/probs.h"
#include "engine/train/stop_check.h"

namespace tavrin::adapters {

namespace py = pybind11;

// A board as the binding library hands it over: a list of 32-bit integers.
using BoardArg = std::vector<int32_t>;

// Checks the length ("Board must have exactly 26 elements", RuntimeError) and
// copies the entries unchanged.
Board to_board(const BoardArg& v);

py::list board_to_list(const Board& b);
py::list boards_to_list(const Boards& boards);
// Five floats, each the exact double of its 32-bit value.
py::list probs_to_list(const Probs& p);

// Dice index the board in the engine: anything outside 1..6 is a ValueError.
void check_die(int die);

// For long calls that run with the interpreter lock released: a StopCheck
// that takes the lock and throws the pending Python exception (Ctrl-C's
// KeyboardInterrupt) when a signal handler raised one.
StopCheck python_stop_check();

}  // namespace tavrin::adapters

// Conversions and checks shared by every adapter.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/board/board.h"

namespace tavrin::adapters {

namespace py = pybind11;

// A board as the binding library hands it over: a list of 32-bit integers.
using BoardArg = std::vector<int32_t>;

// Checks the length ("Board must have exactly 26 elements", RuntimeError) and
// copies the entries unchanged.
Board to_board(const BoardArg& v);

py::list board_to_list(const Board& b);
py::list boards_to_list(const Boards& boards);

// Dice index the board in the engine: anything outside 1..6 is a ValueError.
void check_die(int die);

// File paths: a path holding a NUL character would be cut there by the
// operating system, so it is refused with ValueError ("embedded null
// character in path"), as Python's open does. Returns the path unchanged.
const std::string& checked_path(const std::string& path);
const std::vector<std::string>& checked_paths(const std::vector<std::string>& paths);

// Makes every class registered on m refuse to run a method on an object whose
// constructor never ran (one made by cls.__new__(cls)): the call raises
// TypeError instead of handing the engine uninitialised memory. Called once,
// after the last registration.
void refuse_uninitialised_objects(py::module_& m);

}  // namespace tavrin::adapters

// Adapters of the network encodings and game-plan classification as NumPy
// arrays: one board, or an [N, 26] array of boards in one call.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

#include "python/adapters/common.h"

namespace tavrin::adapters {

// Arrays of boards (BoardsArray, common.h) are read row by row through their
// strides.
using BoardRows = py::detail::unchecked_reference<int32_t, 2>;

// The rows of an [N, 26] array of boards ("boards must be shape [N, 26]",
// RuntimeError, for any other shape), and row i as a Board, checked against
// the checker limit like every board (ValueError starting "boards[i]: ").
BoardRows board_rows(const BoardsArray& boards);
Board row_board(const BoardRows& rows, py::ssize_t i);

py::array_t<float> py_compute_tesauro_inputs(const BoardArg& board);
py::array_t<float> py_compute_extended_contact_inputs(const BoardArg& board);

// [N, n_inputs] float32: the 196-input encoding when n_inputs is 196, else the
// first n_inputs of the 244-input encoding. Works without the interpreter lock.
py::array_t<float> py_encode_boards_batch(const BoardsArray& boards, int n_inputs);

// Game plan of each row (0 purerace .. 4 anchoring), and of each row and its
// flip.
py::array_t<int32_t> py_classify_game_plans_batch(const BoardsArray& boards);
py::tuple py_classify_game_plan_pairs_batch(const BoardsArray& boards);

}  // namespace tavrin::adapters

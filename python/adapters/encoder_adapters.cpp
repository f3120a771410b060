/*
 * Converts Python boards into engine Boards and returns the network encodings and game-plan
 * classes as new NumPy arrays. The batch functions first check the array shape with board_rows.
 * They then build each row with row_board, which checks checker counts and prefixes any failure
 * with the row index. Results go straight into output buffers allocated up front, in row order.
 */
#include "python/adapters/encoder_adapters.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "engine/board/checker_limit.h"
#include "engine/board/encoding.h"
#include "engine/board/gameplan.h"

namespace tavrin::adapters {

namespace {

// Copies a fixed-size result into a new 1-D array of length N that owns its own buffer, so the
// std::array argument can be a temporary.
template <size_t N>
py::array_t<float> to_array(const std::array<float, N>& values) {
  py::array_t<float> out(static_cast<py::ssize_t>(N));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

}  // namespace

BoardRows board_rows(const BoardsArray& boards) {
  if (boards.ndim() != 2 || boards.shape(1) != 26) throw std::runtime_error("boards must be shape [N, 26]");
  // The view does no bounds checks, so the shape test above is what keeps rows(i, c) for c below
  // 26 in range.
  return boards.unchecked<2>();
}

Board row_board(const BoardRows& rows, py::ssize_t i) {
  Board b;
  for (py::ssize_t c = 0; c < 26; ++c) b[c] = rows(i, c);
  // Rewrapping keeps the exception type but names the row, so a bad third row fails with a message
  // starting "boards[2]: ".
  try {
    check_checker_counts(b);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("boards[" + std::to_string(i) + "]: " + e.what());
  }
  return b;
}

py::array_t<float> py_compute_tesauro_inputs(const BoardArg& board) {
  return to_array(compute_tesauro_inputs(to_board(board)));
}

py::array_t<float> py_compute_extended_contact_inputs(const BoardArg& board) {
  return to_array(compute_extended_contact_inputs(to_board(board)));
}

py::array_t<float> py_encode_boards_batch(const BoardsArray& boards, int n_inputs) {
  const BoardRows rows = board_rows(boards);
  if (n_inputs < 1 || n_inputs > EXTENDED_INPUTS) {
    throw std::invalid_argument("n_inputs must be between 1 and 244, got " + std::to_string(n_inputs));
  }
  const py::ssize_t n = rows.shape(0);
  // The array is created while the interpreter lock is still held, because allocating a NumPy
  // array needs it.
  py::array_t<float> out({n, static_cast<py::ssize_t>(n_inputs)});
  float* dst = out.mutable_data();
  {
    // Everything inside this block works on raw memory only; if row_board throws, the release
    // object's destructor takes the lock back as the exception unwinds.
    py::gil_scoped_release release;
    // Used only for widths that are neither full encoding: n_inputs 100 computes all 244 extended
    // values here and copies the first 100.
    std::array<float, EXTENDED_INPUTS> scratch;
    for (py::ssize_t i = 0; i < n; ++i) {
      // The output is C-contiguous [n, n_inputs], so row i starts i * n_inputs floats in; with
      // n_inputs 196, row 2 starts at float 392.
      float* row = dst + i * n_inputs;
      const Board b = row_board(rows, i);
      if (n_inputs == TESAURO_INPUTS) {
        compute_tesauro_inputs(b, row);
      } else if (n_inputs == EXTENDED_INPUTS) {
        compute_extended_contact_inputs(b, row);
      } else {
        compute_extended_contact_inputs(b, scratch.data());
        std::copy_n(scratch.begin(), n_inputs, row);
      }
    }
  }
  return out;
}

py::array_t<int32_t> py_classify_game_plans_batch(const BoardsArray& boards) {
  const BoardRows rows = board_rows(boards);
  py::array_t<int32_t> plans(rows.shape(0));
  int32_t* dst = plans.mutable_data();
  // Unlike the encoder, classification runs with the interpreter lock held.
  for (py::ssize_t i = 0; i < rows.shape(0); ++i) dst[i] = static_cast<int32_t>(classify_game_plan(row_board(rows, i)));
  return plans;
}

py::tuple py_classify_game_plan_pairs_batch(const BoardsArray& boards) {
  const BoardRows rows = board_rows(boards);
  py::array_t<int32_t> mine(rows.shape(0));
  py::array_t<int32_t> theirs(rows.shape(0));
  int32_t* m = mine.mutable_data();
  int32_t* t = theirs.mutable_data();
  for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
    const Board b = row_board(rows, i);
    m[i] = static_cast<int32_t>(classify_game_plan(b));
    // The second plan is classified on the flipped board, the same position from the other side's
    // point of view.
    t[i] = static_cast<int32_t>(classify_game_plan(flip(b)));
  }
  return py::make_tuple(std::move(mine), std::move(theirs));
}

}  // namespace tavrin::adapters

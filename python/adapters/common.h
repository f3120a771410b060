// Conversions and checks shared by every adapter.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/probs.h"
#include "engine/train/stop_check.h"
#include "engine/cube/cube.h"

namespace tavrin::adapters {

namespace py = pybind11;

// A board as the binding library hands it over: a list of 32-bit integers,
// taken from a sequence only (a list, a tuple, a one-dimensional NumPy
// array, ...). A set, a generator or another iterable that is not a sequence
// is a TypeError like any other argument that is not a board.
struct BoardArg : std::vector<int32_t> {
  using vector::vector;
  BoardArg() = default;
  BoardArg(std::vector<int32_t> entries) : vector(std::move(entries)) {}
};

// Checks the length ("Board must have exactly 26 elements", RuntimeError),
// copies the entries unchanged and checks the checker limit of
// engine/board/checker_limit.h (ValueError naming the side over it).
Board to_board(const std::vector<int32_t>& v);

// An [N, 26] array of boards: any array the binding library can cast to int32
// (other dtypes, nested lists, non-contiguous views). Values that do not fit
// in 32 bits are a ValueError ("board values must fit in 32 bits") instead of
// being cut to their low bits by the cast.
class BoardsArray : public py::array_t<int32_t, py::array::forcecast> {
 public:
  using array_t::array_t;
};
// Raises that ValueError when src, seen as a NumPy array, holds a number
// outside the 32-bit range (or NaN).
void check_int32_values(py::handle src);

py::list board_to_list(const Board& b);
py::list boards_to_list(const Boards& boards);
// Five floats, each the exact double of its 32-bit value.
py::list probs_to_list(const Probs& p);

// Dice index the board in the engine: anything outside 1..6 is a ValueError.
void check_die(int die);

// An n_threads argument: below 1 means one thread per hardware thread.
int threads_or_hardware(int n_threads);

// For long calls that run with the interpreter lock released: a StopCheck
// that takes the lock and throws the pending Python exception (Ctrl-C's
// KeyboardInterrupt) when a signal handler raised one.
StopCheck python_stop_check();

// The owner named by an integer (0 centred, 1 player, 2 opponent); any other
// value names no owner and is a ValueError. CubeOwner(value) uses it, so
// every CubeOwner that reaches an adapter is one of the three.
CubeOwner to_cube_owner(int value);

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

namespace pybind11::detail {

template <>
struct type_caster<tavrin::adapters::BoardArg> {
  using Entries = make_caster<std::vector<int32_t>>;
  PYBIND11_TYPE_CASTER(tavrin::adapters::BoardArg, Entries::name);

  bool load(handle src, bool convert) {
    if (PySequence_Check(src.ptr()) == 0 || PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr())) return false;
    Entries entries;
    if (!entries.load(src, convert)) return false;
    static_cast<std::vector<int32_t>&>(value) = cast_op<std::vector<int32_t>&&>(std::move(entries));
    return true;
  }

  // A board handed back to Python (default values of board lists) is a list.
  static handle cast(const tavrin::adapters::BoardArg& src, return_value_policy policy, handle parent) {
    return Entries::cast(static_cast<const std::vector<int32_t>&>(src), policy, parent);
  }
};

template <>
struct type_caster<tavrin::adapters::BoardsArray> {
  using Array = array_t<int32_t, array::forcecast>;
  PYBIND11_TYPE_CASTER(tavrin::adapters::BoardsArray, handle_type_name<Array>::name);

  bool load(handle src, bool convert) {
    if (!convert && !Array::check_(src)) return false;
    tavrin::adapters::check_int32_values(src);
    Array a = Array::ensure(src);
    if (!a) return false;
    value = tavrin::adapters::BoardsArray(std::move(a));
    return true;
  }
};

}  // namespace pybind11::detail

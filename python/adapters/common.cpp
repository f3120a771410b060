#include "python/adapters/common.h"

#include <stdexcept>
#include <string>

namespace tavrin::adapters {

Board to_board(const BoardArg& v) {
  if (v.size() != 26) throw std::runtime_error("Board must have exactly 26 elements");
  Board b;
  for (size_t i = 0; i < 26; ++i) b[i] = v[i];
  return b;
}

py::list board_to_list(const Board& b) {
  py::list out(26);
  for (size_t i = 0; i < 26; ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), PyLong_FromLong(b[i]));
  }
  return out;
}

py::list boards_to_list(const Boards& boards) {
  py::list out(boards.size());
  for (size_t i = 0; i < boards.size(); ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), board_to_list(boards[i]).release().ptr());
  }
  return out;
}

py::list probs_to_list(const Probs& p) {
  py::list out(p.size());
  for (size_t k = 0; k < p.size(); ++k) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), PyFloat_FromDouble(p[k]));
  }
  return out;
}

void check_die(int die) {
  if (die < 1 || die > 6) {
    throw std::invalid_argument("die values must be between 1 and 6, got " + std::to_string(die));
  }
}

StopCheck python_stop_check() {
  return [] {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
}

}  // namespace tavrin::adapters

#include "python/adapters/common.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "engine/board/checker_limit.h"

namespace tavrin::adapters {

Board to_board(const std::vector<int32_t>& v) {
  if (v.size() != 26) throw std::runtime_error("Board must have exactly 26 elements");
  Board b;
  for (size_t i = 0; i < 26; ++i) b[i] = v[i];
  check_checker_counts(b);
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

namespace {

// The binding library allocates the value of an object that was never
// constructed on its first use through a class's operator new; for our
// classes that use means a method was called on such an object.
constexpr const char* kUninitialised = "the object was never initialised: its __init__ did not run";

void* refuse_uninitialised_value(size_t) { throw py::type_error(kUninitialised); }

}  // namespace

const std::string& checked_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null character in path");
  return path;
}

const std::vector<std::string>& checked_paths(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) checked_path(p);
  return paths;
}

void refuse_uninitialised_objects(py::module_& m) {
  for (const auto item : m.attr("__dict__").cast<py::dict>()) {
    if (!PyType_Check(item.second.ptr())) continue;
    py::detail::type_info* info = py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(item.second.ptr()));
    if (info != nullptr) info->operator_new = &refuse_uninitialised_value;
  }
  // Such an object passed where a shared owner is taken fails in the binding
  // library's holder conversion, which says so only as a RuntimeError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const py::cast_error& e) {
      if (std::string_view(e.what()).starts_with("Unable to cast from non-held to held instance")) {
        py::set_error(PyExc_TypeError, kUninitialised);
        return;
      }
      throw;
    }
  });
}

void check_int32_values(py::handle src) {
  py::array values;
  try {
    values = py::module_::import("numpy").attr("asarray")(src);
  } catch (const py::error_already_set&) {
    return;  // not an array of numbers: the cast itself refuses it
  }
  const char kind = values.dtype().kind();
  if (values.size() == 0 || values.dtype().equal(py::dtype::of<int32_t>())) return;
  if (kind != 'i' && kind != 'u' && kind != 'f' && kind != 'O') return;
  bool fits = false;
  try {
    const py::object lo = values.attr("min")(), hi = values.attr("max")();
    fits = lo >= py::int_(INT32_MIN) && hi <= py::int_(INT32_MAX);
  } catch (const py::error_already_set&) {
    return;  // objects without an order: the cast decides
  }
  if (!fits) throw py::value_error("board values must fit in 32 bits");
}

CubeOwner to_cube_owner(int value) {
  if (value != CENTERED && value != PLAYER && value != OPPONENT) {
    throw std::invalid_argument("CubeOwner must be 0 (CENTERED), 1 (PLAYER) or 2 (OPPONENT), got " +
                                std::to_string(value));
  }
  return static_cast<CubeOwner>(value);
}

void check_die(int die) {
  if (die < 1 || die > 6) {
    throw std::invalid_argument("die values must be between 1 and 6, got " + std::to_string(die));
  }
}

int threads_or_hardware(int n_threads) {
  if (n_threads >= 1) return n_threads;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

StopCheck python_stop_check() {
  return [] {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
}

}  // namespace tavrin::adapters

// Bearoff classes: BearoffDB and BearoffStrategy.
#include <pybind11/stl.h>

#include "python/adapters/bearoff_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

// Registers BearoffDB and BearoffStrategy. pybind11 needs the Strategy class to be registered
// before this runs, because the class_ call below names Strategy as the base of BearoffStrategy,
// and that call fails when the base type is not yet known.
void bearoff_row11(py::module_& m) {
  // BearoffDB is held by std::shared_ptr, so the Python object and any C++ holder share one
  // instance. position_index and index_to_position are static, so they can be called on the class
  // without a loaded database. lookup_probs defaults to post_move=False, which is the on-roll
  // view.
  py::class_<BearoffDB, std::shared_ptr<BearoffDB>>(m, "BearoffDB")
      .def(py::init(&py_BearoffDB_init))
      .def("load", &py_BearoffDB_load, py::arg("path"), "Load bearoff database from file")
      .def("save", &py_BearoffDB_save, py::arg("path"), "Save bearoff database to file")
      .def("generate", &py_BearoffDB_generate, "Generate the database via backward induction")
      .def("is_loaded", &py_BearoffDB_is_loaded)
      .def("is_bearoff", &py_BearoffDB_is_bearoff, py::arg("board"),
           "Check if a board position is covered by the bearoff DB")
      .def("lookup_probs", &py_BearoffDB_lookup_probs, py::arg("board"), py::arg("post_move") = false,
           "Compute exact cubeless probabilities for a bearoff position.\n"
           "post_move=False: player on points 1-6 rolls first (on-roll/pre-roll).\n"
           "post_move=True: opponent rolls first (post-move, matches NN semantics).")
      .def("lookup_epc", &py_BearoffDB_lookup_epc, py::arg("board"), py::arg("player") = 0,
           "Get EPC (Effective Pip Count) for one side")
      .def("get_mean_rolls", &py_BearoffDB_get_mean_rolls, py::arg("board"), py::arg("player") = 0,
           "Get expected rolls to bear off for one side")
      .def_static("position_index", &py_BearoffDB_position_index, py::arg("checkers"),
                  "Map a 6-element checker array to a position index")
      .def_static("index_to_position", &py_BearoffDB_index_to_position, py::arg("index"),
                  "Map a position index back to a 6-element checker array");

  // The strategy object keeps its database object alive (argument 3: db).
  py::class_<BearoffStrategy, Strategy, std::shared_ptr<BearoffStrategy>>(m, "BearoffStrategy")
      .def(py::init(&py_BearoffStrategy_init), py::arg("base"), py::arg("db"), py::keep_alive<1, 3>())
      .def("set_root_pinned", &py_BearoffStrategy_set_root_pinned, py::arg("nn_indices"))
      .def("root_pinned", &py_BearoffStrategy_root_pinned)
      .def("root_pin_for", &py_BearoffStrategy_root_pin_for, py::arg("root"));
}

}  // namespace tavrin::registration

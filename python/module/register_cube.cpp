#include "python/module/registration.h"

namespace tavrin::registration {

void cube_row9_theory(py::module_& /*m*/) {}

void cube_row9_pair(py::module_& /*m*/) {}

void cube_row9_decisions(py::module_& /*m*/) {}

void cube_row13_unified(py::module_& /*m*/) {}

}  // namespace tavrin::registration

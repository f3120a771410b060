#include "python/module/registration.h"

namespace tavrin::registration {

void nply_row7_classes(py::module_& /*m*/) {}

void nply_row9_cubeful(py::module_& /*m*/) {}

void nply_row11_bearoff(py::module_& /*m*/) {}

void nply_row12_pair(py::module_& /*m*/) {}

void nply_row13_stage9(py::module_& /*m*/) {}

void nply_row13_factory(py::module_& /*m*/) {}

void nply_row13_unified(py::module_& /*m*/) {}

}  // namespace tavrin::registration

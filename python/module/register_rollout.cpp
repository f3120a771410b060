#include "python/module/registration.h"

namespace tavrin::registration {

void rollout_row8_classes(py::module_& /*m*/) {}

void rollout_row9_cube(py::module_& /*m*/) {}

void rollout_row12_pair(py::module_& /*m*/) {}

void rollout_row13_stage9(py::module_& /*m*/) {}

void rollout_row13_factory(py::module_& /*m*/) {}

}  // namespace tavrin::registration

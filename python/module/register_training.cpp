#include "python/module/registration.h"

namespace tavrin::registration {

void training_row4_td(py::module_& /*m*/) {}

void training_row4_widen(py::module_& /*m*/) {}

void training_row5_gameplan(py::module_& /*m*/) {}

void training_row6_cuda(py::module_& /*m*/) {}

void training_row12_pair(py::module_& /*m*/) {}

}  // namespace tavrin::registration

#include "python/module/registration.h"

namespace tavrin::registration {

void evaluators_row2_pubeval(py::module_& /*m*/) {}

void evaluators_row3_networks(py::module_& /*m*/) {}

void evaluators_row5_gameplan(py::module_& /*m*/) {}

void evaluators_row12_pair(py::module_& /*m*/) {}

void evaluators_row13_backgame(py::module_& /*m*/) {}

void evaluators_row13_factory(py::module_& /*m*/) {}

}  // namespace tavrin::registration

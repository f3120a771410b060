#include "python/module/registration.h"

namespace tavrin::registration {

void benchmark_row2_scenarios(py::module_& /*m*/) {}

void benchmark_row2_pubeval(py::module_& /*m*/) {}

void benchmark_row3_nn(py::module_& /*m*/) {}

void benchmark_row4_games(py::module_& /*m*/) {}

void benchmark_row5_5nn(py::module_& /*m*/) {}

void benchmark_row7_multipy(py::module_& /*m*/) {}

void benchmark_row8_rollout(py::module_& /*m*/) {}

void benchmark_row12_pair(py::module_& /*m*/) {}

void benchmark_row13_stage9(py::module_& /*m*/) {}

}  // namespace tavrin::registration

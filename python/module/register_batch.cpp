#include "python/module/registration.h"

namespace tavrin::registration {

void batch_row10(py::module_& /*m*/) {}

}  // namespace tavrin::registration

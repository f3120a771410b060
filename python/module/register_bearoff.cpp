#include "python/module/registration.h"

namespace tavrin::registration {

void bearoff_row11(py::module_& /*m*/) {}

}  // namespace tavrin::registration

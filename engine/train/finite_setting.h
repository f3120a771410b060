// The one check every trainer makes of its learning rate and initial weight
// spread: a value that is not finite would turn every weight into NaN or
// infinity, so it is refused before anything is printed or written.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

namespace tavrin {

// Throws std::invalid_argument "<name> must be finite, got <value>".
inline void check_finite_setting(const char* name, float value) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument(std::string(name) + " must be finite, got " + std::to_string(value));
  }
}

}  // namespace tavrin

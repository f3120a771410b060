// Thrown by a rollout whose cancellation flag was set while it ran.
#pragma once

#include <stdexcept>

namespace tavrin {

class RolloutCancelled : public std::runtime_error {
 public:
  RolloutCancelled() : std::runtime_error("Rollout cancelled") {}
};

}  // namespace tavrin

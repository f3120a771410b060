#include "engine/train/reference_search.h"

#include <stdexcept>
#include <string>

namespace tavrin {

std::shared_ptr<const Strategy> make_reference_search(std::shared_ptr<const Strategy> reference,
                                                      const ReferenceSearchSettings& settings) {
  if (settings.plies <= 1) return reference;
  throw std::runtime_error("reference searches deeper than one ply are not available (ref_plies " +
                           std::to_string(settings.plies) + ")");
}

}  // namespace tavrin

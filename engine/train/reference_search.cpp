/*
 * Builds the back-game trainer's reference search by passing every setting straight to
 * MultiPlyStrategy.
 */
#include "engine/train/reference_search.h"

#include <utility>

namespace tavrin {

std::shared_ptr<const MultiPlyStrategy> make_reference_search(std::shared_ptr<Strategy> reference,
                                                              const ReferenceSearchSettings& settings) {
  // The reference is moved into the search, whose shared pointer keeps it alive.
  return std::make_shared<const MultiPlyStrategy>(std::move(reference), settings.plies, settings.filter,
                                                  settings.full_depth_opponent, settings.parallel_evaluate,
                                                  settings.thread_limit);
}

}  // namespace tavrin

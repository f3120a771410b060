// The search that values the positions where the back-game trainer cuts its
// games: an N-ply search over the reference strategy.
#pragma once

#include <memory>

#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"

namespace tavrin {

struct ReferenceSearchSettings {
  int plies = 3;
  MoveFilter filter{5, 0.08f};
  bool full_depth_opponent = false;
  bool parallel_evaluate = true;
  int thread_limit = 0;  // 0: no limit
};

// The reference itself for one ply (plies <= 1). Deeper searches are not
// available yet: std::runtime_error "reference searches deeper than one ply
// are not available (ref_plies <n>)".
std::shared_ptr<const Strategy> make_reference_search(std::shared_ptr<const Strategy> reference,
                                                      const ReferenceSearchSettings& settings);

}  // namespace tavrin

// The search that values the positions where the back-game trainer cuts its
// games: an N-ply search over the reference strategy.
#pragma once

#include <memory>

#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"
#include "engine/search/multiply_strategy.h"

namespace tavrin {

struct ReferenceSearchSettings {
  int plies = 3;
  MoveFilter filter{5, 0.08f};
  bool full_depth_opponent = false;
  bool parallel_evaluate = true;
  int thread_limit = 0;  // 0: no limit
};

// MultiPlyStrategy over the reference with these settings (plies below 2
// search one ply: the reference's own values). It keeps the reference alive.
std::shared_ptr<const MultiPlyStrategy> make_reference_search(std::shared_ptr<Strategy> reference,
                                                              const ReferenceSearchSettings& settings);

}  // namespace tavrin

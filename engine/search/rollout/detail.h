// Helpers shared by the rollout's source files (not part of its interface).
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/cube/cube.h"
#include "engine/search/position_cache.h"

namespace tavrin::rollout_detail {

// Sets the calling thread's shared-cache pointer (when shared is not null)
// and restores the previous one when it goes.
class SharedCacheScope {
 public:
  explicit SharedCacheScope(SharedPosCache* shared) : previous_(thread_shared_cache()), set_(shared != nullptr) {
    if (set_) set_thread_shared_cache(shared);
  }
  ~SharedCacheScope() {
    if (set_) set_thread_shared_cache(previous_);
  }
  SharedCacheScope(const SharedCacheScope&) = delete;
  SharedCacheScope& operator=(const SharedCacheScope&) = delete;

 private:
  SharedPosCache* previous_;
  bool set_;
};

// A cube state seen from the other side: owners exchanged (centred stays),
// away scores exchanged.
inline CubeInfo turned(CubeInfo c) {
  if (c.owner == PLAYER) c.owner = OPPONENT;
  else if (c.owner == OPPONENT) c.owner = PLAYER;
  std::swap(c.away1, c.away2);
  return c;
}

// Deepest truncation a rollout accepts: deeper ones would only size the dice
// of every trial without ending any game earlier (untruncated trials play
// 200 moves), and near the int range the dice count would overflow.
inline constexpr int kMaxTruncationDepth = 1000;

// Dice moves drawn per trial for a truncation depth (0 or less: untruncated).
inline int dice_moves_for(int truncation_depth) {
  if (truncation_depth > kMaxTruncationDepth) {
    throw std::invalid_argument("truncation_depth must be at most " + std::to_string(kMaxTruncationDepth) +
                                ", got " + std::to_string(truncation_depth));
  }
  return truncation_depth < 1 ? 200 : truncation_depth + 10;
}

// The cube can still be turned.
constexpr bool cube_live(const CubeInfo& c) { return c.max_cube_value <= 0 || c.cube_value < c.max_cube_value; }

}  // namespace tavrin::rollout_detail

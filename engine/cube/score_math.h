// Score arithmetic shared by the match-equity code: cube levels and points are
// carried in 64 bits, so that no cube value or away score can overflow, and
// scores are narrowed only once they are read from the tables.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/cube/met.h"

namespace tavrin {

// get_met_after with the points in 64 bits. The new away scores are clamped
// to 0..25 before the lookup, which reads them exactly as the wide values.
inline float met_after(int64_t away1, int64_t away2, int64_t points, bool won, bool is_crawford) {
  const bool post = is_crawford || away1 == 1 || away2 == 1;
  if (won) {
    away1 -= points;
  } else {
    away2 -= points;
  }
  auto narrow = [](int64_t a) { return static_cast<int>(std::clamp<int64_t>(a, 0, 25)); };
  return get_met(narrow(away1), narrow(away2), post);
}

}  // namespace tavrin

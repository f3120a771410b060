// Candidate filter of the searches: keep at most max_moves candidates, and
// only those within threshold (cubeless equity) of the best.
#pragma once

#include <cstdint>

namespace tavrin {

struct MoveFilter {
  int32_t max_moves = 8;
  float threshold = 0.16f;
};

inline constexpr MoveFilter MOVE_FILTER_TINY{5, 0.08f};
inline constexpr MoveFilter MOVE_FILTER_NARROW{8, 0.12f};
inline constexpr MoveFilter MOVE_FILTER_NORMAL{8, 0.16f};
inline constexpr MoveFilter MOVE_FILTER_LARGE{16, 0.32f};
inline constexpr MoveFilter MOVE_FILTER_HUGE{20, 0.44f};

// One pruning step of the move choice: candidates scored at ply plies, cut to
// max_moves within threshold of the best.
struct FilterChainStep {
  int32_t ply = 1;
  int32_t max_moves = 8;
  float threshold = 0.16f;
};

}  // namespace tavrin

// A fixed, varied set of positions shared by the benchmarks.
#pragma once

#include <vector>

#include "engine/board/board.h"

namespace tavrin::bench {

struct Roll {
  int d1, d2;
};

inline const std::vector<Roll>& all_rolls() {
  static const std::vector<Roll> rolls = [] {
    std::vector<Roll> r;
    for (int d = 1; d <= 6; ++d) r.push_back({d, d});
    for (int a = 1; a <= 6; ++a)
      for (int b = a + 1; b <= 6; ++b) r.push_back({a, b});
    return r;
  }();
  return rolls;
}

// Opening, middle games, checkers on the bar and bear-offs.
inline const std::vector<Board>& benchmark_positions() {
  static const std::vector<Board> positions = {
      starting_board(),
      {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0},
      {0, 0, -2, 0, 2, 2, 3, 0, 2, 0, 0, 1, -5, 3, 0, 0, -2, -2, -2, -2, 0, 0, 0, 2, 0, 0},
      {0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2},
      {1, 0, 0, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -3, -3, -2, -2, 0, 2, 1},
      {0, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, -3, -3, -2, -2, -2, 0, 0},
      {0, 0, 0, 1, 2, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, -4, -3, -3, -3, -2, 0, 0, 0, 0},
  };
  return positions;
}

// Checkers spread one per point: small doubles give thousands of plays.
inline const std::vector<Board>& heavy_doubles_positions() {
  static const std::vector<Board> positions = {
      {2, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0},
  };
  return positions;
}

}  // namespace tavrin::bench

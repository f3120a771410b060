// A fixed, varied set of positions shared by the benchmarks.
#pragma once

#include <random>
#include <vector>

#include "engine/board/board.h"
#include "engine/board/moves.h"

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

// Positions of games played with uniformly random legal plays, each seen from
// the side to move next; such games leave many more blots than games played
// well.
inline std::vector<Board> random_game_positions(size_t count) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> die(1, 6);
  std::vector<Board> all;
  Boards out;
  Board b = starting_board();
  while (all.size() < count) {
    possible_boards(b, die(rng), die(rng), out);
    const Board next = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
    b = check_game_over(next) != 0 ? starting_board() : flip(next);
    all.push_back(b);
  }
  return all;
}

}  // namespace tavrin::bench

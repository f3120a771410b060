// Positions met in games of random plays, with the roll to be played: a
// varied, reproducible supply of checker-play problems for the scorer tests.
#pragma once

#include <random>
#include <vector>

#include "engine/board/moves.h"
#include "engine/train/selfplay.h"

namespace tavrin::testing {

struct Problem {
  Board board;
  int die1, die2;
};

inline std::vector<Problem> random_game_problems(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Problem> out;
  Board b = starting_board();
  Boards plays;
  while (static_cast<int>(out.size()) < n) {
    const int d1 = roll_die(rng), d2 = roll_die(rng);
    out.push_back({b, d1, d2});
    possible_boards(b, d1, d2, plays);
    const Board next = plays[rng() % plays.size()];
    b = check_game_over(next) != 0 ? starting_board() : flip(next);
  }
  return out;
}

}  // namespace tavrin::testing

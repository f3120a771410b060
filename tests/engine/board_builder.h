// Boards for tests, written as (entry, count) pairs on an empty Board.
#pragma once

#include <initializer_list>
#include <utility>

#include "engine/board/board.h"

namespace tavrin::testing {

inline Board make_board(std::initializer_list<std::pair<int, int>> counts) {
  Board b{};
  for (auto [i, n] : counts) b[i] = n;
  return b;
}

}  // namespace tavrin::testing

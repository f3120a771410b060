#include "python/adapters/position_adapters.h"

#include <algorithm>

#include "engine/board/moves.h"
#include "engine/cube/probs.h"

namespace tavrin::adapters {

bool py_is_race(const BoardArg& board) { return is_race(to_board(board)); }

bool py_is_crashed(const BoardArg& board) { return is_crashed(to_board(board)); }

int py_check_game_over(const BoardArg& board) { return check_game_over(to_board(board)); }

std::pair<int32_t, int32_t> py_pip_counts(const BoardArg& board) { return pip_counts(to_board(board)); }

py::list py_flip_board(const BoardArg& board) { return board_to_list(flip(to_board(board))); }

py::list py_possible_moves(const BoardArg& board, int die1, int die2) {
  const Board b = to_board(board);
  check_die(die1);
  check_die(die2);
  Boards out;
  possible_boards(b, die1, die2, out);
  return boards_to_list(out);
}

py::list py_possible_single_die_moves(const BoardArg& board, int die) {
  const Board b = to_board(board);
  check_die(die);
  Boards out;
  possible_boards_one_die(b, die, out);
  py::list result;
  for (const Board& r : out) {
    int from = -1;
    if (b[25] > 0 && r[25] < b[25]) {
      from = 25;
    } else {
      for (int i = 1; i <= 24; ++i) {
        if (b[i] > 0 && r[i] < b[i]) {
          from = i;
          break;
        }
      }
    }
    int to = 0;
    for (int i = 1; i <= 24; ++i) {
      if (r[i] > 0 && r[i] > std::max(b[i], 0)) {
        to = i;
        break;
      }
    }
    py::dict item;
    item["from"] = from;
    item["to"] = to;
    item["board"] = board_to_list(r);
    result.append(std::move(item));
  }
  return result;
}

ProbsArg py_invert_probs_py(const ProbsArg& p) { return invert_probs(p); }

}  // namespace tavrin::adapters

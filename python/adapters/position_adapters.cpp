/*
 * Wraps the engine's one-board functions for Python. Each converts the board argument with
 * to_board, calls one engine function and returns its value, a typed list or a fixed text. The
 * move generators convert the board before checking any die, so a board that to_board refuses is
 * reported before a bad die. The single-die variant also works out where the moved checker left
 * and landed by comparing each resulting board with the original one.
 */
#include "python/adapters/position_adapters.h"

#include <algorithm>

#include "engine/board/backgame.h"
#include "engine/board/features.h"
#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/board/shots.h"
#include "engine/cube/probs.h"

namespace tavrin::adapters {

bool py_is_race(const BoardArg& board) { return is_race(to_board(board)); }

bool py_is_crashed(const BoardArg& board) { return is_crashed(to_board(board)); }

int py_check_game_over(const BoardArg& board) { return check_game_over(to_board(board)); }

std::pair<int32_t, int32_t> py_pip_counts(const BoardArg& board) { return pip_counts(to_board(board)); }

py::typing::List<int> py_flip_board(const BoardArg& board) {
  return py::typing::List<int>(board_to_list(flip(to_board(board))));
}

py::typing::List<py::typing::List<int>> py_possible_moves(const BoardArg& board, int die1, int die2) {
  // Converted before the dice are checked, so board errors win over die errors.
  const Board b = to_board(board);
  check_die(die1);
  check_die(die2);
  Boards out;
  possible_boards(b, die1, die2, out);
  return py::typing::List<py::typing::List<int>>(boards_to_list(out));
}

py::list py_possible_single_die_moves(const BoardArg& board, int die) {
  const Board b = to_board(board);
  check_die(die);
  Boards out;
  possible_boards_one_die(b, die, out);
  py::list result;
  for (const Board& r : out) {
    // The source is found by a drop in a positive count, with the bar (index 25) tried first. It
    // stays -1 when no positive count fell. For example, b[25]=1 and r[25]=0 give from=25,
    // whatever else changed.
    int from = -1;
    if (b[25] > 0 && r[25] < b[25]) {
      from = 25;
    } else {
      // Only the lowest point whose positive count fell is taken, scanning upward from 1.
      for (int i = 1; i <= 24; ++i) {
        if (b[i] > 0 && r[i] < b[i]) {
          from = i;
          break;
        }
      }
    }
    // The destination stays 0 when no point from 1 to 24 gained a checker, as when the move bears
    // a checker off.
    int to = 0;
    for (int i = 1; i <= 24; ++i) {
      // Comparing with max(b[i], 0) lets a point that held a negative count count as the landing
      // point once it turns positive. For example, b[i]=-1 and r[i]=1 gives 1 > 0.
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

// Race is tested first, so a race position is never labelled "crashed", whatever is_crashed would
// say.
const char* py_classify_position(const BoardArg& board) {
  const Board b = to_board(board);
  if (is_race(b)) return "race";
  return is_crashed(b) ? "crashed" : "contact";
}

const char* py_classify_game_plan(const BoardArg& board) { return game_plan_name(classify_game_plan(to_board(board))); }

const char* py_backgame_category(const BoardArg& board) {
  // Codes 0 to 2 have names; any other value the engine returns reads as "none".
  switch (backgame_category(to_board(board))) {
    case 0: return "deep";
    case 1: return "middle";
    case 2: return "double";
    default: return "none";
  }
}

const char* py_backgame_phase(const BoardArg& board) {
  // Codes 0 to 3 have names; any other value reads as "none".
  switch (backgame_phase(to_board(board))) {
    case 0: return "waiting";
    case 1: return "bear_in";
    case 2: return "early_containment";
    case 3: return "late_containment";
    default: return "none";
  }
}

bool py_containment_category(const BoardArg& board) { return containment_category(to_board(board)); }
bool py_snake_category(const BoardArg& board) { return snake_category(to_board(board)); }
bool py_massive_category(const BoardArg& board) { return massive_category(to_board(board)); }

int py_hitting_shots(const BoardArg& board) { return hitting_shots(to_board(board)); }
int py_double_hitting_shots(const BoardArg& board) { return double_hitting_shots(to_board(board)); }
int py_back_escapes(const BoardArg& board) { return back_escapes(to_board(board)); }
int py_max_point(const BoardArg& board) { return max_point(to_board(board)); }
int py_max_anchor_point(const BoardArg& board) { return max_anchor_point(to_board(board)); }
std::pair<float, float> py_prob_no_enter_from_bar(const BoardArg& board) {
  return prob_no_enter_from_bar(to_board(board));
}
std::pair<int32_t, int32_t> py_forward_anchor_points(const BoardArg& board) {
  return forward_anchor_points(to_board(board));
}
int py_break_contact(const BoardArg& board) { return break_contact(to_board(board)); }
int py_free_pip(const BoardArg& board) { return free_pip(to_board(board)); }
int py_compute_piploss(const BoardArg& board) { return compute_piploss(to_board(board)); }
int py_timing_feature(const BoardArg& board) { return timing(to_board(board)); }
float py_backbone_feature(const BoardArg& board) { return backbone(to_board(board)); }
float py_backg_feature(const BoardArg& board) { return backg(to_board(board)); }
float py_backg1_feature(const BoardArg& board) { return backg1(to_board(board)); }
int py_enter_loss(const BoardArg& board) { return enter_loss(to_board(board)); }
float py_containment_feature(const BoardArg& board) { return containment(to_board(board)); }
float py_acontainment_feature(const BoardArg& board) { return acontainment(to_board(board)); }
int py_mobility_feature(const BoardArg& board) { return mobility(to_board(board)); }
int py_moment2_feature(const BoardArg& board) { return moment2(to_board(board)); }
int py_back_rescue_escapes(const BoardArg& board) { return back_rescue_escapes(to_board(board)); }

// Builds a fresh list of Python str objects on every call.
py::list py_game_plan_pair_names() {
  py::list names;
  for (const char* name : game_plan_pair_names()) names.append(py::str(name));
  return names;
}

}  // namespace tavrin::adapters

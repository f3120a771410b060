// The board functions compiled once per instruction-set path (move
// generation, encodings, features, game plans), listed once for the tables
// that reach each copy. Internal to the dispatch and its tests; callers use
// the headers of the functions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/board/backgame.h"
#include "engine/board/board.h"
#include "engine/board/encoding.h"
#include "engine/board/features.h"
#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/board/shots.h"
#include "engine/isa/isa.h"

namespace tavrin {

// Names of the result types that hold commas, for the list below.
namespace board_copy_types {
using FloatPair = std::pair<float, float>;
using IntPair = std::pair<int32_t, int32_t>;
using TesauroInputs = std::array<float, TESAURO_INPUTS>;
using ExtendedInputs = std::array<float, EXTENDED_INPUTS>;
using PairNames = std::array<const char*, GAME_PLAN_PAIR_COUNT>;
}  // namespace board_copy_types

// X(member, result, function, (parameters), (arguments)) for each function.
#define TAVRIN_BOARD_COPY_FUNCTIONS(X)                                                                      \
  X(starting_board, Board, starting_board, (), ())                                                        \
  X(flip, Board, flip, (const Board& b), (b))                                                             \
  X(check_game_over, int, check_game_over, (const Board& b), (b))                                         \
  X(is_race, bool, is_race, (const Board& b), (b))                                                        \
  X(is_crashed, bool, is_crashed, (const Board& b), (b))                                                  \
  X(player_checkers_on_board, int, player_checkers_on_board, (const Board& b), (b))                       \
  X(player_borne_off, int, player_borne_off, (const Board& b), (b))                                       \
  X(opponent_borne_off, int, opponent_borne_off, (const Board& b), (b))                                   \
  X(pip_counts, IntPair, pip_counts, (const Board& b), (b))                                               \
  X(backgame_category, int, backgame_category, (const Board& b), (b))                                     \
  X(backgame_category_with_plans, int, backgame_category_with_plans,                                      \
    (const Board& b, GamePlan player, GamePlan opponent), (b, player, opponent))                          \
  X(containment_category, bool, containment_category, (const Board& b), (b))                              \
  X(snake_category, bool, snake_category, (const Board& b), (b))                                          \
  X(massive_category, bool, massive_category, (const Board& b), (b))                                      \
  X(backgame_phase, int, backgame_phase, (const Board& b), (b))                                           \
  X(tesauro_inputs_into, void, compute_tesauro_inputs, (const Board& b, float* out), (b, out))            \
  X(tesauro_inputs, TesauroInputs, compute_tesauro_inputs, (const Board& b), (b))                         \
  X(extended_inputs_into, void, compute_extended_contact_inputs, (const Board& b, float* out), (b, out))   \
  X(extended_inputs, ExtendedInputs, compute_extended_contact_inputs, (const Board& b), (b))              \
  X(prob_no_enter_from_bar, FloatPair, prob_no_enter_from_bar, (const Board& b), (b))                     \
  X(forward_anchor_points, IntPair, forward_anchor_points, (const Board& b), (b))                         \
  X(back_escapes, int, back_escapes, (const Board& b), (b))                                               \
  X(max_point, int, max_point, (const Board& b), (b))                                                     \
  X(max_anchor_point, int, max_anchor_point, (const Board& b), (b))                                       \
  X(highest_opponent_point, int, highest_opponent_point, (const Board& b), (b))                           \
  X(break_contact, int, break_contact, (const Board& b), (b))                                             \
  X(free_pip, int, free_pip, (const Board& b), (b))                                                       \
  X(timing, int, timing, (const Board& b), (b))                                                           \
  X(backbone, float, backbone, (const Board& b), (b))                                                     \
  X(backg, float, backg, (const Board& b), (b))                                                           \
  X(backg1, float, backg1, (const Board& b), (b))                                                         \
  X(containment, float, containment, (const Board& b), (b))                                               \
  X(acontainment, float, acontainment, (const Board& b), (b))                                             \
  X(mobility, int, mobility, (const Board& b), (b))                                                       \
  X(opponent_point_counts, void, opponent_point_counts, (const Board& b, int32_t out[25]), (b, out))      \
  X(moment2, int, moment2, (const Board& b), (b))                                                         \
  X(back_rescue_escapes, int, back_rescue_escapes, (const Board& b), (b))                                 \
  X(game_plan_name, const char*, game_plan_name, (GamePlan plan), (plan))                                 \
  X(classify_game_plan, GamePlan, classify_game_plan, (const Board& b), (b))                              \
  X(game_plan_pair_index, int, game_plan_pair_index, (GamePlan a, GamePlan b), (a, b))                    \
  X(game_plan_pair_name, const char*, game_plan_pair_name, (int index), (index))                          \
  X(game_plan_pair_names, const PairNames&, game_plan_pair_names, (), ())                                 \
  X(possible_boards_one_die, void, possible_boards_one_die, (const Board& board, int die, Boards& out),    \
    (board, die, out))                                                                                    \
  X(possible_boards_into, void, possible_boards, (const Board& board, int d1, int d2, Boards& out),       \
    (board, d1, d2, out))                                                                                 \
  X(possible_boards, Boards, possible_boards, (const Board& board, int d1, int d2), (board, d1, d2))      \
  X(possible_boards_unsorted, void, possible_boards_unsorted,                                             \
    (const Board& board, int d1, int d2, Boards& out), (board, d1, d2, out))                              \
  X(dedupe_boards, void, dedupe_boards, (Boards & boards), (boards))                                      \
  X(hitting_shots, int, hitting_shots, (const Board& b), (b))                                             \
  X(double_hitting_shots, int, double_hitting_shots, (const Board& b), (b))                               \
  X(enter_loss, int, enter_loss, (const Board& b), (b))                                                   \
  X(compute_piploss, int, compute_piploss, (const Board& b), (b))

namespace board_copy_types {

// One path's copy of each function.
struct BoardCopy {
// Turns one list entry into a function-pointer member by pasting result(*member) parameters; for
// example, X(flip, Board, flip, (const Board& b), (b)) becomes Board(*flip)(const Board& b);. This
// expansion ignores the function and arguments columns. The parameter list keeps its own
// parentheses, so a comma inside it does not split the macro arguments. A comma inside a result
// type would, which is why results such as IntPair or PairNames are written through the aliases
// above, found here because the struct sits in the same namespace.
#define TAVRIN_BOARD_COPY_MEMBER(member, result, function, parameters, arguments) result(*member) parameters;
  // Expanding the whole list yields one member per entry, in list order, so adding an entry to the
  // list adds its member here with no other edit. Two entries may name the same function, such as
  // tesauro_inputs_into and tesauro_inputs, which both name compute_tesauro_inputs. They still get
  // separate members because the member names differ, and each member's parameter list picks the
  // matching overload. The #undef that follows frees the macro name for other expansions of the
  // same list.
  TAVRIN_BOARD_COPY_FUNCTIONS(TAVRIN_BOARD_COPY_MEMBER)
#undef TAVRIN_BOARD_COPY_MEMBER
};

}  // namespace board_copy_types

using board_copy_types::BoardCopy;

// The copy of path isa, null when the build or the CPU lacks the path.
const BoardCopy* board_copy(Isa isa);

}  // namespace tavrin

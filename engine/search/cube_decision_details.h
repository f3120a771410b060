// The N-ply cube decision of one cube state with what happens after each of
// the roller's 21 rolls, in the no-double and in the double/take branch: the
// play, the roller's cubeful equity and cubeless probabilities after it,
// whether the game ends, and from 3 plies on whether the opponent then
// doubles the roller out or what each of its 21 replies leads to.
//
// The first two plies are expanded here, their plays chosen cubelessly
// (generate_filtered_moves); everything below runs in the recursion of
// recursive_multi.h, which feeds the profiling counters of
// cubeful_counters.h. The values can therefore differ from those of
// cube_decision_nply, whose plays are chosen by cubeful equity.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"

namespace tavrin {

struct OpponentRollDetail {
  int32_t die1 = 0;
  int32_t die2 = 0;
  Board board{};              // the opponent's reply, from the roller's side
  float cubeful_equity = 0;   // the roller's, after the reply, under the opponent's cube action
  Probs probs{};              // the roller's cubeless probabilities after the reply
};

struct RollDetail {
  int32_t die1 = 0;
  int32_t die2 = 0;
  Board board{};              // the roller's play, from the roller's side after it
  float cubeful_equity = 0;   // the roller's after the play, the opponent's next cube action included
  Probs probs{};              // the roller's cubeless probabilities after the play
  bool game_over = false;     // the play ends the game
  bool opponent_dp = false;   // the opponent then doubles and the roller passes
  std::vector<OpponentRollDetail> opponent_rolls;  // 21 from 3 plies on, unless a flag is set
};

// Entry k of each list belongs to roll k of ALL_ROLLS.
struct TwoPlyDetails {
  std::vector<RollDetail> nd;  // no double
  std::vector<RollDetail> dt;  // double, take
};

// Units of the recorded equities: money, the given cube (a double/take value
// counts twice, after a further double by the opponent four times); match,
// mwc2eq of the roller's match winning chances with the cube of the branch
// (c for no double, 2c for double/take; an opponent entry uses the cube of
// the state it is read from).
//
// n_plies must be 2 or more (std::invalid_argument otherwise); any depth
// above works, the work growing by about 21 times the replies per ply.
// filter is not read; n_threads is the budget of the root's roll loop
// (parallel from 3 plies with 2 threads or more) and never changes a result;
// filter_strategy (may be null) cuts wide reply lists at every ply. details
// is cleared and filled. Several decisions may run at once on any threads.
CubeDecision cube_decision_nply_with_details(const Board& board, const CubeInfo& cube, const Strategy& strategy,
                                             int n_plies, const MoveFilter& filter, int n_threads,
                                             TwoPlyDetails& details, const Strategy* filter_strategy);

}  // namespace tavrin

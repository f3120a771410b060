// The cubeful N-ply search: the value of a position for its side on roll,
// for several cube states at once, by an expectimax over the 21 rolls with
// the cube actions of both sides at every node (the doubled state is carried
// down the tree beside the undoubled one). Money values are equities per unit
// of the state's cube; match states are searched in match winning chances and
// leave as equities through mwc2eq.
#pragma once

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"

namespace tavrin {

// Cube states evaluated per call; later states are left unwritten.
inline constexpr int kCubefulMaxRootStates = 64;

// board: the position before the roll, from the side on roll; states that
// side's cube states (cube_value <= 0 marks an empty slot). Writes
// out[0 .. min(n_states, 64) - 1] and, when probs_out is not null, the root's
// cubeless probabilities from the side on roll; n_states < 1 writes nothing.
// strategy values every leaf and chooses every move (by the first state's
// cubeful equity); filter_strategy (may be null) pre-ranks wide reply lists;
// filter is not read. nd_only: the root's roller may not double.
// deep_prefilter: nodes below the root prune wide contact replies harder
// (TAVRIN_CUBEFUL_DEEP_THRESHOLD, TAVRIN_CUBEFUL_DEEP_KEEP; defaults 16 and 14).
// root_board (may be null): the root whose root_pin_for pins the network.
// The root runs its rolls on the worker pool when n_plies != 2 and
// n_threads >= 2; results do not depend on n_threads.
void cubeful_equity_nply_multi(const Board& board, const CubeInfo* states, int n_states, const Strategy& strategy,
                               int n_plies, float* out, const MoveFilter& filter, int n_threads,
                               const Strategy* filter_strategy, bool nd_only, Probs* probs_out, bool deep_prefilter,
                               const Board* root_board);

// The deep pre-filter's settings, read once from the environment; a kept
// count below 1 is raised to 1 so that every roll keeps a reply.
int deep_prefilter_threshold();
int deep_prefilter_keep();

}  // namespace tavrin

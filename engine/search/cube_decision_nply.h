// The doors into the cubeful N-ply recursion for one cube state: the cubeful
// equity and the cubeless probabilities of a position, and the N-ply cube
// decision for one state or up to 32 at once.
//
// The board is the position of the side on roll before its roll, from that
// side's point of view; the cube states are that side's. Equities are per unit
// of the current cube; match states are decided in match winning chances and
// reported as equities through mwc2eq; the states of one call are all money or
// all match. The MoveFilter is accepted and not
// read; filter_strategy (may be null) pre-ranks wide reply lists; n_threads
// is the recursion's thread budget and never changes a result.
#pragma once

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"

namespace tavrin {

struct ProbsAndEquity {
  Probs probs{};  // cubeless, side on roll
  float equity = 0.0f;
};

// Decisions per call of cube_decision_nply_multi; later states are not written.
inline constexpr int kCubeDecisionMaxStates = 32;

// Money play with the cube at 1 and the given owner.
float cubeful_equity_nply(const Board& board, CubeOwner owner, const Strategy& strategy, int n_plies,
                          const MoveFilter& filter, int n_threads, const Strategy* filter_strategy);
float cubeful_equity_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                          const MoveFilter& filter, int n_threads, const Strategy* filter_strategy);
Probs cubeful_probs_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                         const MoveFilter& filter, int n_threads, const Strategy* filter_strategy);
// root_board (may be null) pins the network of the strategy for the search.
ProbsAndEquity cubeful_probs_and_equity_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy,
                                             int n_plies, const MoveFilter& filter, int n_threads,
                                             const Strategy* filter_strategy, const Board* root_board);

CubeDecision cube_decision_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                                const MoveFilter& filter, int n_threads, const Strategy* filter_strategy);
// out[0 .. min(n_states, 32) - 1]; nothing when n_states < 1. The no-double
// and double/take state of every input state are searched in one recursion.
void cube_decision_nply_multi(const Board& board, const CubeInfo* states, int n_states, const Strategy& strategy,
                              int n_plies, CubeDecision* out, const MoveFilter& filter, int n_threads,
                              const Strategy* filter_strategy, bool deep_prefilter);

}  // namespace tavrin

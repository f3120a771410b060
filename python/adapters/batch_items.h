// The items of the batch analyses: the request records that the adapters fill
// from Python, the per-item work that the worker threads run, and the result
// records they write. Nothing here touches Python.
//
// Every item is processed by one thread from start to end; the strategies are
// shared by all workers and only their const evaluations are called.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/move_filter.h"
#include "engine/search/multiply_strategy.h"

namespace tavrin::adapters {

// One roll to play: the position before the roll, from the mover's side.
// Money play is away1 = away2 = 0.
struct CheckerPlayRequest {
  Board board{};
  int32_t die1 = 0;
  int32_t die2 = 0;
  int32_t cube_value = 0;
  int32_t cube_owner = 0;  // a CubeOwner value
  int32_t away1 = 0;
  int32_t away2 = 0;
  bool is_crawford = false;
};

// One position of the pre-roll or post-move evaluations.
struct PositionEvalRequest {
  Board board{};
  int32_t cube_value = 0;
  int32_t owner = 0;  // a CubeOwner value
  int32_t away1 = 0;
  int32_t away2 = 0;
  bool is_crawford = false;
};

// One candidate play: the position after it (mover's side), its outcome
// probabilities for the mover, its cubeless and cubeful equity.
struct ScoredMove {
  Board board{};
  Probs probs{};
  float cubeless_equity = 0.0f;
  float equity = 0.0f;
  bool evaluated_at_nply = false;
};

struct PreRollResult {
  Probs probs{};  // for the player on roll
  float cubeless_equity = 0.0f;
  float cubeful_equity = 0.0f;
  CubeDecision decision;
};

struct PostMoveResult {
  Probs probs{};  // for the player who moved
  float cubeless_equity = 0.0f;
  float cubeful_equity = 0.0f;
};

// The cube state of an item: its cube, owner and match state, the cube life
// computed (override -1), no cube limit.
CubeInfo batch_cube(int32_t cube_value, int32_t owner, int32_t away1, int32_t away2, bool is_crawford, bool jacoby,
                    bool beaver);
CubeInfo request_cube(const CheckerPlayRequest& r, bool jacoby, bool beaver);

// Cubeless equity ((((2 p0 - 1) + p1) - p3) + p2) - p4, in the precision T
// (the pre-roll evaluation works in float, the others in double).
template <class T>
float cubeless_equity_in_order(const Probs& p) {
  const T two_p0 = T(2) * T(p[0]);
  return static_cast<float>((((two_p0 - T(1)) + T(p[1])) - T(p[3])) + T(p[2]) - T(p[4]));
}

// Pre-roll: the board from the side of the player on roll; the probabilities
// are the strategy's for the mirrored board, inverted; the cube verdict is the
// one-ply rule over them.
PreRollResult evaluate_pre_roll(const Strategy& s, const PositionEvalRequest& r, bool jacoby, bool beaver);

// Post-move: the board after the move from the mover's side, evaluated as it
// stands; beaver is off.
PostMoveResult evaluate_post_move(const Strategy& s, const PositionEvalRequest& r, bool jacoby);

// The one-ply scoring of one candidate played from pre.
ScoredMove score_move_1ply(const Strategy& s, const Board& move, const Board& pre, const CubeInfo& cube);

// Stable sort, best first: higher cubeful equity, then higher cubeless
// equity, then the lexicographically smaller board.
void sort_scored_moves(std::vector<ScoredMove>& moves);

// Every distinct play of the roll scored at one ply and sorted into moves
// (replaced); at least one entry (the unchanged board when nothing can be
// played). plays is the caller's scratch for move generation.
void score_moves_1ply(const Strategy& s, const Board& pre, int die1, int die2, const CubeInfo& cube, Boards& plays,
                      std::vector<ScoredMove>& moves);

// One request of the one-ply checker play; out receives the sorted moves.
// Scratch is per thread.
void checker_play_1ply(const Strategy& s, const CheckerPlayRequest& r, bool jacoby, bool beaver,
                       std::vector<ScoredMove>& out);

// The N-ply checker play of one call: the one-ply strategy that scores every
// play (and is the base of the cubeful rescoring), the search that gives the
// leading plays N-ply probabilities, its depth (read once per call) and the
// move filter that picks the plays it evaluates.
struct NplyRescoring {
  const Strategy& strategy_1ply;
  const MultiPlyStrategy& strategy_nply;
  int n_plies;
  MoveFilter filter;
};

// The cube state of the opponent, who rolls after the move: cube at 1, the
// owner seen from the other side, the away scores swapped (money play keeps
// them 0 and drops the Crawford flag).
CubeInfo opponent_cube(const CheckerPlayRequest& r, bool jacoby, bool beaver);

// The mover's cubeful N-ply equity after move: minus the opponent's cubeful
// equity of the flipped board, searched over the one-ply strategy on the
// calling thread alone.
float rescore_move_nply(const NplyRescoring& n, const Board& move, const CubeInfo& opponent);

// How many leading plays of the one-ply order the N-ply search evaluates:
// those within filter.threshold of the best (strictly), at most
// filter.max_moves, and always at least the best one.
int nply_survivor_count(const std::vector<ScoredMove>& sorted, const MoveFilter& filter);

// One request of the checker play with N-ply rescoring; out receives the
// sorted moves, the first two (or the only one) evaluated at N ply. Every
// play gets the rescored equity. stop_requested (may be empty) is asked
// between the plays' searches: once it answers true the request ends at once
// and out is left unspecified. Scratch is per thread.
void checker_play_nply(const NplyRescoring& n, const CheckerPlayRequest& r, bool jacoby, bool beaver,
                       std::vector<ScoredMove>& out, const std::function<bool()>& stop_requested = {});

}  // namespace tavrin::adapters

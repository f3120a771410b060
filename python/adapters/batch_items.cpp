#include "python/adapters/batch_items.h"

#include <algorithm>

#include "engine/board/moves.h"
#include "engine/cube/decision.h"
#include "engine/cube/match.h"

namespace tavrin::adapters {

CubeInfo batch_cube(int32_t cube_value, int32_t owner, int32_t away1, int32_t away2, bool is_crawford, bool jacoby,
                    bool beaver) {
  CubeInfo c;
  c.cube_value = cube_value;
  c.owner = static_cast<CubeOwner>(owner);
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = is_crawford;
  c.cube_x_override = -1.0f;
  c.jacoby = jacoby;
  c.beaver = beaver;
  c.max_cube_value = 0;
  return c;
}

CubeInfo request_cube(const CheckerPlayRequest& r, bool jacoby, bool beaver) {
  return batch_cube(r.cube_value, r.cube_owner, r.away1, r.away2, r.is_crawford, jacoby, beaver);
}

PreRollResult evaluate_pre_roll(const Strategy& s, const PositionEvalRequest& r, bool jacoby, bool beaver) {
  const CubeInfo cube = batch_cube(r.cube_value, r.owner, r.away1, r.away2, r.is_crawford, jacoby, beaver);
  const bool race = is_race(r.board);
  PreRollResult out;
  out.probs = invert_probs(s.evaluate_probs(flip(r.board), race));
  out.cubeless_equity = cubeless_equity_in_order<float>(out.probs);
  const auto [mover_pips, opponent_pips] = pip_counts(r.board);
  const float x = cube_efficiency(out.probs, race, mover_pips, opponent_pips);
  out.cubeful_equity = cl2cf(out.probs, cube, x);
  out.decision = cube_decision_1ply(out.probs, cube, x);
  return out;
}

PostMoveResult evaluate_post_move(const Strategy& s, const PositionEvalRequest& r, bool jacoby) {
  const CubeInfo cube = batch_cube(r.cube_value, r.owner, r.away1, r.away2, r.is_crawford, jacoby, false);
  const bool race = is_race(r.board);
  PostMoveResult out;
  out.probs = s.evaluate_probs(r.board, race);
  out.cubeless_equity = cubeless_equity_in_order<double>(out.probs);
  const auto [mover_pips, opponent_pips] = pip_counts(r.board);
  out.cubeful_equity = cl2cf(out.probs, cube, cube_efficiency(out.probs, race, mover_pips, opponent_pips));
  return out;
}

ScoredMove score_move_1ply(const Strategy& s, const Board& move, const Board& pre, const CubeInfo& cube) {
  ScoredMove m;
  m.board = move;
  m.probs = s.evaluate_probs(move, pre);
  m.cubeless_equity = cubeless_equity_in_order<double>(m.probs);
  const auto [mover_pips, opponent_pips] = pip_counts(move);
  m.equity = cl2cf(m.probs, cube, cube_efficiency(m.probs, is_race(move), mover_pips, opponent_pips));
  return m;
}

void sort_scored_moves(std::vector<ScoredMove>& moves) {
  // Each key decides only when the ones before it are equal; a NaN equity is
  // neither greater nor equal, so it decides nothing and the stable sort
  // keeps such a move where it stood relative to its neighbours.
  std::stable_sort(moves.begin(), moves.end(), [](const ScoredMove& a, const ScoredMove& b) {
    if (a.equity > b.equity) return true;
    if (a.equity != b.equity) return false;
    if (a.cubeless_equity > b.cubeless_equity) return true;
    if (a.cubeless_equity != b.cubeless_equity) return false;
    return a.board < b.board;
  });
}

void score_moves_1ply(const Strategy& s, const Board& pre, int die1, int die2, const CubeInfo& cube, Boards& plays,
                      std::vector<ScoredMove>& moves) {
  possible_boards(pre, die1, die2, plays);
  moves.clear();
  for (const Board& play : plays) moves.push_back(score_move_1ply(s, play, pre, cube));
  sort_scored_moves(moves);
}

void checker_play_1ply(const Strategy& s, const CheckerPlayRequest& r, bool jacoby, bool beaver,
                       std::vector<ScoredMove>& out) {
  thread_local Boards plays;
  thread_local std::vector<ScoredMove> moves;
  score_moves_1ply(s, r.board, r.die1, r.die2, request_cube(r, jacoby, beaver), plays, moves);
  out.assign(moves.begin(), moves.end());
}

}  // namespace tavrin::adapters

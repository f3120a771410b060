#include "python/adapters/batch_items.h"

#include <algorithm>

#include "engine/board/moves.h"
#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/search/cube_decision_nply.h"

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
  const float x = cube_efficiency(out.probs, race, r.board);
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
  out.cubeful_equity = cl2cf(out.probs, cube, cube_efficiency(out.probs, race, r.board));
  return out;
}

ScoredMove score_move_1ply(const Strategy& s, const Board& move, const Board& pre, const CubeInfo& cube) {
  ScoredMove m;
  m.board = move;
  m.probs = s.evaluate_probs(move, pre);
  m.cubeless_equity = cubeless_equity_in_order<double>(m.probs);
  m.equity = cl2cf(m.probs, cube, cube_efficiency(m.probs, is_race(move), move));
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

CubeInfo opponent_cube(const CheckerPlayRequest& r, bool jacoby, bool beaver) {
  const int32_t owner = r.cube_owner == PLAYER ? OPPONENT : r.cube_owner == OPPONENT ? PLAYER : CENTERED;
  const bool match = r.away1 != 0 || r.away2 != 0;
  return batch_cube(1, owner, match ? r.away2 : 0, match ? r.away1 : 0, match && r.is_crawford, jacoby, beaver);
}

float rescore_move_nply(const NplyRescoring& n, const Board& move, const CubeInfo& opponent) {
  return -cubeful_equity_nply(flip(move), opponent, n.strategy_1ply, n.n_plies, n.filter, 1, nullptr);
}

int nply_survivor_count(const std::vector<ScoredMove>& sorted, const MoveFilter& filter) {
  const size_t limit = static_cast<size_t>(std::max(filter.max_moves, 0));
  const float best = sorted.empty() ? 0.0f : sorted[0].equity;
  size_t count = 0;
  // The gap in single precision, compared strictly; a NaN gap ends the count.
  while (count < limit && count < sorted.size() && filter.threshold > best - sorted[count].equity) ++count;
  return static_cast<int>(std::max<size_t>(count, 1));
}

namespace {

// The search's own probabilities of a play, in place of the one-ply ones.
void evaluate_at_nply(const NplyRescoring& n, ScoredMove& m, const Board& pre) {
  m.probs = n.strategy_nply.evaluate_probs(m.board, pre);
  m.cubeless_equity = cubeless_equity_in_order<double>(m.probs);
  m.evaluated_at_nply = true;
}

}  // namespace

void checker_play_nply(const NplyRescoring& n, const CheckerPlayRequest& r, bool jacoby, bool beaver,
                       std::vector<ScoredMove>& out, const std::function<bool()>& stop_requested) {
  thread_local Boards plays;
  thread_local std::vector<ScoredMove> moves;
  const auto stopped = [&stop_requested] { return stop_requested && stop_requested(); };

  // One ply for every play (beaver off), in the one-ply order.
  score_moves_1ply(n.strategy_1ply, r.board, r.die1, r.die2, request_cube(r, jacoby, false), plays, moves);
  const int survivors = nply_survivor_count(moves, n.filter);

  // Every play gets its rescored equity, the survivors the search's probabilities.
  const CubeInfo opponent = opponent_cube(r, jacoby, beaver);
  for (size_t k = 0; k < moves.size(); ++k) {
    if (stopped()) return;
    if (static_cast<int>(k) < survivors) evaluate_at_nply(n, moves[k], r.board);
    moves[k].equity = rescore_move_nply(n, moves[k].board, opponent);
  }
  sort_scored_moves(moves);

  // Until the first two plays carry N-ply probabilities. A promoted play keeps
  // its equity: the rescoring already gave it, and it depends on the board alone.
  while (!moves.empty()) {
    size_t target = 0;
    if (moves[0].evaluated_at_nply) {
      if (moves.size() == 1 || moves[1].evaluated_at_nply) break;
      target = 1;
    }
    if (stopped()) return;
    evaluate_at_nply(n, moves[target], r.board);
    sort_scored_moves(moves);
  }
  out.assign(moves.begin(), moves.end());
}

}  // namespace tavrin::adapters

// The trials' move choice (best_move_probs_for_candidates) and the move
// caches of the first two plies (Move0Cache, Move1Cache).
#include <algorithm>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/cube.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/detail.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/search/scratch.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

using rollout_detail::SharedCacheScope;
using search_detail::ScratchLease;

// Per-thread buffers reused through ScratchLease: scores holds one base equity per candidate, and
// ranked holds the (score, index) pairs that survive screening.
struct ChoiceScratch {
  std::vector<double> scores;
  std::vector<double> values;
  std::vector<std::pair<double, int32_t>> ranked;
};

// Buffer for the generated candidate boards, leased so each call reuses storage instead of
// allocating it.
struct MovesScratch {
  Boards moves;
};

// Starting value for the running maximum, so the first candidate compared always replaces it.
constexpr double kNoValue = -1e30;

// Probabilities of a chosen candidate: terminal, or slot 6 cleared.
Probs candidate_probs(const Strategy& s, const Board& candidate, const Board& pre) {
  // A finished game gets its exact terminal probabilities; otherwise the candidate is evaluated
  // from pre, and outcomes impossible on the candidate are cleared.
  if (const int r = check_game_over(candidate); r != 0) return RolloutStrategy::terminal_probs_for_result(r);
  Probs p = s.evaluate_probs(candidate, pre);
  clear_impossible_outcomes(p, candidate);
  return p;
}

// Maps any out-of-range answer (for example -1 or n) to candidate 0, so callers always index a
// real board; n must be at least 1.
int checked_answer(int a, int n) { return a < 0 || a >= n ? 0 : a; }

// The turned copies of up to 4 cube states.
int turned_states(const CubeInfo* states, int n_states, CubeInfo* out) {
  // Capped at 4 because callers pass arrays of 4 CubeInfo.
  const int n = std::min(n_states, 4);
  for (int i = 0; i < n; ++i) out[i] = rollout_detail::turned(states[i]);
  return n;
}

}  // namespace

Probs RolloutStrategy::terminal_probs_for_result(int r) {
  // r is a game-over code in -3..3; 0 or an out-of-range code gives a neutral result of 0.5 wins
  // and no gammons.
  if (r == 0 || r < -3 || r > 3) return {0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
  return terminal_probs(r);
}

Probs RolloutStrategy::best_move_probs(const Board& board, int die1, int die2, const Strategy& strategy) const {
  ScratchLease<MovesScratch> scratch;
  // Sorted generation here, unlike the unsorted generation used by the move caches.
  possible_boards(board, die1, die2, scratch->moves);
  return best_move_probs_for_candidates(board, scratch->moves, strategy, nullptr, nullptr, 0, 0.0f);
}

Probs RolloutStrategy::best_move_probs_for_candidates(const Board& board, const Boards& candidates,
                                                      const Strategy& strategy, int* chosen, const CubeInfo* states,
                                                      int n_states, float cube_x) const {
  const int n = static_cast<int>(candidates.size());
  Probs R{};
  int c = 0;
  // The cubeful path needs at least two candidates to choose between; answers[0] is the choice for
  // the first cube state.
  if (states != nullptr && n_states > 0 && n >= 2) {
    int answers[4] = {0, 0, 0, 0};
    strategy.best_move_index_cubeful_multi(candidates, board, states, std::min(n_states, 4), cube_x, answers);
    c = checked_answer(answers[0], n);
    R = candidate_probs(strategy, candidates[static_cast<std::size_t>(c)], board);
  } else if (n == 0) {
    // No legal move: the board stays as it is and chosen reports -1.
    c = -1;
    R = strategy.evaluate_probs(board, board);
    clear_impossible_outcomes(R, board);
  } else if (n == 1) {
    c = 0;
    R = candidate_probs(strategy, candidates[0], board);
  } else {
    // The bearoff rule applies only when the strategy is the bearoff_base_ instance itself and at
    // least one candidate is in the database.
    const bool is_bearoff_base = bearoff_base_ != nullptr && &strategy == bearoff_base_.get();
    const bool bearoff_rule =
        is_bearoff_base && bearoff_db_ != nullptr &&
        std::any_of(candidates.begin(), candidates.end(), [&](const Board& b) { return bearoff_db_->is_bearoff(b); });
    ScratchLease<ChoiceScratch> scratch;
    std::vector<double>& scores = scratch->scores;
    if (bearoff_rule) {
      const bool all = std::all_of(candidates.begin(), candidates.end(),
                                   [&](const Board& b) { return bearoff_db_->is_bearoff(b); });
      scores.assign(static_cast<std::size_t>(n), 0.0);
      // Base equities are computed only when some candidate lies outside the database; otherwise
      // the zeros are never read.
      if (!all) base_->batch_evaluate_candidates_equity(candidates, board, scores.data());
      double top = kNoValue;
      c = 0;
      for (int i = 0; i < n; ++i) {
        const Board& b = candidates[static_cast<std::size_t>(i)];
        double v;
        if (const int r = check_game_over(b); r != 0) {
          // A finished game is scored by its points r, on the same scale as cubeless equity.
          v = r;
        } else if (bearoff_db_->is_bearoff(b)) {
          Probs p = bearoff_db_->lookup_probs(b, true);
          clear_impossible_outcomes(p, b);
          v = nply_equity(p);
        } else {
          v = scores[static_cast<std::size_t>(i)];
        }
        // Strict comparison keeps the earliest candidate among equal values.
        if (v > top) {
          top = v;
          c = i;
        }
      }
      const Board& b = candidates[static_cast<std::size_t>(c)];
      // R comes from the same source that scored the winner: terminal, database, or base_
      // evaluation.
      if (const int r = check_game_over(b); r != 0) {
        R = terminal_probs_for_result(r);
      } else if (bearoff_db_->is_bearoff(b)) {
        R = bearoff_db_->lookup_probs(b, true);
        clear_impossible_outcomes(R, b);
      } else {
        R = base_->evaluate_probs(b, board);
        clear_impossible_outcomes(R, b);
      }
    } else if (&strategy == base_.get() || is_bearoff_base) {
      // The base chooses and returns the winner's probabilities in one batch call; impossible
      // outcomes are cleared only for a valid index.
      c = base_->batch_evaluate_candidates_best_prob(candidates, board, nullptr, &R);
      if (c >= 0 && c < n) clear_impossible_outcomes(R, candidates[static_cast<std::size_t>(c)]);
    } else {
      // Screened: the expensive evaluator sees at most the 8 best candidates
      // within 0.12 of the best one-ply equity of the base.
      scores.resize(static_cast<std::size_t>(n));
      base_->batch_evaluate_candidates_equity(candidates, board, scores.data());
      double best = kNoValue;
      for (double s : scores) best = std::max(best, s);
      // Example: a best base equity of 0.30 gives a threshold of 0.18, so candidates scoring 0.18
      // or more stay in the running.
      const double threshold = best - 0.12;
      auto& ranked = scratch->ranked;
      ranked.clear();
      for (int i = 0; i < n; ++i) {
        if (!(scores[static_cast<std::size_t>(i)] < threshold)) ranked.emplace_back(scores[static_cast<std::size_t>(i)], i);
      }
      // Trimming only happens past 8 survivors; stable_sort keeps candidate order among equal
      // scores.
      if (ranked.size() > 8) {
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        ranked.resize(8);
      }
      c = ranked.empty() ? 0 : ranked[0].second;
      double top = kNoValue;
      // Each survivor is re-evaluated with the expensive strategy; the base scores only screen and
      // never decide.
      for (const auto& [score, i] : ranked) {
        const Board& b = candidates[static_cast<std::size_t>(i)];
        Probs p;
        double v;
        if (const int r = check_game_over(b); r != 0) {
          p = terminal_probs_for_result(r);
          v = r;
        } else {
          p = strategy.evaluate_probs(b, board);
          clear_impossible_outcomes(p, b);
          v = nply_equity(p);
        }
        if (v > top) {
          R = p;
          c = i;
          top = v;
        }
      }
    }
  }
  // chosen is written on every path, including -1 when there was no move.
  if (chosen != nullptr) *chosen = c;
  return R;
}

Board RolloutStrategy::pick_move0(const Board& root, const Boards& moves, const Strategy& E, const CubeInfo* states,
                                  int n_states, float x) const {
  const int n = static_cast<int>(moves.size());
  // Returns the resulting board rather than an index; with no legal move the root is kept.
  if (n == 0) return root;
  if (n == 1) return moves[0];
  if (states != nullptr && n_states >= 1) {
    int answers[4] = {0, 0, 0, 0};
    E.best_move_index_cubeful_multi(moves, root, states, std::min(n_states, 4), x, answers);
    return moves[static_cast<std::size_t>(checked_answer(answers[0], n))];
  }
  if (&E == base_.get()) return moves[static_cast<std::size_t>(checked_answer(base_->best_move_index(moves, root), n))];
  // A MultiPlyStrategy is asked through its cubeful call with the single state DEAD_CUBE and a
  // cube life of 0.
  if (dynamic_cast<const MultiPlyStrategy*>(&E) != nullptr) {
    int answers[4] = {0, 0, 0, 0};
    E.best_move_index_cubeful_multi(moves, root, &DEAD_CUBE, 1, 0.0f, answers);
    return moves[static_cast<std::size_t>(checked_answer(answers[0], n))];
  }
  return moves[static_cast<std::size_t>(checked_answer(E.best_move_index(moves, root), n))];
}

void RolloutStrategy::fill_move0_entry(const Board& root, Move0Cache& cache, int k, const CubeInfo* states,
                                       int n_states, float x) const {
  ScratchLease<MovesScratch> scratch;
  // k indexes the 21 distinct rolls. The entry's state is left untouched here; the caller
  // publishes it.
  const DiceRoll& roll = ALL_ROLLS[static_cast<std::size_t>(k)];
  possible_boards_unsorted(root, roll.die1, roll.die2, scratch->moves);
  cache.board[static_cast<std::size_t>(k)] = pick_move0(root, scratch->moves, trial_evaluator(0), states, n_states, x);
}

void RolloutStrategy::prefill_move0_cache(const Board& root, Move0Cache& cache, int n_threads, SharedPosCache* shared,
                                          const CubeInfo* states, int n_states) const {
  const bool cubeful = states != nullptr && n_states >= 1;
  float x = 0.0f;
  // The cube life is computed once for the root, from empty probabilities, and shared by all 21
  // rolls.
  if (cubeful) x = cube_efficiency(Probs{}, is_race(root), root);
  auto task = [&](int k) {
    SharedCacheScope scope(shared);
    fill_move0_entry(root, cache, k, cubeful ? states : nullptr, cubeful ? n_states : 0, x);
    // Published with release after the board is written, so a reader that acquires kReady sees the
    // board. This bypasses the claim protocol, so it must finish before any trial reads the cache.
    cache.state[static_cast<std::size_t>(k)].store(rollout_detail::kReady, std::memory_order_release);
  };
  if (n_threads > 1) {
    // At most 21 threads, one per roll.
    multipy_parallel_for(21, std::min(n_threads, 21), task);
  } else {
    for (int k = 0; k < 21; ++k) task(k);
  }
}

void RolloutStrategy::populate_move1_cache_entry(const Move0Cache& move0, int roll, Move1Cache::Entry& entry,
                                                 const CubeInfo* states, int n_states) const {
  // played is the move-0 result from the mover's side; P is the same position from the opponent's
  // side, who replies at move 1.
  const Board& played = move0.board[static_cast<std::size_t>(roll)];
  const Board P = flip(played);
  entry.race = is_race(P);
  const bool cubeful = states != nullptr && n_states >= 1;
  CubeInfo turned[4];
  const int ns = cubeful ? turned_states(states, n_states, turned) : 0;
  const Strategy& S = bearoff_or_base();
  if (bearoff_db_ != nullptr && bearoff_db_->is_bearoff(P)) {
    entry.probs = bearoff_db_->lookup_probs(P, false);
  } else {
    // Evaluated from the mover's side and inverted, so entry.probs are from P's side, like the
    // database lookup.
    entry.probs = invert_probs(S.evaluate_probs(played, played));
  }
  clear_impossible_outcomes(entry.probs, P);
  // This cube life is passed to every reply choice below.
  entry.cube_x = cube_efficiency(entry.probs, entry.race, P);

  ScratchLease<MovesScratch> scratch;
  Boards& moves = scratch->moves;
  double sums[5] = {0, 0, 0, 0, 0};
  // For each roll the entry stores the reply's probabilities and index, plus the board actually
  // played and its probabilities for later moves of the trials.
  for (int j = 0; j < 21; ++j) {
    const DiceRoll& r = ALL_ROLLS[static_cast<std::size_t>(j)];
    possible_boards_unsorted(P, r.die1, r.die2, moves);
    const int n = static_cast<int>(moves.size());
    int idx = -1;
    const Probs rp = best_move_probs_for_candidates(P, moves, S, &idx, cubeful ? turned : nullptr, ns, entry.cube_x);
    entry.reply_probs[static_cast<std::size_t>(j)] = rp;
    entry.reply_index[static_cast<std::size_t>(j)] = idx;
    // With cube states, idx is already S's cubeful choice for them.
    Board played1;
    if (n == 0) {
      played1 = P;
    } else if (n == 1) {
      played1 = moves[0];
    } else if (idx >= 0 && idx < n) {
      played1 = moves[static_cast<std::size_t>(idx)];
    } else {
      // Fallback when idx is outside the candidates: S's own cubeless choice.
      played1 = moves[static_cast<std::size_t>(checked_answer(S.best_move_index(moves, P), n))];
    }
    entry.reply_board[static_cast<std::size_t>(j)] = played1;
    Probs bp;
    if (const int g = check_game_over(played1); g != 0) {
      bp = terminal_probs_for_result(g);
    } else if (idx >= 0 && idx < n && played1 == moves[static_cast<std::size_t>(idx)]) {
      bp = rp;
    } else {
      bp = S.evaluate_probs(played1, P);
      clear_impossible_outcomes(bp, played1);
    }
    entry.board_probs[static_cast<std::size_t>(j)] = bp;
    // Weights count ordered rolls: a non-double of weight 2 contributes 2/36 to each mean after
    // the division below.
    const float w = static_cast<float>(r.weight);
    for (int i = 0; i < 5; ++i) sums[i] += static_cast<double>(w * rp[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < 5; ++i) entry.mean_probs[i] = sums[i] / 36.0;
  // Cubeless equity from the means: wins minus losses (2w - 1), plus gammon and backgammon wins,
  // minus gammon and backgammon losses.
  entry.mean_equity = (2.0 * entry.mean_probs[0] - 1.0) + entry.mean_probs[1] + entry.mean_probs[2] -
                      entry.mean_probs[3] - entry.mean_probs[4];
}

void RolloutStrategy::prefill_move1_cache(const Move0Cache& move0, Move1Cache& move1, int n_threads,
                                          SharedPosCache* shared, const CubeInfo* states, int n_states) const {
  // Reads move0.board without waiting, so every move-0 entry must already be filled when this
  // runs.
  auto task = [&](int j) {
    SharedCacheScope scope(shared);
    populate_move1_cache_entry(move0, j, move1.entries[static_cast<std::size_t>(j)], states, n_states);
    move1.state[static_cast<std::size_t>(j)].store(rollout_detail::kReady, std::memory_order_release);
  };
  if (n_threads > 1) {
    multipy_parallel_for(21, std::min(n_threads, 21), task);
  } else {
    for (int j = 0; j < 21; ++j) task(j);
  }
}

}  // namespace tavrin

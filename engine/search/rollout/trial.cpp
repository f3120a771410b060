// One rollout trial: checker play on the trial's dice, variance reduction
// (the luck of each roll against the 21-roll mean of the side on roll),
// cube actions and results of the cubeful branches, and the trial's end at
// game over, at the truncation point or when every branch is decided.
#include <algorithm>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/cubeful.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/detail.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/search/rollout_cancelled.h"
#include "engine/search/scratch.h"

namespace tavrin {

namespace {

using rollout_detail::cube_live;
using rollout_detail::turned;

// The candidate filter of the N-ply cube decisions made inside trials.
constexpr MoveFilter kCubeSearchFilter{2, 0.03f};
// The candidate filter of the N-ply truncation searches; it is wider than the cube filter.
constexpr MoveFilter kTruncationFilter{5, 0.08f};

// Position of each dice pair in ALL_ROLLS, smaller die first; a die of 0 counts as index 0.
constexpr int kRollIndex[7][7] = {
    {-1, -1, -1, -1, -1, -1, -1}, {-1, 0, 6, 7, 8, 9, 10},     {-1, 6, 1, 11, 12, 13, 14},
    {-1, 7, 11, 2, 15, 16, 17},   {-1, 8, 12, 15, 3, 18, 19}, {-1, 9, 13, 16, 18, 4, 20},
    {-1, 10, 14, 17, 19, 20, 5},
};

// The table is symmetric, so (5, 2) and (2, 5) both give 13, and doubles give 0 to 5. Entries for
// a die of 0 are -1 and map to 0.
int roll_index(int a, int b) {
  const int k = kRollIndex[a][b];
  return k < 0 ? 0 : k;
}

// Each roll's candidate list, room for 24 boards from the start.
struct TrialScratch {
  // Reserving 24 boards per list up front avoids reallocation for most move lists. The lists are
  // reused across trials through ScratchLease.
  TrialScratch() {
    for (Boards& b : lists) b.reserve(24);
  }
  // Indexed like ALL_ROLLS. Only some lists are regenerated on each move, so an entry may hold
  // boards from an earlier move or trial.
  Boards lists[21];
};

// Jacoby applies only to money play (both away counts 0) with a centred cube.
bool jacoby_in_force(const CubeInfo& c) { return c.jacoby && c.away1 == 0 && c.away2 == 0 && c.owner == CENTERED; }

// The state a branch's cube decision is made for: a beaver, which quadruples
// the cube, is not on offer where four times the cube would not fit in 32 bits.
CubeInfo decision_state(CubeInfo c) {
  // For example, any cube above half of kMaxDoublableCube has its beaver option removed.
  if (c.cube_value > kMaxDoublableCube / 2) c.beaver = false;
  return c;
}

}  // namespace

struct RolloutStrategy::TrialState {
  Board board;  // pre-roll, side on roll
  // The move number within the trial; the first move is 0.
  int m = 0;
  // The ALL_ROLLS index of move 0's roll. It keys the Move0Cache and Move1Cache at move 1 and the
  // move-2 references.
  int r0 = 0;
  int r1 = -1;  // the move-1 roll when move 1 came from the Move1Cache
  // Set to 1 when the trial starts from the flipped root, so the root side is on roll at odd moves
  // instead of even ones.
  int parity = 0;
  bool root_on_roll = false;
  // The accumulated luck in equity, always in the root side's terms.
  double L_eq = 0.0;
  // The accumulated luck per outcome probability in the root side's terms. Indices 1 and 2 add to
  // equity and 3 and 4 subtract, as in the mean-equity formula.
  double L[5] = {0, 0, 0, 0, 0};
  // The cube life of the current move; it comes from the move-1 cache entry when one is used.
  float x = 0.0f;
  // True when any branch has a live cube; it stays fixed for the whole trial.
  bool live = false;
  // Decided by the first branch's away counts alone.
  bool match = false;
  CubefulBranch* branches = nullptr;
  int n_branches = 0;
  Move1Cache* move1 = nullptr;
  // Non-null only at move 1 when that move came from the Move1Cache. Its reply boards and
  // probabilities then replace generating and evaluating moves.
  const Move1Cache::Entry* entry = nullptr;
  bool race = false;

  // A trial without branches never counts as finished here, so cubeless trials end only at game
  // over or truncation.
  bool all_finished() const {
    if (n_branches == 0) return false;
    for (int b = 0; b < n_branches; ++b) {
      if (!branches[b].finished) return false;
    }
    return true;
  }
  // Up to 4 open branch states, in branch order.
  int open_states(CubeInfo* out) const {
    // At most four states are returned; open branches beyond the fourth are left out.
    int n = 0;
    for (int b = 0; b < n_branches && n < 4; ++b) {
      if (!branches[b].finished) out[n++] = branches[b].cube;
    }
    return n;
  }
  // Cubeful value of p (side on roll after its move, or last mover) for
  // branch state c with cube life x, in the branch's units.
  float cubeful_value(const Probs& p, const CubeInfo& c, int base_cube, float cx) const {
    // Match play returns a match winning chance without scaling. Money play scales the cube-1
    // value by cube_value / base_cube; for example, a cube of 4 over a base cube of 1 multiplies
    // it by 4.
    if (match) return cl2cf_match(p, c, cx);
    return cl2cf_money(p, c.owner, cx, jacoby_in_force(c)) * static_cast<float>(c.cube_value) /
           static_cast<float>(base_cube);
  }
  void finish_branch(CubefulBranch& br, double v) const {
    // The branch's accumulated luck is subtracted from its value.
    br.result = v - br.luck;
    br.finished = true;
  }
  // Without a live cube (money): the trial's luck-free cubeless equity of the
  // root side's end probabilities q, scaled to the branch's cube.
  void finish_dead_branch(CubefulBranch& br, const Probs& q) const {
    // For example, q worth 0.3 with L_eq 0.1, a cube of 2 and a base cube of 1 give a result of
    // 0.4.
    br.result = (nply_equity(q) - L_eq) * br.cube.cube_value / br.base_cube;
    br.finished = true;
  }
};

// Only the first two branches get cube actions. A doubling branch is resolved at one of three
// levels: a nested cube rollout, a 1-ply decision, or an N-ply decision screened by the 1-ply one.
// A take or beaver changes the branch's cube, while a pass finishes the branch.
void RolloutStrategy::trial_cube_actions(TrialState& t) const {
  using namespace rollout_detail;
  const Board& board = t.board;
  if (t.entry != nullptr) {
    // The cube life comes from the move-1 cache entry when there is one; otherwise it is computed
    // from the board with empty probabilities.
    t.x = t.entry->cube_x;
  } else {
    t.x = cube_efficiency(Probs{}, t.race, board);
  }
  // A cube whose double would not fit in 32 bits is not doubled (as in the
  // N-ply recursion), so no branch's cube ever leaves the int range.
  bool may[2] = {false, false};
  CubeInfo state[2];
  bool any = false;
  for (int b = 0; b < t.n_branches && b < 2; ++b) {
    const CubefulBranch& br = t.branches[b];
    const CubeInfo& c = br.cube;
    // A branch is skipped when it is finished, its cube is dead, or a double would overflow.
    if (br.finished || !cube_live(c) || !double_fits(c)) continue;
    // Branch cubes are turned after every move, so PLAYER is the side on roll. Money play allows a
    // double from a centred or owned cube.
    may[b] = t.match ? can_double_match(c.away1, c.away2, c.cube_value, c.owner, c.is_crawford)
                     : (c.owner == CENTERED || c.owner == PLAYER);
    // Only the decision input loses the beaver option; the branch's stored cube keeps it.
    state[b] = decision_state(c);
    any = any || may[b];
  }
  if (!any) return;

  // A take doubles the cube and a beaver quadruples it, and both hand ownership to the opponent. A
  // pass finishes the branch at the dropped value, converted to the root's view. For example,
  // money with cube 2, base cube 1 and the opponent of the root on roll gives v = -2.
  auto apply = [&](CubefulBranch& br, const CubeDecision& d) {
    if (!d.should_double) return;
    CubeInfo& c = br.cube;
    if (d.is_beaver) {
      c.cube_value *= 4;
      c.owner = OPPONENT;
    } else if (d.should_take) {
      c.cube_value *= 2;
      c.owner = OPPONENT;
    } else {
      double v;
      if (t.match) {
        v = dp_mwc(c.away1, c.away2, c.cube_value, c.is_crawford);
        if (!t.root_on_roll) v = 1.0 - v;
      } else {
        v = static_cast<double>(c.cube_value) / static_cast<double>(br.base_cube);
        if (!t.root_on_roll) v = -v;
      }
      t.finish_branch(br, v);
    }
  };

  // Nested rollout level.
  if (cube_cfg_.rollout_trials > 0 && cube_rollout_) {
    CubeDecision d[2];
    for (int b = 0; b < 2; ++b) {
      if (!may[b]) continue;
      const CubeInfo& c = state[b];
      const CubeRolloutResult R = cube_rollout_->cubeful_cube_decision(board, c, {});
      const float nd = static_cast<float>(R.equity_nd);
      float dt = static_cast<float>(R.equity_dt);
      float dp;
      if (!t.match) {
        // Money play scales equities so that a pass is worth 1. A negative take value on a cube
        // that allows a beaver is doubled and marked as a beaver.
        dp = 1.0f;
        if (dt < 0.0f && c.beaver) {
          dt *= 2.0f;
          d[b].is_beaver = true;
        }
      } else {
        dp = dp_mwc(c.away1, c.away2, c.cube_value, c.is_crawford);
      }
      d[b].equity_nd = nd;
      d[b].equity_dt = dt;
      d[b].equity_dp = dp;
      // For example, nd 0.4, dt 0.6 and dp 1 give a take, and min(0.6, 1) > 0.4 gives a double.
      d[b].should_take = dt <= dp;
      d[b].should_double = std::min(dt, dp) > nd;
    }
    for (int b = 0; b < 2; ++b) {
      if (may[b]) apply(t.branches[b], d[b]);
    }
    return;
  }

  // Pre-roll probabilities of the side on roll.
  Probs P;
  // These are the side on roll's pre-roll probabilities. Base strategies score post-move boards
  // from the mover's side, so the board is flipped to make the opponent the mover, and the result
  // is inverted.
  if (t.entry != nullptr) {
    P = t.entry->probs;
  } else if (bearoff_db_ != nullptr && bearoff_db_->is_bearoff(board)) {
    P = bearoff_db_->lookup_probs(board, false);
  } else {
    const Board f = flip(board);
    P = invert_probs(base_->evaluate_probs(f, f));
  }
  clear_impossible_outcomes(P, board);

  // At 1-ply or below, the 1-ply decisions are applied directly.
  if (cube_cfg_.ply <= 1) {
    for (int b = 0; b < 2; ++b) {
      if (may[b]) apply(t.branches[b], cube_decision_1ply(P, state[b], t.x));
    }
    return;
  }

  // N-ply level: the one-ply decision screens the branches.
  int listed[2];
  int k = 0;
  int short_endgame = -1;
  for (int b = 0; b < 2; ++b) {
    if (!may[b]) continue;
    const CubeInfo& c = state[b];
    if (cube_decision_1ply(P, c, t.x).should_double) {
      listed[k++] = b;
      continue;
    }
    // The endgame test runs at most once per call, with -1 meaning not yet computed. The side on
    // roll must have at most two checkers on the board and the opponent at most two left, and
    // either pip count must be below 25.
    if (short_endgame < 0) {
      const auto [mine, theirs] = pip_counts(board);
      short_endgame = player_checkers_on_board(board) <= 2 && 15 - opponent_borne_off(board) <= 2 &&
                      (mine < 25 || theirs < 25);
    }
    if (short_endgame == 1 && cube_decision_1ply(P, c, 0.0f).should_double) listed[k++] = b;
  }
  // No listed branch means nobody doubles this move.
  if (k == 0) return;
  CubeInfo states[2];
  for (int j = 0; j < k; ++j) states[j] = state[listed[j]];
  CubeDecision decisions[2];
  const Strategy& S = bearoff_or_base();
  auto decide = [&] {
    cube_decision_nply_multi(board, states, k, S, cube_cfg_.ply, decisions, kCubeSearchFilter, 1, prefilter_.get(),
                             true);
  };
  // At move 1, decisions are shared through the Move1Cache slot of roll r0. The trial that fills
  // the slot stores the decisions, state fingerprints and a bit mask of branches; listed {1} gives
  // mask 0b10. Other trials reuse the stored decisions only when every listed branch's bit and
  // fingerprint match, and otherwise decide themselves.
  if (t.m == 1 && t.entry != nullptr && t.n_branches <= 2) {
    Move1Cache& mc = *t.move1;
    const std::size_t r0 = static_cast<std::size_t>(t.r0);
    bool mine = false;
    rollout_detail::claim_or_wait(mc.cube_state[r0], [&] {
      decide();
      uint8_t mask = 0;
      for (int j = 0; j < k; ++j) {
        mc.cube_decision[r0][static_cast<std::size_t>(listed[j])] = decisions[j];
        mc.cube_fingerprint[r0][static_cast<std::size_t>(listed[j])] = cube_state_fingerprint(&states[j], 1);
        mask = static_cast<uint8_t>(mask | (1u << listed[j]));
      }
      mc.cube_mask[r0] = mask;
      mine = true;
    });
    if (!mine) {
      bool stored = true;
      for (int j = 0; j < k && stored; ++j) {
        stored = ((mc.cube_mask[r0] >> listed[j]) & 1u) != 0 &&
                 mc.cube_fingerprint[r0][static_cast<std::size_t>(listed[j])] == cube_state_fingerprint(&states[j], 1);
      }
      if (stored) {
        for (int j = 0; j < k; ++j) decisions[j] = mc.cube_decision[r0][static_cast<std::size_t>(listed[j])];
      } else {
        decide();
      }
    }
  } else {
    decide();
  }
  for (int j = 0; j < k; ++j) apply(t.branches[listed[j]], decisions[j]);
}

// With a live cube, trunc_ply_ of 2 or more and open branches, one cubeful N-ply search values
// every open branch. Otherwise cubeless probabilities come from the bearoff database, a dead-cube
// N-ply search or truncation_eval_. Live branches are then valued by cl2cf from those
// probabilities, and dead ones by finish_dead_branch. q always ends up in the root's view.
void RolloutStrategy::trial_truncation(TrialState& t, Probs& q) const {
  // t.board: the side on roll after the last move; pre: the last mover's post-move board.
  const Board pre = flip(t.board);
  // The side on roll now is the last mover's opponent, so the last mover is the root exactly when
  // the root is not on roll.
  const bool last_mover_root = !t.root_on_roll;
  const Strategy& S = bearoff_or_base();
  Probs p;
  CubeInfo states[4];
  int idx[4];
  int n_open = 0;
  for (int b = 0; b < t.n_branches; ++b) {
    if (!t.branches[b].finished) {
      idx[n_open] = b;
      states[n_open++] = t.branches[b].cube;
    }
  }
  if (t.live && trunc_ply_ >= 2 && n_open > 0) {
    float out[4];
    Probs po;
    cubeful_equity_nply_multi(t.board, states, n_open, S, trunc_ply_, out, kTruncationFilter, 1, prefilter_.get(),
                              false, &po, true, nullptr);
    // po holds the side on roll's probabilities. Inverting them gives the last mover's
    // probabilities, which q needs.
    p = invert_probs(po);
    clear_impossible_outcomes(p, pre);
    for (int i = 0; i < n_open; ++i) {
      CubefulBranch& br = t.branches[idx[i]];
      const CubeInfo& c = br.cube;
      double v;
      if (t.match) {
        // out[i] is the side on roll's cubeful equity. Its match winning chance is complemented
        // when the root moved last.
        v = eq2mwc(out[i], c.away1, c.away2, c.cube_value, c.is_crawford);
        if (last_mover_root) v = 1.0 - v;
      } else {
        v = static_cast<double>(out[i] * static_cast<float>(c.cube_value)) / static_cast<double>(br.base_cube);
        if (last_mover_root) v = -v;
      }
      t.finish_branch(br, v);
    }
  } else {
    if (bearoff_db_ != nullptr && bearoff_db_->is_bearoff(pre)) {
      p = bearoff_db_->lookup_probs(pre, true);
    } else if (trunc_ply_ >= 2) {
      float out[1];
      Probs po;
      cubeful_equity_nply_multi(t.board, &DEAD_CUBE, 1, S, trunc_ply_, out, kTruncationFilter, 1, prefilter_.get(),
                                false, &po, true, nullptr);
      p = invert_probs(po);
    } else {
      p = truncation_eval_->evaluate_probs(pre, pre);
    }
    clear_impossible_outcomes(p, pre);
  }
  q = last_mover_root ? p : invert_probs(p);
  // Branches valued by the N-ply search above are already finished.
  if (n_open == 0 || (t.live && trunc_ply_ >= 2)) return;
  if (t.live) {
    const float xp = cube_efficiency(p, is_race(pre), pre);
    for (int i = 0; i < n_open; ++i) {
      CubefulBranch& br = t.branches[idx[i]];
      // Cubes are stored in the side on roll's view. Turning one gives the last mover's view,
      // which matches p and the cube life xp.
      const CubeInfo c = turned(br.cube);
      double v;
      if (t.match) {
        v = cl2cf_match(p, c, xp);
        if (!last_mover_root) v = 1.0 - v;
      } else {
        v = static_cast<double>(cl2cf_money(p, c.owner, xp, jacoby_in_force(c)) * static_cast<float>(c.cube_value)) /
            static_cast<double>(br.base_cube);
        if (!last_mover_root) v = -v;
      }
      t.finish_branch(br, v);
    }
  } else {
    // Without a live cube, every open branch takes the luck-adjusted cubeless equity of q.
    for (int i = 0; i < n_open; ++i) t.finish_dead_branch(t.branches[idx[i]], q);
  }
}

// For example, late_threshold 2 and ultra_late_threshold 10 use checker_eval_ for moves 0 and 1,
// the late evaluator for moves 2 to 9, and base_ from move 10 on. Because the ultra-late check
// comes first, base_ wins whenever the thresholds overlap.
const Strategy& RolloutStrategy::trial_evaluator(int m) const {
  if (m >= config_.ultra_late_threshold) return *base_;
  if (m >= config_.late_threshold) return *checker_late_eval_;
  return *checker_eval_;
}

// Each move follows the same steps: cube actions (from move 1), the luck reference over all 21
// rolls, the move choice for the trial's roll, luck accumulation, then the game-over check and a
// flip to the other side. The result is the root side's end probabilities minus the accumulated
// luck.
TrialResult RolloutStrategy::run_trial_unified(const Board& board_in, bool flip_root, CubefulBranch* branches,
                                               int n_branches, const DicePair* dice, int n_dice, Move0Cache* move0,
                                               Move1Cache* move1) const {
  search_detail::ScratchLease<TrialScratch> scratch;
  Boards* lists = scratch->lists;
  const RolloutConfig& cfg = config_;
  const Strategy& S = bearoff_or_base();

  TrialState t;
  t.branches = branches;
  t.n_branches = n_branches;
  t.move1 = move1;
  for (int b = 0; b < n_branches; ++b) t.live = t.live || cube_live(branches[b].cube);
  // Match play is decided by the first branch's away counts alone.
  t.match = t.live && n_branches > 0 && (branches[0].cube.away1 != 0 || branches[0].cube.away2 != 0);
  // Moves before W are chosen cubefully. W falls back to the ultra-late threshold when
  // cubeful_late_threshold is not positive.
  const int W = cfg.cubeful_late_threshold > 0 ? cfg.cubeful_late_threshold : cfg.ultra_late_threshold;
  const bool cubeful_allowed = cfg.cubeful_trial_moves && t.live;
  // A flipped root puts the opponent on roll at move 0, turns every branch cube to that side's
  // view and makes parity 1.
  if (flip_root) {
    t.board = flip(board_in);
    for (int b = 0; b < n_branches; ++b) branches[b].cube = turned(branches[b].cube);
    t.parity = 1;
  } else {
    t.board = board_in;
  }
  // Without truncation the limit is 9999 moves, and either way it is capped by the dice available.
  // For example, depth 11 with 64 dice pairs gives 11 moves.
  const int n_moves = std::min(cfg.truncation_depth > 0 ? cfg.truncation_depth : 9999, n_dice);

  Probs q{};
  bool ended = false;
  for (t.m = 0; t.m < n_moves && !ended; ++t.m) {
    // Ctrl-C between moves: a trial of deep searches or full games can take
    // seconds, and an interrupted run's trials are dropped anyway.
    if (interrupted()) throw RolloutCancelled();
    const int m = t.m;
    t.root_on_roll = (m % 2) == t.parity;
    t.entry = nullptr;
    // At move 1 the trial reads the Move1Cache entry of its move-0 roll. The trial that fills the
    // entry first waits for that roll's Move0Cache board, then passes its open cube states turned
    // once more.
    if (move1 != nullptr && m == 1) {
      Move1Cache::Entry& e = move1->entries[static_cast<std::size_t>(t.r0)];
      rollout_detail::claim_or_wait(move1->state[static_cast<std::size_t>(t.r0)], [&] {
        rollout_detail::wait_ready(move0->state[static_cast<std::size_t>(t.r0)]);
        CubeInfo st[4];
        int ns = 0;
        if (n_branches > 0 && cubeful_allowed) {
          ns = t.open_states(st);
          for (int i = 0; i < ns; ++i) st[i] = turned(st[i]);
        }
        populate_move1_cache_entry(*move0, t.r0, e, ns > 0 ? st : nullptr, ns);
      });
      t.entry = &e;
      t.race = e.race;
    } else {
      t.race = is_race(t.board);
    }
    const Move1Cache::Entry* e = t.entry;

    // Cube actions start at move 1; at move 0 only the cube life is set.
    if (m >= 1 && t.live) {
      trial_cube_actions(t);
      // When every branch is decided, the trial ends on the side on roll's pre-roll probabilities,
      // converted to the root's view for the cubeless result.
      if (t.all_finished()) {
        // Every branch is decided: the record from the pre-roll probabilities.
        const Board f = flip(t.board);
        Probs p = invert_probs(S.evaluate_probs(f, f));
        clear_impossible_outcomes(p, t.board);
        q = t.root_on_roll ? p : invert_probs(p);
        ended = true;
        break;
      }
    } else if (m == 0 && t.live) {
      t.x = cube_efficiency(Probs{}, t.race, t.board);
    }

    const auto [a, b] = dice[m];
    const int k = roll_index(a, b);
    // Luck is skipped at move 0 when n_trials is a multiple of 36. From the ultra-late threshold
    // on, it is skipped on odd moves unless there are fewer than 288 trials. For example, 1296
    // trials with ultra_late_threshold 10 skip move 0 and move 11, but not move 12.
    const bool vr = vr_enabled_ && !(m == 0 && cfg.n_trials % 36 == 0) &&
                    (m < cfg.ultra_late_threshold || m % 2 == 0 || cfg.n_trials < 288);
    const Strategy& E = trial_evaluator(m);
    const bool E_is_base = &E == base_.get();
    const bool cubeful = m < W && n_branches > 0 && cubeful_allowed;
    CubeInfo states[4];
    const int ns = cubeful ? t.open_states(states) : 0;

    bool all_lists = false;
    // All 21 candidate lists are generated at most once per move, and only when the luck reference
    // needs them.
    auto generate_all_lists = [&] {
      for (int j = 0; j < 21; ++j) {
        possible_boards_unsorted(t.board, ALL_ROLLS[static_cast<std::size_t>(j)].die1,
                                 ALL_ROLLS[static_cast<std::size_t>(j)].die2, lists[j]);
      }
      all_lists = true;
    };

    // Luck reference.
    Probs probs_j[21];
    int idx_j[21];
    double M[5] = {0, 0, 0, 0, 0};
    double M_eq = 0.0;
    double E_b[2] = {0.0, 0.0};
    bool reference_here = false;  // probs_j and idx_j computed by this trial for its own states
    // The 21 move choices of the side on roll and their roll-weighted means.
    auto compute_reference = [&](Probs* pj, int32_t* ij, double* Mo, double& Meq) {
      if (!all_lists) generate_all_lists();
      for (int i = 0; i < 5; ++i) Mo[i] = 0.0;
      for (int j = 0; j < 21; ++j) {
        int c = -1;
        pj[j] = best_move_probs_for_candidates(t.board, lists[j], S, &c, ns > 0 ? states : nullptr, ns, t.x);
        ij[j] = c;
        const float w = static_cast<float>(ALL_ROLLS[static_cast<std::size_t>(j)].weight);
        for (int i = 0; i < 5; ++i) Mo[i] += static_cast<double>(w * pj[j][static_cast<std::size_t>(i)]);
      }
      for (int i = 0; i < 5; ++i) Mo[i] /= 36.0;
      Meq = (2.0 * Mo[0] - 1.0) + Mo[1] + Mo[2] - Mo[3] - Mo[4];
    };
    if (vr) {
      // A move-1 cache entry already holds this reference.
      if (e != nullptr) {
        for (int j = 0; j < 21; ++j) {
          probs_j[j] = e->reply_probs[static_cast<std::size_t>(j)];
          idx_j[j] = e->reply_index[static_cast<std::size_t>(j)];
        }
        for (int i = 0; i < 5; ++i) M[i] = e->mean_probs[i];
        M_eq = e->mean_equity;
      } else if (m == 2 && t.r1 >= 0) {
        Move1Cache::Move2Reference& c = move1->move2[static_cast<std::size_t>(t.r0 * 21 + t.r1)];
        const uint64_t fp = ns > 0 ? cube_state_fingerprint(states, ns) : 0;
        const float cx = ns > 0 ? t.x : 0.0f;
        // An entry that another trial is filling is not waited for: this
        // trial computes the same reference itself.
        std::atomic<int32_t>& state = move1->move2_state[static_cast<std::size_t>(t.r0 * 21 + t.r1)];
        rollout_detail::fill_if_unclaimed(state, [&] {
          compute_reference(c.probs.data(), c.index.data(), c.mean, c.mean_equity);
          c.board = t.board;
          c.states_fingerprint = fp;
          c.cube_x = cx;
        });
        if (state.load(std::memory_order_acquire) == rollout_detail::kReady && c.board == t.board &&
            c.states_fingerprint == fp && c.cube_x == cx) {
          for (int j = 0; j < 21; ++j) {
            probs_j[j] = c.probs[static_cast<std::size_t>(j)];
            idx_j[j] = c.index[static_cast<std::size_t>(j)];
          }
          for (int i = 0; i < 5; ++i) M[i] = c.mean[i];
          M_eq = c.mean_equity;
        } else {
          compute_reference(probs_j, idx_j, M, M_eq);
          reference_here = true;
        }
      } else {
        compute_reference(probs_j, idx_j, M, M_eq);
        reference_here = true;
      }
      // Each open branch among the first two gets its roll-weighted cubeful mean, which is the
      // reference for its cubeful luck.
      if (n_branches > 0 && t.live) {
        for (int bi = 0; bi < n_branches && bi < 2; ++bi) {
          const CubefulBranch& br = branches[bi];
          if (br.finished) continue;
          double s = 0.0;
          for (int j = 0; j < 21; ++j) {
            const float w = static_cast<float>(ALL_ROLLS[static_cast<std::size_t>(j)].weight);
            s += static_cast<double>(w * t.cubeful_value(probs_j[j], br.cube, br.base_cube, t.x));
          }
          E_b[bi] = s / 36.0;
        }
      }
    }

    // The board played.
    if (e == nullptr && !all_lists) {
      possible_boards_unsorted(t.board, ALL_ROLLS[static_cast<std::size_t>(k)].die1,
                               ALL_ROLLS[static_cast<std::size_t>(k)].die2, lists[k]);
    }
    const Boards& cands = lists[k];
    // With a cache entry the list is not consulted, so n is 0 and checked maps any index to 0.
    const int n = e != nullptr ? 0 : static_cast<int>(cands.size());
    auto checked = [n](int a) { return a < 0 || a >= n ? 0 : a; };
    // The base evaluator reuses the luck reference's choice when there is one. A multi-ply
    // evaluator chooses cubefully with a dead cube. Any other evaluator uses its cubeless choice.
    auto cubeless_last_step = [&]() -> Board {
      if (E_is_base) {
        if (vr && idx_j[k] >= 0 && idx_j[k] < n) return cands[static_cast<std::size_t>(idx_j[k])];
        return cands[static_cast<std::size_t>(checked(base_->best_move_index(cands, t.board)))];
      }
      if (dynamic_cast<const MultiPlyStrategy*>(&E) != nullptr) {
        int ans[4] = {0, 0, 0, 0};
        E.best_move_index_cubeful_multi(cands, t.board, &DEAD_CUBE, 1, 0.0f, ans);
        return cands[static_cast<std::size_t>(checked(ans[0]))];
      }
      return cands[static_cast<std::size_t>(checked(E.best_move_index(cands, t.board)))];
    };
    Board C;
    // The move is taken from the first source that applies: the move-1 cache, the move-0 cache
    // (cubeful or cubeless), the unchanged board when no move exists, a lone candidate, the
    // reference's own cubeful choice, a fresh cubeful choice, or the cubeless choice.
    if (e != nullptr) {
      C = e->reply_board[static_cast<std::size_t>(k)];
    } else if (cubeful && n >= 2 && m == 0 && move0 != nullptr) {
      // Move 0's choice is stored per roll, so every trial with the same first roll plays the same
      // board.
      rollout_detail::claim_or_wait(move0->state[static_cast<std::size_t>(k)], [&] {
        move0->board[static_cast<std::size_t>(k)] = pick_move0(t.board, cands, E, ns > 0 ? states : nullptr, ns, t.x);
      });
      C = move0->board[static_cast<std::size_t>(k)];
    } else if (!cubeful && n >= 2 && m == 0 && move0 != nullptr) {
      // Also when E is the base: move 1 continues from the move-0 cache's
      // board (the move-1 cache is built from it), so move 0 must play that
      // board even where the luck reference chose another (a bearoff
      // database's choice), or the trial would go on from a position it
      // never reached.
      rollout_detail::claim_or_wait(move0->state[static_cast<std::size_t>(k)], [&] {
        move0->board[static_cast<std::size_t>(k)] = pick_move0(t.board, cands, E, nullptr, 0, 0.0f);
      });
      C = move0->board[static_cast<std::size_t>(k)];
    } else if (n == 0) {
      C = t.board;
    } else if (n == 1) {
      C = cands[0];
    } else if (cubeful && ns > 0 && reference_here && &E == &S && idx_j[k] >= 0 && idx_j[k] < n) {
      // The reference already made this very choice (same strategy, board, states and cube life).
      C = cands[static_cast<std::size_t>(idx_j[k])];
    } else if (cubeful && ns > 0) {
      int ans[4] = {0, 0, 0, 0};
      E.best_move_index_cubeful_multi(cands, t.board, states, ns, t.x, ans);
      C = cands[static_cast<std::size_t>(checked(ans[0]))];
    } else {
      C = cubeless_last_step();
    }
    if (m == 0) t.r0 = k;
    if (m == 1 && e != nullptr) t.r1 = k;

    // Luck of this roll.
    if (vr) {
      // The played board's probabilities come from the cache entry, the reference when the base
      // evaluator picked the same board, exact terminal values, or a fresh evaluation.
      Probs p;
      if (e != nullptr) {
        p = e->board_probs[static_cast<std::size_t>(k)];
      } else if (E_is_base && idx_j[k] >= 0 && idx_j[k] < n && C == cands[static_cast<std::size_t>(idx_j[k])]) {
        p = probs_j[k];
      } else if (const int r = check_game_over(C); r != 0) {
        p = terminal_probs_for_result(r);
      } else {
        p = S.evaluate_probs(C, t.board);
        clear_impossible_outcomes(p, C);
      }
      if (n_branches > 0 && t.live) {
        for (int bi = 0; bi < n_branches && bi < 2; ++bi) {
          CubefulBranch& br = branches[bi];
          if (br.finished) continue;
          // Each open branch's cubeful luck is the played board's value minus the branch's mean,
          // with its sign set for the root's side.
          const double l = static_cast<double>(t.cubeful_value(p, br.cube, br.base_cube, t.x)) - E_b[bi];
          br.luck += t.root_on_roll ? l : -l;
        }
      }
      const double l_eq = nply_equity(p) - M_eq;
      double l[5];
      for (int i = 0; i < 5; ++i) l[i] = static_cast<double>(p[static_cast<std::size_t>(i)]) - M[i];
      // The opponent's luck is mapped into the root's terms. Equity and win chance change sign,
      // and the opponent's gammon and backgammon wins and losses swap places with the root's.
      if (t.root_on_roll) {
        t.L_eq += l_eq;
        for (int i = 0; i < 5; ++i) t.L[i] += l[i];
      } else {
        t.L_eq -= l_eq;
        t.L[0] -= l[0];
        t.L[1] += l[3];
        t.L[2] += l[4];
        t.L[3] += l[1];
        t.L[4] += l[2];
      }
    }

    // A finished game ends the trial. q is the terminal result from the root's view. Each open
    // live branch takes the result scaled by its cube and, under Jacoby, counts only a single win
    // or loss. Dead branches use q less the luck.
    if (const int r = check_game_over(C); r != 0) {
      const Probs T = terminal_probs_for_result(r);
      const bool root_moved = t.root_on_roll;
      q = root_moved ? T : invert_probs(T);
      for (int bi = 0; bi < n_branches; ++bi) {
        CubefulBranch& br = branches[bi];
        if (br.finished) continue;
        const CubeInfo& c = br.cube;
        double v;
        if (t.live) {
          if (t.match) {
            v = cubeless_mwc(T, c.away1, c.away2, c.cube_value, c.is_crawford);
            if (!root_moved) v = 1.0 - v;
          } else {
            const double base_eq = jacoby_in_force(c) ? 2.0 * T[0] - 1.0 : nply_equity(T);
            v = base_eq * c.cube_value / br.base_cube;
            if (!root_moved) v = -v;
          }
          t.finish_branch(br, v);
        } else {
          t.finish_dead_branch(br, q);
        }
      }
      ended = true;
      break;
    }
    // The next side's pre-roll board is the played board flipped, and the open branch cubes are
    // turned to match.
    t.board = flip(C);
    if (n_branches > 0 && t.live) {
      for (int bi = 0; bi < n_branches; ++bi) {
        if (!branches[bi].finished) branches[bi].cube = turned(branches[bi].cube);
      }
    }
  }
  if (!ended) {
    // Truncation (or the end of the trial's dice): t.root_on_roll must name
    // the side on roll now, the last mover's opponent.
    t.root_on_roll = (n_moves % 2) == t.parity;
    trial_truncation(t, q);
  }

  TrialResult res;
  for (int i = 0; i < 5; ++i) {
    // Each probability is the end probability minus its accumulated luck, so a result can fall
    // outside [0, 1].
    res.probs[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(q[static_cast<std::size_t>(i)]) - t.L[i]);
  }
  res.equity = nply_equity(q) - t.L_eq;
  // The reported VR equity is the same luck-adjusted equity.
  res.vr_equity = res.equity;
  return res;
}

}  // namespace tavrin

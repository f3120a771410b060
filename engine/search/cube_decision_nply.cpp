/*
 * Wraps the cubeful N-ply recursion for callers with one cube state, and turns searched value
 * pairs into cube decisions. The equity and probability entry points all pass through one_state,
 * which runs cubeful_equity_nply_multi on a one-element state array. cube_decision_nply_multi
 * decides 1-ply positions from one set of leaf probabilities through cube_decision_1ply. At deeper
 * plies it expands each state into a no-double entry and a doubled entry owned by the opponent,
 * and searches all 2n entries in one recursion with nd_only set. It then hands each pair of values
 * to decide_from_values.
 */
#include "engine/search/cube_decision_nply.h"

#include <algorithm>
#include <vector>

#include "engine/cube/decision.h"
#include "engine/cube/met.h"
#include "engine/search/cubeful.h"
#include "engine/search/cubeful_recursion.h"
#include "engine/search/leaf_probs.h"
#include "engine/search/nply_decision_rules.h"

namespace tavrin {
namespace {

// probs and root_board may be null and are passed on unchanged. nd_only is false, so the state may
// still be doubled inside the search.
float one_state(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                const MoveFilter& filter, int n_threads, const Strategy* filter_strategy, Probs* probs,
                const Board* root_board) {
  float value = 0.0f;
  cubeful_equity_nply_multi(board, &cube, 1, strategy, n_plies, &value, filter, n_threads, filter_strategy,
                            /*nd_only=*/false, probs, /*deep_prefilter=*/false, root_board);
  return value;
}

}  // namespace

namespace search_detail {

// a is the searched no-double value and b the value after double/take. Both are money equities per
// unit of the state's cube, or match winning chances for match states.
CubeDecision decide_from_values(const CubeInfo& s, float a, float b) {
  CubeDecision d;
  float nd, dt, dp;
  if (is_money(s)) {
    nd = a;
    // The doubled cube is worth twice the current one, and four times when a beaver is allowed and
    // the taker is ahead. For example, b = -0.1 becomes -0.4.
    dt = 2.0f * b;
    if (s.beaver && dt < 0.0f) {
      dt = 4.0f * b;
      d.is_beaver = true;
    }
    dp = 1.0f;
  } else {
    // Match values are compared in winning chances further down; here they are only converted for
    // reporting.
    nd = mwc2eq(a, s.away1, s.away2, s.cube_value, s.is_crawford);
    dt = mwc2eq(b, s.away1, s.away2, s.cube_value, s.is_crawford);
    dp = mwc2eq(dp_mwc(s.away1, s.away2, s.cube_value, s.is_crawford), s.away1, s.away2, s.cube_value,
                s.is_crawford);
  }
  d.equity_nd = nd;
  d.equity_dt = dt;
  d.equity_dp = dp;
  d.should_take = true;
  d.should_double = false;
  d.optimal_equity = nd;
  // With a dead cube, the defaults stand: take, no double, and the no-double equity as optimum.
  if (is_dead_cube(s)) return d;
  if (is_money(s)) {
    // A money cube held by the opponent cannot be doubled by the side on roll.
    if (s.owner == OPPONENT) return d;
    d.should_take = dt <= dp;
    // Example: nd = 0.6 and b = 0.45 give dt = 0.9 and dp = 1. The take holds because 0.9 <= 1,
    // and the double holds because min(0.9, 1) = 0.9 > 0.6.
    d.should_double = std::min(dt, dp) > nd;
  } else {
    if (!can_double_match(s.away1, s.away2, s.cube_value, s.owner, s.is_crawford)) return d;
    const float dp_m = dp_mwc(s.away1, s.away2, s.cube_value, s.is_crawford);
    // Uses the raw winning chances b and dp_m, not the converted equities.
    d.should_take = b <= dp_m;
    // When away2 is 1, the double is always chosen.
    d.should_double = s.away2 == 1 || std::min(dp_m, b) > a;
  }
  // The opponent picks whichever reply is worse for the doubler, so the optimum after a double is
  // the smaller of dt and dp.
  if (d.should_double) d.optimal_equity = std::min(dt, dp);
  return d;
}

}  // namespace search_detail

float cubeful_equity_nply(const Board& board, CubeOwner owner, const Strategy& strategy, int n_plies,
                          const MoveFilter& filter, int n_threads, const Strategy* filter_strategy) {
  CubeInfo cube;  // money, cube at 1, no Jacoby, no beaver, unlimited
  cube.owner = owner;
  return one_state(board, cube, strategy, n_plies, filter, n_threads, filter_strategy, nullptr, nullptr);
}

float cubeful_equity_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                          const MoveFilter& filter, int n_threads, const Strategy* filter_strategy) {
  return one_state(board, cube, strategy, n_plies, filter, n_threads, filter_strategy, nullptr, nullptr);
}

// Only the probabilities are wanted, so the equity that one_state returns is dropped.
Probs cubeful_probs_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                         const MoveFilter& filter, int n_threads, const Strategy* filter_strategy) {
  Probs p{};
  one_state(board, cube, strategy, n_plies, filter, n_threads, filter_strategy, &p, nullptr);
  return p;
}

ProbsAndEquity cubeful_probs_and_equity_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy,
                                             int n_plies, const MoveFilter& filter, int n_threads,
                                             const Strategy* filter_strategy, const Board* root_board) {
  ProbsAndEquity r;
  // root_board lets the strategy pin one network for the whole search.
  r.equity = one_state(board, cube, strategy, n_plies, filter, n_threads, filter_strategy, &r.probs, root_board);
  return r;
}

CubeDecision cube_decision_nply(const Board& board, const CubeInfo& cube, const Strategy& strategy, int n_plies,
                                const MoveFilter& filter, int n_threads, const Strategy* filter_strategy) {
  CubeDecision d;
  cube_decision_nply_multi(board, &cube, 1, strategy, n_plies, &d, filter, n_threads, filter_strategy, false);
  return d;
}

// The MoveFilter is ignored. At most kCubeDecisionMaxStates states are decided.
void cube_decision_nply_multi(const Board& board, const CubeInfo* states, int n_states, const Strategy& strategy,
                              int n_plies, CubeDecision* out, const MoveFilter& /*filter*/, int n_threads,
                              const Strategy* filter_strategy, bool deep_prefilter) {
  if (n_states < 1) return;
  const int n = std::min(n_states, kCubeDecisionMaxStates);
  // The pin always comes from the root board here. cubeful_equity_nply_multi pins only when it is
  // given a root_board.
  const int pin = strategy.root_pin_for(board);
  if (n_plies <= 1) {
    const bool race = is_race(board);
    // The flipped board is scored from the opponent's side and inverted back, so every state is
    // decided from the same roller-side probabilities.
    Probs p = invert_probs(leaf_probs_1ply(strategy, flip(board), race, pin));
    clear_impossible_outcomes(p, board);
    for (int i = 0; i < n; ++i) out[i] = cube_decision_1ply(p, states[i], board, race);
    return;
  }
  // Entry 2i: state i as it is (no double); 2i+1: doubled, the opponent owning.
  CubeInfo expanded[2 * kCubeDecisionMaxStates];
  for (int i = 0; i < n; ++i) {
    expanded[2 * i] = states[i];
    expanded[2 * i + 1] = states[i];
    // The doubled twin differs only in cube value and owner. The match score and flags are kept.
    expanded[2 * i + 1].cube_value = doubled_cube_value(states[i].cube_value);
    expanded[2 * i + 1].owner = OPPONENT;
  }
  // Zero-filled, so entries the recursion leaves unwritten read as 0.
  float values[2 * kCubeDecisionMaxStates] = {};
  const search_detail::EvalCtx ctx =
      search_detail::make_eval_ctx(strategy, filter_strategy, n_plies, n_threads, deep_prefilter, pin);
  // nd_only stops the recursion from doubling the expanded states again. Rolls run in parallel
  // only past 2 plies and with at least two threads.
  search_detail::cubeful_eval_recursive(board, expanded, 2 * n, ctx, n_plies, /*nd_only=*/true, values, nullptr,
                                        n_plies != 2 && n_threads >= 2);
  for (int i = 0; i < n; ++i) out[i] = search_detail::decide_from_values(states[i], values[2 * i], values[2 * i + 1]);
}

}  // namespace tavrin

#include "engine/search/cube_decision_details.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine/board/moves.h"
#include "engine/cube/met.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/cubeful_recursion.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/nply_decision_rules.h"
#include "engine/search/recursive_multi.h"
#include "engine/search/scratch.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

using search_detail::DetailSearch;
using search_detail::is_empty_slot;
using search_detail::ScratchLease;

constexpr int kRolls = 21;
constexpr int kRootStates = 4;   // R0 no double, R2 double/take; R1, R3 empty
constexpr int kReplyStates = 8;  // the root states expanded once more, from the roller's side

// A cube value doubled; cubes beyond the int range stay at its top.
int32_t doubled(int64_t cube) { return static_cast<int32_t>(std::min<int64_t>(2 * cube, INT32_MAX)); }

CubeInfo empty_slot() {
  CubeInfo s;
  s.cube_value = -1;
  return s;
}

float cubeless_equity(const Probs& p) { return (2.0f * p[0] - 1.0f) + p[1] + p[2] - (p[3] + p[4]); }

// The plays of a roll, per thread and nesting level.
struct PlayList {
  Boards plays;
  PlayList() { plays.reserve(32); }
};

Board chosen_play(const Board& board, const DiceRoll& roll, const DetailSearch& s) {
  ScratchLease<PlayList> lease;
  const int i = search_detail::generate_filtered_moves(board, roll.die1, roll.die2, *s.strategy,
                                                       s.game_plan_strategy, lease->plays, s.filter_strategy);
  return lease->plays[static_cast<size_t>(i)];
}

// What the 21 root rolls share.
struct Root {
  const Board& board;          // the decision's position, the roller on roll
  const CubeInfo& cube;        // the given state, the roller's
  const CubeInfo* R;           // the four root states, from the opponent's side
  const DetailSearch& search;
  int n_plies;
  bool money;
  TwoPlyDetails& details;
  float (*blocks)[kRootStates];
};

// The roller's equity in the units of the recorded equities from the
// roller's value of a state whose cube is factor (1, 2 or 4) times the given
// cube: money values are per unit of that cube.
float recorded_equity(const Root& root, float value, int factor) {
  const CubeInfo& g = root.cube;
  if (root.money) return static_cast<float>(factor) * value;
  const int32_t cube = static_cast<int32_t>(std::min<int64_t>(int64_t{factor} * g.cube_value, INT32_MAX));
  return mwc2eq(value, g.away1, g.away2, cube, g.is_crawford);
}

// The opponent's entries of one branch: i the branch's no-double state
// among the reply states, d its double/take twin (the opponent doubled, the
// roller took); a and b their cubes as multiples of the given cube. u: the
// opponent's values, state: the branch's root state (the opponent's side).
void fill_opponent_roll_equities(const Root& root, RollDetail& detail, const float (*roll_values)[kReplyStates],
                                 const float* u, const CubeInfo* E, const CubeInfo& state, int i, int d, int a,
                                 int b) {
  int read = i;
  int cube = a;
  if (!is_empty_slot(E[d])) {
    const float m = u[i];
    float dt, dp;
    if (root.money) {
      dt = 2.0f * u[d];
      if (dt < 0.0f && state.beaver) dt = 4.0f * u[d];
      dp = 1.0f;
    } else {
      dt = u[d];
      dp = dp_mwc(state.away1, state.away2, state.cube_value, state.is_crawford);
    }
    if (m <= dt && m <= dp) {  // the opponent doubles
      if (dp < dt) {           // and the roller passes
        detail.opponent_dp = true;
        detail.opponent_rolls.clear();
        return;
      }
      read = d;
      cube = b;
    }
  }
  for (int j = 0; j < kRolls; ++j) {
    detail.opponent_rolls[static_cast<size_t>(j)].cubeful_equity = recorded_equity(root, roll_values[j][read], cube);
  }
}

// Roll k of the roller: its play, then the opponent's 21 replies (3 plies
// and more) or the opponent's leaf (2 plies); the opponent's values of the
// four root states after its cube action, weighted, into root.blocks[k].
void details_roll_worker(const Root& root, int k) {
  const DiceRoll& roll = ALL_ROLLS[static_cast<size_t>(k)];
  const DetailSearch& s = root.search;
  const CubeInfo& g = root.cube;
  RollDetail& nd = root.details.nd[static_cast<size_t>(k)];
  RollDetail& dt = root.details.dt[static_cast<size_t>(k)];
  float* block = root.blocks[k];
  const float w = static_cast<float>(roll.weight);
  nd.die1 = dt.die1 = roll.die1;
  nd.die2 = dt.die2 = roll.die2;

  const Board B = chosen_play(root.board, roll, s);
  nd.board = dt.board = B;

  if (const int r = check_game_over(B); r != 0) {
    const Probs p = terminal_probs(r);
    nd.game_over = dt.game_over = true;
    nd.probs = dt.probs = p;
    const Probs seen_by_opponent = invert_probs(p);
    for (int j = 0; j < kRootStates; ++j) block[j] = w * search_detail::terminal_value(seen_by_opponent, root.R[j]);
    if (root.money) {
      nd.cubeful_equity = g.jacoby && g.owner == CENTERED ? 2.0f * p[0] - 1.0f : cubeless_equity(p);
      dt.cubeful_equity = 2.0f * cubeless_equity(p);  // the cube is turned: gammons count
    } else {
      const int32_t c2 = doubled(g.cube_value);
      nd.cubeful_equity = mwc2eq(cubeless_mwc(p, g.away1, g.away2, g.cube_value, g.is_crawford), g.away1, g.away2,
                                 g.cube_value, g.is_crawford);
      dt.cubeful_equity =
          mwc2eq(cubeless_mwc(p, g.away1, g.away2, c2, g.is_crawford), g.away1, g.away2, c2, g.is_crawford);
    }
    return;
  }

  const Board F = flip(B);  // the opponent on roll
  float o[kRootStates];     // the opponent's values after its cube action
  if (root.n_plies == 2) {
    Probs q;
    search_detail::cubeful_recursive_multi(F, root.R, kRootStates, s, 1, false, o, &q);
    nd.probs = dt.probs = invert_probs(q);
  } else {
    // The states after the opponent's reply, from the roller's side: 0 and 4
    // the branches as they are, 1 and 5 after the opponent doubled and the
    // roller took; the others empty.
    CubeInfo E[kReplyStates];
    search_detail::expand_cube_states(root.R, kRootStates, /*nd_only=*/false, E, /*flip=*/true);
    nd.opponent_rolls.assign(kRolls, OpponentRollDetail{});
    dt.opponent_rolls.assign(kRolls, OpponentRollDetail{});
    float values[kRolls][kReplyStates];
    float acc[kReplyStates] = {};
    Probs probs_sum{};
    for (int j = 0; j < kRolls; ++j) {
      const DiceRoll& reply = ALL_ROLLS[static_cast<size_t>(j)];
      const Board M = chosen_play(F, reply, s);
      Probs rp;
      if (const int r = check_game_over(M); r != 0) {
        rp = invert_probs(terminal_probs(r));
        for (int i = 0; i < kReplyStates; ++i) values[j][i] = search_detail::terminal_value(rp, E[i]);
      } else {
        search_detail::cubeful_recursive_multi(flip(M), E, kReplyStates, s, root.n_plies - 2, false, values[j], &rp);
      }
      const float wj = static_cast<float>(reply.weight);
      for (int i = 0; i < kReplyStates; ++i) acc[i] += wj * values[j][i];
      for (int i = 0; i < 5; ++i) probs_sum[i] += wj * rp[i];
      for (RollDetail* d : {&nd, &dt}) {
        OpponentRollDetail& e = d->opponent_rolls[static_cast<size_t>(j)];
        e.die1 = reply.die1;
        e.die2 = reply.die2;
        e.board = flip(M);
        e.probs = rp;
      }
    }
    for (int i = 0; i < 5; ++i) nd.probs[i] = probs_sum[i] / 36.0f;
    dt.probs = nd.probs;

    float u[kReplyStates];  // the opponent's values before its cube action
    for (int i = 0; i < kReplyStates; ++i) u[i] = root.money ? acc[i] * (-1.0f / 36.0f) : 1.0f - acc[i] / 36.0f;
    // Turned back to the opponent's side, entry 2j of E is root state j.
    for (int j = 0; j < kRootStates; ++j) {
      o[j] = is_empty_slot(E[2 * j + 1]) ? u[2 * j]
                                          : search_detail::cube_action_value(u[2 * j], u[2 * j + 1], root.R[j]);
    }
    fill_opponent_roll_equities(root, nd, values, u, E, root.R[0], 0, 1, 1, 2);
    fill_opponent_roll_equities(root, dt, values, u, E, root.R[2], 4, 5, 2, 4);
  }
  // The roller's equities are the opponent's values seen from the other side.
  nd.cubeful_equity = recorded_equity(root, root.money ? -o[0] : 1.0f - o[0], 1);
  dt.cubeful_equity = recorded_equity(root, root.money ? -o[2] : 1.0f - o[2], 2);
  for (int j = 0; j < kRootStates; ++j) block[j] = w * o[j];
}

}  // namespace

CubeDecision cube_decision_nply_with_details(const Board& board, const CubeInfo& cube, const Strategy& strategy,
                                             int n_plies, const MoveFilter& /*filter*/, int n_threads,
                                             TwoPlyDetails& details, const Strategy* filter_strategy) {
  if (n_plies < 2) throw std::invalid_argument("cube_decision_nply_with_details needs n_plies >= 2");
  // The decision's own epoch, read once: its cache entries serve it alone.
  const DetailSearch search{&strategy, dynamic_cast<const GamePlanStrategy*>(&strategy), filter_strategy, n_threads,
                            search_detail::next_details_epoch()};
  const bool money = is_money(cube);

  CubeInfo R[kRootStates] = {empty_slot(), empty_slot(), empty_slot(), empty_slot()};
  if (cube.cube_value >= 1) {
    CubeInfo expanded[2];  // the state turned to the opponent's side, and an empty twin
    search_detail::expand_cube_states(&cube, 1, /*nd_only=*/true, expanded, /*flip=*/true);
    R[0] = expanded[0];
    R[2] = R[0];
    R[2].cube_value = doubled(cube.cube_value);
    R[2].owner = PLAYER;
  }

  details.nd.assign(kRolls, RollDetail{});
  details.dt.assign(kRolls, RollDetail{});
  float blocks[kRolls][kRootStates] = {};
  const Root root{board, cube, R, search, n_plies, money, details, blocks};
  if (n_plies >= 3 && n_threads >= 2) {
    multipy_parallel_for(kRolls, n_threads, [&](int k) { details_roll_worker(root, k); });
  } else {
    for (int k = 0; k < kRolls; ++k) details_roll_worker(root, k);
  }

  float v[kRootStates];
  for (int i = 0; i < kRootStates; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < kRolls; ++k) sum += blocks[k][i];
    v[i] = money ? sum * (-1.0f / 36.0f) : 1.0f - sum / 36.0f;
  }
  return search_detail::decide_from_values(cube, v[0], v[2]);
}

}  // namespace tavrin

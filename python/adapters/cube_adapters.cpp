/*
 * Wraps the engine's cube and match-equity functions for the Python bindings and adds a one-ply
 * cube decision on a board. Each wrapper that takes a match state runs check_match_args first, so
 * a bad away score or cube value is a ValueError before the engine sees it. The board-level entry
 * points all go through cube_decision_with: it checks the board and the cube arguments, builds the
 * strategy from weight files under a NetworkCacheScope, wraps it in a BearoffStrategy when a
 * loaded database is given, and passes it to one_ply_cube_decision, which evaluates, decides and
 * fills the result dict through put_decision.
 */
#include "python/adapters/cube_adapters.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/eval/network_cache.h"
#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "python/adapters/strategy_factory.h"

namespace tavrin::adapters {

namespace {

// The cube state that cl2cf and cube_decision_1ply describe: no override of
// the cube life, no beaver, no cube limit.
CubeInfo cube_state(int cube_value, CubeOwner owner, int away1, int away2, bool is_crawford, bool jacoby) {
  // CubeArgs::cube_info starts from this same state and then replaces cube_x_override, beaver and
  // max_cube_value with the caller's values, so the fixed fields here only reach the engine
  // through cl2cf and cube_decision_1ply.
  CubeInfo c;
  c.cube_value = cube_value;
  c.owner = owner;
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = is_crawford;
  c.cube_x_override = -1.0f;
  c.jacoby = jacoby;
  c.beaver = false;
  c.max_cube_value = 0;
  return c;
}

}  // namespace

void check_match_args(int away1, int away2, int cube_value) {
  // Money play means both away scores are 0, and then only the upper bound applies, so a money
  // cube of 0 or -4 passes. Any other pair is a match: away1=0, away2=3 with cube 0 fails the
  // range check below, and away1=-1, away2=0 fails the sign check.
  if (away1 == 0 && away2 == 0) {
    if (cube_value > kMaxDoublableCube) {
      throw std::invalid_argument("cube_value must be at most " + std::to_string(kMaxDoublableCube) + ", got " +
                                  std::to_string(cube_value));
    }
    return;
  }
  if (away1 < 0 || away2 < 0) {
    throw std::invalid_argument("away scores must not be negative, got away1=" + std::to_string(away1) +
                                ", away2=" + std::to_string(away2));
  }
  if (cube_value < 1 || cube_value > kMaxDoublableCube) {
    throw std::invalid_argument("cube_value must be between 1 and " + std::to_string(kMaxDoublableCube) +
                                " in match play, got " + std::to_string(cube_value));
  }
}

// Adds the five probabilities in a fixed order, 2*p[0] - 1 + p[1] - p[3] + p[2] - p[4]. Float
// addition is not associative, so reordering these steps can change the last bits. Example: p =
// {0.6, 0.2, 0.05, 0.1, 0.02} gives 0.2, 0.4, 0.3, 0.35 and finally 0.33.
float py_cubeless_equity(const Probs& p) {
  float e = p[0] + p[0];
  e = e + -1.0f;
  e = e + p[1];
  e = e - p[3];
  e = e + p[2];
  e = e - p[4];
  return e;
}

// No check_match_args call here, so the away scores reach get_met exactly as given.
float py_get_met(int away1, int away2, bool is_crawford) { return get_met(away1, away2, is_crawford); }

bool py_can_double_match(int away1, int away2, int cube_value, CubeOwner owner, bool is_crawford) {
  check_match_args(away1, away2, cube_value);
  return can_double_match(away1, away2, cube_value, owner, is_crawford);
}

float py_cubeless_mwc(const Probs& probs, int away1, int away2, int cube_value, bool is_crawford) {
  check_match_args(away1, away2, cube_value);
  return cubeless_mwc(probs, away1, away2, cube_value, is_crawford);
}

float py_eq2mwc(float equity, int away1, int away2, int cube_value, bool is_crawford) {
  check_match_args(away1, away2, cube_value);
  return eq2mwc(equity, away1, away2, cube_value, is_crawford);
}

float py_mwc2eq(float mwc, int away1, int away2, int cube_value, bool is_crawford) {
  check_match_args(away1, away2, cube_value);
  return mwc2eq(mwc, away1, away2, cube_value, is_crawford);
}

// The money form takes no cube value or away scores, so there is nothing for check_match_args to
// test.
float py_cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x, bool jacoby_active) {
  return cl2cf_money(probs, owner, cube_x, jacoby_active);
}

float py_cl2cf(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1, int away2,
               bool is_crawford, bool jacoby) {
  check_match_args(away1, away2, cube_value);
  return cl2cf(probs, cube_state(cube_value, owner, away1, away2, is_crawford, jacoby), cube_x);
}

std::pair<float, float> py_match_live_cash_points(int away1, int away2, int cube_value, bool is_crawford, float rG0,
                                                  float rBG0, float rG1, float rBG1) {
  check_match_args(away1, away2, cube_value);
  // get_match_points writes both cash points through its last two reference arguments; the pair is
  // returned as (player, opponent).
  float player_cp = 0.0f, opp_cp = 0.0f;
  get_match_points(away1, away2, cube_value, is_crawford, rG0, rBG0, rG1, rBG1, player_cp, opp_cp);
  return {player_cp, opp_cp};
}

float py_cube_efficiency(const std::vector<float>& probs, bool is_race, int player_pips, int opponent_pips) {
  Probs p{};
  // The list may have any length. At most p.size() entries are copied and the rest of the
  // value-initialised Probs stays 0, so a three-element list leaves p[3] and p[4] at 0, while
  // extra entries are ignored.
  std::copy_n(probs.begin(), std::min<size_t>(probs.size(), p.size()), p.begin());
  return cube_efficiency(p, is_race, player_pips, opponent_pips);
}

CubeDecision py_cube_decision_1ply(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1,
                                   int away2, bool is_crawford, bool jacoby) {
  check_match_args(away1, away2, cube_value);
  return cube_decision_1ply(probs, cube_state(cube_value, owner, away1, away2, is_crawford, jacoby), cube_x);
}

CubeInfo py_CubeInfo_init_default() { return CubeInfo(); }

CubeInfo py_CubeInfo_init(int32_t cube_value, CubeOwner owner) { return CubeInfo(cube_value, owner); }

CubeInfo CubeArgs::cube_info() const {
  // The match fields and jacoby come from cube_state; the three assignments below then overwrite
  // the fixed override, beaver and limit with the caller's own values.
  CubeInfo c = cube_state(cube_value, owner, away1, away2, is_crawford, jacoby);
  c.cube_x_override = cube_x_override;
  c.beaver = beaver;
  c.max_cube_value = max_cube_value;
  return c;
}

void put_decision(py::dict& out, const CubeDecision& d) {
  out["equity_nd"] = d.equity_nd;
  out["equity_dt"] = d.equity_dt;
  out["equity_dp"] = d.equity_dp;
  out["should_double"] = d.should_double;
  out["should_take"] = d.should_take;
  out["optimal_equity"] = d.optimal_equity;
  out["is_beaver"] = d.is_beaver;
}

namespace {

py::dict one_ply_cube_decision(const Board& board, const Strategy& s, const CubeArgs& cube) {
  // Pre-roll probabilities: the mirrored position as the opponent's post-move
  // position, seen back from the player's side.
  const bool race = is_race(board);
  // race is taken from the board as given and then used for evaluating the flipped board;
  // invert_probs turns the result back to the player's side.
  const Probs p = invert_probs(s.evaluate_probs(flip(board), race));
  const auto [player_pips, opponent_pips] = pip_counts(board);
  // A negative override, such as the -1 of the default state, means none, and the cube life is
  // then estimated from the probabilities and both pip counts. Zero or more is used as is, so 0.0
  // goes straight to cube_decision_1ply without calling cube_efficiency.
  const float x = cube.cube_x_override >= 0.0f ? cube.cube_x_override
                                               : cube_efficiency(p, race, player_pips, opponent_pips);
  // Unlike py_cube_decision_1ply, the decision here sees the caller's beaver and max_cube_value
  // through cube_info.
  const CubeDecision d = cube_decision_1ply(p, cube.cube_info(), x);

  py::list probs;
  // Each single-precision probability becomes a Python float holding that value widened to double.
  for (float v : p) probs.append(py::float_(v));
  py::dict out;
  out["probs"] = probs;
  out["cubeless_equity"] = py_cubeless_equity(p);
  out["cube_x"] = x;
  put_decision(out, d);
  out["is_race"] = race;
  return out;
}

// The board, then the cube arguments, are checked before make_strategy reads
// any weight file; a loaded database then answers the bear-off positions.
template <class MakeStrategy>
py::dict cube_decision_with(const BoardArg& checkers, const CubeArgs& cube, const BearoffDB* bearoff_db,
                            const MakeStrategy& make_strategy) {
  const Board board = to_board(checkers);
  check_match_args(cube.away1, cube.away2, cube.cube_value);
  // Declared before s, so locals are destroyed in reverse order and the strategy is released while
  // the scope is still alive.
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  std::shared_ptr<Strategy> s = make_strategy();
  // When there is no database, or it is not loaded, the networks answer every position.
  if (bearoff_db != nullptr && bearoff_db->is_loaded()) s = std::make_shared<BearoffStrategy>(s, bearoff_db);
  return one_ply_cube_decision(board, *s, cube);
}

}  // namespace

py::dict py_evaluate_cube_decision(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                   const std::string& purerace_weights, const std::string& racing_weights,
                                   const std::string& attacking_weights, const std::string& priming_weights,
                                   const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring, int away1,
                                   int away2, bool is_crawford, float cube_x_override, bool jacoby, bool beaver,
                                   int max_cube_value, const BearoffDB* bearoff_db) {
  // CubeArgs is aggregate-initialised, so these arguments must stay in the field order of the
  // struct.
  const CubeArgs cube{cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value};
  // The lambda captures the path arguments by reference. It runs inside cube_decision_with before
  // this call returns, so they are still alive, and checked_path rejects a NUL only after the
  // board and cube checks have passed.
  return cube_decision_with(checkers, cube, bearoff_db, [&] {
    return std::make_shared<GamePlanStrategy>(checked_path(purerace_weights), checked_path(racing_weights),
                                              checked_path(attacking_weights), checked_path(priming_weights),
                                              checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing,
                                              n_hidden_attacking, n_hidden_priming, n_hidden_anchoring);
  });
}

py::dict py_evaluate_cube_decision_pair(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                        const std::vector<std::string>& weight_paths,
                                        const std::vector<int>& hidden_sizes, int away1, int away2, bool is_crawford,
                                        float cube_x_override, bool jacoby, bool beaver, int max_cube_value,
                                        const BearoffDB* bearoff_db) {
  const CubeArgs cube{cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value};
  return cube_decision_with(checkers, cube, bearoff_db,
                            [&] {
                              // checked_paths tests every path for a NUL character before any of
                              // them reaches GamePlanPairStrategy.
                              return std::make_shared<GamePlanPairStrategy>(checked_paths(weight_paths), hidden_sizes);
                            });
}

py::dict py_evaluate_cube_decision_unified(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                           const std::string& strategy_type,
                                           const std::vector<std::string>& weight_paths,
                                           const std::vector<int>& hidden_sizes, int away1, int away2,
                                           bool is_crawford, float cube_x_override, bool jacoby, bool beaver,
                                           int max_cube_value, const BearoffDB* bearoff_db) {
  const CubeArgs cube{cube_value, owner, away1, away2, is_crawford, cube_x_override, jacoby, beaver, max_cube_value};
  // create_base_strategy chooses the strategy from strategy_type, and its paths are passed on
  // without a checked_paths call here.
  return cube_decision_with(checkers, cube, bearoff_db,
                            [&] { return create_base_strategy(strategy_type, weight_paths, hidden_sizes); });
}

}  // namespace tavrin::adapters

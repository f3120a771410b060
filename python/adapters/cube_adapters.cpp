#include "python/adapters/cube_adapters.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"

namespace tavrin::adapters {

namespace {

constexpr int kMaxMatchCube = std::numeric_limits<int32_t>::max() / 2;

// The cube state that cl2cf and cube_decision_1ply describe: no override of
// the cube life, no beaver, no cube limit.
CubeInfo cube_state(int cube_value, CubeOwner owner, int away1, int away2, bool is_crawford, bool jacoby) {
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
  if (away1 == 0 && away2 == 0) return;
  if (away1 < 0 || away2 < 0) {
    throw std::invalid_argument("away scores must not be negative, got away1=" + std::to_string(away1) +
                                ", away2=" + std::to_string(away2));
  }
  if (cube_value < 1 || cube_value > kMaxMatchCube) {
    throw std::invalid_argument("cube_value must be between 1 and " + std::to_string(kMaxMatchCube) +
                                " in match play, got " + std::to_string(cube_value));
  }
}

float py_cubeless_equity(const Probs& p) {
  float e = p[0] + p[0];
  e = e + -1.0f;
  e = e + p[1];
  e = e - p[3];
  e = e + p[2];
  e = e - p[4];
  return e;
}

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
  float player_cp = 0.0f, opp_cp = 0.0f;
  get_match_points(away1, away2, cube_value, is_crawford, rG0, rBG0, rG1, rBG1, player_cp, opp_cp);
  return {player_cp, opp_cp};
}

float py_cube_efficiency(const std::vector<float>& probs, bool is_race, int player_pips, int opponent_pips) {
  Probs p{};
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

}  // namespace tavrin::adapters

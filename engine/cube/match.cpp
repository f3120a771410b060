#include "engine/cube/match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/cube/met.h"
#include "engine/cube/score_math.h"

namespace tavrin {

namespace {

constexpr int kMaxLevels = 16;

// One side's view of the score for the level walk: its own away score and
// the other side's, its gammon ratios and the other side's.
struct Side {
  int64_t own, other;
  float s, rg, rbg;        // own single, gammon and backgammon shares of wins
  float s_o, rg_o, rbg_o;  // the other side's
  bool crawford;

  float mwc(int64_t points, bool won) const { return met_after(own, other, points, won, crawford); }
};

// A division with the guard and clamp of the cash points: an (almost) zero
// or undefined denominator gives 0.5, other values are kept within 0..1.
float guarded_cash_point(float base, float num, float den) {
  if (!(std::fabs(den) >= 1e-10f)) return 0.5f;
  float v = base + num / den;
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  return v;
}

// Cash point of `side` at the top level it can still use: the opponent's
// redouble, if any, would be dead.
float dead_level_cash_point(const Side& side, int64_t l) {
  const int64_t d = (side.other > 2 * l && side.own <= 2 * l) ? 4 * l : 2 * l;
  const float wsum = side.s * side.mwc(d, true) + side.rg * side.mwc(2 * d, true) + side.rbg * side.mwc(3 * d, true);
  const float lsum =
      side.s_o * side.mwc(d, false) + side.rg_o * side.mwc(2 * d, false) + side.rbg_o * side.mwc(3 * d, false);
  const float cash = side.mwc(l, true);
  return guarded_cash_point(0.0f, lsum - cash, lsum - wsum);
}

// Cash point of `side` at a live level, from the other side's cash point one
// level up.
float live_level_cash_point(const Side& side, int64_t l, float other_cp_above) {
  const float wsum =
      side.s * side.mwc(2 * l, true) + side.rg * side.mwc(4 * l, true) + side.rbg * side.mwc(6 * l, true);
  const float lose = side.mwc(2 * l, false);
  const float cash = side.mwc(l, true);
  return guarded_cash_point(1.0f, (wsum - cash) * other_cp_above, lose - wsum);
}

// value + num / den, or fallback when den is 1e-10 or less.
float segment(float value, float num, float den, float fallback) {
  if (den <= 1e-10f) return fallback;
  return value + num / den;
}

}  // namespace

void get_match_points(int away1, int away2, int cube_value, bool is_crawford, float rG0, float rBG0,
                      float rG1, float rBG1, float& player_cp, float& opp_cp) {
  const float s0 = 1.0f - (rG0 + rBG0);
  const float s1 = 1.0f - (rG1 + rBG1);
  const Side player{away1, away2, s0, rG0, rBG0, s1, rG1, rBG1, is_crawford};
  const Side opponent{away2, away1, s1, rG1, rBG1, s0, rG0, rBG0, is_crawford};

  // Levels cube_value * 2^k up to the first whose double reaches the smaller
  // away score; capped at kMaxLevels, whose top level then counts as dead.
  const int64_t m = std::min(away1, away2);
  std::array<int64_t, kMaxLevels> level{};
  int top = 0;
  level[0] = cube_value;
  while (top + 1 < kMaxLevels && 2 * level[top] < m) {
    level[top + 1] = 2 * level[top];
    ++top;
  }

  std::array<float, kMaxLevels> cpP{}, cpO{};
  for (int k = top; k >= 0; --k) {
    const int64_t l = level[k];
    if (k == top) {
      cpP[k] = dead_level_cash_point(player, l);
      cpO[k] = dead_level_cash_point(opponent, l);
    } else {
      cpP[k] = live_level_cash_point(player, l, cpO[k + 1]);
      cpO[k] = live_level_cash_point(opponent, l, cpP[k + 1]);
    }
  }
  player_cp = cpP[0];
  opp_cp = cpO[0];
}

float cl2cf_match(const Probs& probs, const CubeInfo& cube, float cube_x) {
  const int a1 = cube.away1, a2 = cube.away2, c = cube.cube_value;
  if (is_dead_cube(cube)) return cubeless_mwc(probs, a1, a2, c, cube.is_crawford);
  if (cube.is_crawford) return cubeless_mwc(probs, a1, a2, c, true);
  switch (cube.owner) {
    case PLAYER:
      if (a1 <= c) return cubeless_mwc(probs, a1, a2, c, false);
      break;
    case OPPONENT:
      if (a2 <= c) return cubeless_mwc(probs, a1, a2, c, false);
      break;
    case CENTERED:
      if (a1 <= c && a2 <= c) return cubeless_mwc(probs, a1, a2, c, false);
      break;
    default:
      return cubeless_mwc(probs, a1, a2, c, false);
  }

  const float p0 = probs[0];
  float rG0 = 0.0f, rBG0 = 0.0f, rG1 = 0.0f, rBG1 = 0.0f;
  if (p0 > 1e-7f) {
    rG0 = (probs[1] - probs[2]) / p0;
    rBG0 = probs[2] / p0;
  }
  if (p0 < 0.9999999f) {
    rG1 = (probs[3] - probs[4]) / (1.0f - p0);
    rBG1 = probs[4] / (1.0f - p0);
  }

  const float cl = cubeless_mwc(probs, a1, a2, c, false);
  const int64_t cw = c;
  auto MP = [&](int64_t k, bool won) { return met_after(a1, a2, k * cw, won, false); };
  const float W1 = MP(1, true), W2 = MP(2, true), W3 = MP(3, true);
  const float L1 = MP(1, false), L2 = MP(2, false), L3 = MP(3, false);
  float pcp, ocp;
  get_match_points(a1, a2, c, false, rG0, rBG0, rG1, rBG1, pcp, ocp);
  const float q = 1.0f - ocp;

  const float wsum = (1.0f - (rG0 + rBG0)) * W1 + rG0 * W2 + rBG0 * W3;
  const float lsum = (1.0f - (rG1 + rBG1)) * L1 + rG1 * L2 + rBG1 * L3;

  const float p = p0;
  float live;
  if (cube.owner == PLAYER) {
    live = p <= pcp ? segment(lsum, (W1 - lsum) * p, pcp, lsum)
                    : segment(W1, (wsum - W1) * (p - pcp), 1.0f - pcp, wsum);
  } else if (cube.owner == OPPONENT) {
    live = p <= q ? segment(lsum, (L1 - lsum) * p, q, lsum) : segment(L1, (wsum - L1) * (p - q), ocp, wsum);
  } else if (p <= q) {
    live = segment(lsum, (L1 - lsum) * p, q, lsum);
  } else if (p < pcp) {
    live = segment(L1, (W1 - L1) * (p - q), pcp - q, L1);
  } else {
    live = segment(W1, (wsum - W1) * (p - pcp), 1.0f - pcp, wsum);
  }
  return std::fma(cube_x, live - cl, cl);
}

float cl2cf(const Probs& probs, const CubeInfo& cube, float cube_x) {
  const bool money = is_money(cube);
  if (is_dead_cube(cube)) {
    if (money) return (2.0f * probs[0] - 1.0f) + probs[1] + probs[2] - (probs[3] + probs[4]);
    const float mwc = cubeless_mwc(probs, cube.away1, cube.away2, cube.cube_value, cube.is_crawford);
    return mwc2eq(mwc, cube.away1, cube.away2, cube.cube_value, cube.is_crawford);
  }
  if (money) return cl2cf_money(probs, cube.owner, cube_x, cube.owner == CENTERED && cube.jacoby);
  return mwc2eq(cl2cf_match(probs, cube, cube_x), cube.away1, cube.away2, cube.cube_value, cube.is_crawford);
}

}  // namespace tavrin

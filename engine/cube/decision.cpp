/*
 * Works out the one-ply cube decision of the player on roll, choosing money or match arithmetic
 * through is_money. Money states work in equity directly through cl2cf_money and money_live. Match
 * states value no double, double/take and double/pass in MWC through cl2cf_match and dp_mwc, then
 * map each one to equity for the current cube with mwc2eq. The board overload only picks the cube
 * life index and forwards to the index overload.
 */
#include "engine/cube/decision.h"

#include <algorithm>
#include <cstdint>

#include "engine/cube/match.h"
#include "engine/cube/met.h"

namespace tavrin {

namespace {

CubeDecision money_decision(const Probs& probs, const CubeInfo& cube, float cube_x) {
  // Cubeless money equity: twice the win chance minus 1, plus gammon and backgammon wins, minus
  // gammon and backgammon losses. For example, probs {0.6, 0.2, 0.05, 0.1, 0.01} give 0.2 + 0.25 -
  // 0.11 = 0.34.
  const float m = (2.0f * probs[0] - 1.0f) + (probs[1] + probs[2]) - (probs[3] + probs[4]);
  CubeDecision d;
  // In money play a pass always gives the player one unit of the current cube.
  d.equity_dp = 1.0f;
  // With a dead cube every action is worth the cubeless equity, and no double is flagged.
  if (is_dead_cube(cube)) {
    d.equity_nd = d.equity_dt = d.optimal_equity = m;
    d.should_take = true;
    return d;
  }
  d.equity_nd = cl2cf_money(probs, cube.owner, cube_x, cube.owner == CENTERED && cube.jacoby);

  // After the double the opponent owns the cube, so gammons count.
  float W, L;
  compute_WL(probs, W, L);
  const float live = money_live(W, L, probs[0], OPPONENT, false);
  // Interpolates between cubeless and live: cube_x 0 gives m, cube_x 1 gives the fully live value.
  // The factor 2 keeps the result in units of the current cube.
  const float e = m + cube_x * (live - m);
  d.equity_dt = 2.0f * e;
  // A negative take for the player lets a beaver double the stake again, which is why the factor
  // is 4.
  if (2.0f * e < 0.0f && cube.beaver) {
    d.equity_dt = 4.0f * e;
    d.is_beaver = true;
  }

  if (cube.owner == CENTERED || cube.owner == PLAYER) {
    // The opponent takes whenever the take costs him no more than the pass, which is worth +1 to
    // the player.
    d.should_take = d.equity_dt <= 1.0f;
    // The opponent picks the cheaper of take and pass. For example, DT 1.3 against ND 0.9 gives a
    // pass at 1.0, and doubling is right.
    const float best_double = std::min(d.equity_dt, 1.0f);
    d.should_double = best_double > d.equity_nd;
    d.optimal_equity = d.should_double ? best_double : d.equity_nd;
  } else {
    d.should_take = true;
    d.optimal_equity = d.equity_nd;
  }
  return d;
}

CubeDecision match_decision(const Probs& probs, const CubeInfo& cube, float cube_x) {
  const int a1 = cube.away1, a2 = cube.away2, c = cube.cube_value;
  const bool cr = cube.is_crawford;
  auto to_equity = [&](float mwc) { return mwc2eq(mwc, a1, a2, c, cr); };
  CubeDecision d;
  if (is_dead_cube(cube)) {
    // Even a dead cube reports the pass equity, from the MWC after winning the current cube.
    d.equity_nd = d.equity_dt = d.optimal_equity = to_equity(cubeless_mwc(probs, a1, a2, c, cr));
    d.equity_dp = to_equity(dp_mwc(a1, a2, c, cr));
    d.should_take = true;
    return d;
  }

  // The doubled state carries no cube limit. Its value saturates rather than
  // overflow for cubes beyond any real match.
  CubeInfo doubled;
  doubled.cube_value = doubled_cube_value(c);
  doubled.owner = OPPONENT;
  doubled.away1 = a1;
  doubled.away2 = a2;
  doubled.is_crawford = cr;

  const float DP = dp_mwc(a1, a2, c, cr);
  const float ND = cl2cf_match(probs, cube, cube_x);
  const float DT = cl2cf_match(probs, doubled, cube_x);
  d.equity_nd = to_equity(ND);
  d.equity_dt = to_equity(DT);
  d.equity_dp = to_equity(DP);

  // Without a doubling right only no double remains; the take flag is set but has no use.
  if (!can_double_match(a1, a2, c, cube.owner, cr)) {
    d.should_take = true;
    d.optimal_equity = d.equity_nd;
  } else if (!cr && a1 >= 2 && a2 == 1) {
    // The opponent is 1-away after the Crawford game: doubling costs nothing.
    d.should_double = true;
    // The take is right while taking leaves the player no more MWC than the pass would give him.
    d.should_take = DT <= DP;
    d.optimal_equity = std::min(d.equity_dp, d.equity_dt);
  } else {
    d.should_take = DT <= DP;
    // Doubling pays when the opponent's best answer, the smaller MWC, still beats not doubling.
    d.should_double = std::min(DP, DT) > ND;
    d.optimal_equity = d.should_double ? std::min(d.equity_dp, d.equity_dt) : d.equity_nd;
  }
  return d;
}

}  // namespace

CubeDecision cube_decision_1ply(const Probs& probs, const CubeInfo& cube, float cube_x) {
  return is_money(cube) ? money_decision(probs, cube, cube_x) : match_decision(probs, cube, cube_x);
}

CubeDecision cube_decision_1ply(const Probs& probs, const CubeInfo& cube, const Board& board, bool is_race) {
  float x = cube.cube_x_override;
  // The negated test also sends a NaN override to cube_efficiency.
  if (!(x >= 0.0f)) {
    x = cube_efficiency(probs, is_race, board);
  }
  return cube_decision_1ply(probs, cube, x);
}

}  // namespace tavrin

/*
 * Turns cubeless outcome probabilities into Janowski money equities. compute_WL turns the five
 * probabilities into average win and loss sizes W and L. cash_points turns those into a take point
 * and a cash point. money_live then picks the piece of the live-cube line that fits the cube
 * owner. cl2cf_money blends that live equity with the cubeless equity by the cube life index from
 * cube_efficiency.
 */
#include "engine/cube/cube.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// Janowski's take point (the opponent's cash point, in the player's winning
// chance) and the player's cash point.
struct CashPoints {
  float tp, cp;
};

CashPoints cash_points(float W, float L) {
  const float den = W + L + 0.5f;
  // With W = L = 1, den = 2.5, so tp = 0.2 and cp = 0.8.
  return {(L - 0.5f) / den, (L + 1.0f) / den};
}

float opponent_owned(float W, float L, float p, CashPoints c) {
  // Line from -1 at tp up to W at p = 1; below tp, from -L at p = 0 up to -1 at tp.
  if (p >= c.tp) return (W + 1.0f) * (p - c.tp) / (1.0f - c.tp) - 1.0f;
  return (L - 1.0f) * p / c.tp - L;
}

float player_owned(float W, float L, float p, CashPoints c) {
  // Line from 1 at cp up to W at p = 1; below cp, from -L at p = 0 up to 1 at cp.
  if (p >= c.cp) return (W - 1.0f) * (p - c.cp) / (1.0f - c.cp) + 1.0f;
  return (L + 1.0f) * p / c.cp - L;
}

}  // namespace

void compute_WL(const Probs& probs, float& W, float& L) {
  const float p0 = probs[0];
  // Near-zero chances skip the division and give a size of 1.
  W = p0 > 1e-7f ? 1.0f + (probs[1] + probs[2]) / p0 : 1.0f;
  const float lose = 1.0f - p0;
  L = lose > 1e-7f ? 1.0f + (probs[3] + probs[4]) / lose : 1.0f;
}

float money_live(float W, float L, float p, CubeOwner owner, bool jacoby_active) {
  const CashPoints c = cash_points(W, L);
  switch (owner) {
    case OPPONENT:
      return opponent_owned(W, L, p, c);
    case PLAYER:
      return player_owned(W, L, p, c);
    case CENTERED:
      // Between the points, equity runs from -1 to 1; outside them, Jacoby cashes at ±1 with no
      // gammons.
      if (c.tp <= p && p < c.cp) return 2.0f * (p - c.tp) / (c.cp - c.tp) - 1.0f;
      if (p >= c.cp) return jacoby_active ? 1.0f : player_owned(W, L, p, c);
      return jacoby_active ? -1.0f : opponent_owned(W, L, p, c);
  }
  return 0.0f;
}

float cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x) {
  return cl2cf_money(probs, owner, cube_x, false);
}

float cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x, bool jacoby_active) {
  float W, L;
  compute_WL(probs, W, L);
  const float live = money_live(W, L, probs[0], owner, jacoby_active);
  const float m = jacoby_active ? 2.0f * probs[0] - 1.0f
                                : (2.0f * probs[0] - 1.0f) + (probs[1] + probs[2]) - (probs[3] + probs[4]);
  return std::fma(cube_x, live - m, m);
}

float cube_efficiency(const Probs& /*probs*/, bool is_race, int player_pips, int opponent_pips) {
  if (!is_race) return 0.68f;
  // Summed wide so that no pip count can overflow the addition.
  const auto pips = static_cast<float>(static_cast<int64_t>(player_pips) + opponent_pips);
  // A pip sum of 160 gives 0.65; the clamp holds sums of 80 or fewer at 0.6 and 240 or more at
  // 0.7.
  const float v = std::fma(6.25e-4f, pips, 0.55f);
  return std::max(std::min(v, 0.7f), 0.6f);
}

float cube_efficiency(const Probs& probs, bool is_race, const Board& board) {
  if (!is_race) return cube_efficiency(probs, false, 0, 0);
  const auto [mine, theirs] = pip_counts(board);
  return cube_efficiency(probs, true, mine, theirs);
}

}  // namespace tavrin

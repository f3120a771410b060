/*
 * Reads the two match equity tables and builds match-winning-chance arithmetic on them. get_met
 * handles finished matches, reads scores above 25 as 25, and uses the post-Crawford table only
 * when a side is 1-away. Everything else goes through met_after, which takes the points off the
 * away score of the side that wins them. eq2mwc and mwc2eq are inverse linear maps fixed by the
 * MWC after winning and after losing the current cube.
 */
#include "engine/cube/met.h"

#include <algorithm>
#include <cstdint>

#include "engine/cube/score_math.h"

namespace tavrin {

float get_met(int away1, int away2, bool post_crawford) {
  // away1 is tested first, so a state where both scores are 0 or less gives 1.
  if (away1 <= 0) return 1.0f;
  if (away2 <= 0) return 0.0f;
  const int c1 = std::min(away1, 25);
  const int c2 = std::min(away2, 25);
  // Without a 1-away side the pre-Crawford table is read even when post_crawford is set.
  if (post_crawford && (away1 == 1 || away2 == 1)) {
    // The table holds the MWC of the side that still needs n, so a 1-away player gets the
    // complement.
    if (away1 == 1) return 1.0f - MET_POST_CRAWFORD[c2 - 1];
    return MET_POST_CRAWFORD[c1 - 1];
  }
  return MET_PRE[c1 - 1][c2 - 1];
}

float get_met_after(int away1, int away2, int points, bool won, bool is_crawford) {
  return met_after(away1, away2, points, won, is_crawford);
}

float cubeless_mwc(const Probs& p, int away1, int away2, int cube_value, bool is_crawford) {
  const int64_t c = cube_value;
  auto M = [&](bool won, int64_t k) { return met_after(away1, away2, k * c, won, is_crawford); };
  // Weights six outcomes. Wins split into p0-p1 singles, p1-p2 gammons and p2 backgammons. Losses
  // split into 1-p0-p3 singles, p3-p4 gammons and p4 backgammons.
  return (p[0] - p[1]) * M(true, 1) + (p[1] - p[2]) * M(true, 2) + p[2] * M(true, 3) +
         (1.0f - (p[0] + p[3])) * M(false, 1) + (p[3] - p[4]) * M(false, 2) + p[4] * M(false, 3);
}

float eq2mwc(float equity, int away1, int away2, int cube_value, bool is_crawford) {
  const float h = met_after(away1, away2, cube_value, true, is_crawford);
  const float l = met_after(away1, away2, cube_value, false, is_crawford);
  // Equity -1 maps to l and +1 maps to h. For example, with h 0.7 and l 0.3, equity 0 gives 0.5.
  return ((h - l) * equity + (h + l)) * 0.5f;
}

float mwc2eq(float mwc, int away1, int away2, int cube_value, bool is_crawford) {
  const float h = met_after(away1, away2, cube_value, true, is_crawford);
  const float l = met_after(away1, away2, cube_value, false, is_crawford);
  // A zero or negative spread gives 0 instead of a division.
  if (h - l >= 1e-10f) return (2.0f * mwc - (h + l)) / (h - l);
  return 0.0f;
}

bool can_double_match(int away1, int /*away2*/, int cube_value, CubeOwner owner, bool is_crawford) {
  return !is_crawford && away1 > cube_value && away1 != 1 && (owner == CENTERED || owner == PLAYER);
}

float dp_mwc(int away1, int away2, int cube_value, bool is_crawford) {
  return met_after(away1, away2, cube_value, true, is_crawford);
}

}  // namespace tavrin

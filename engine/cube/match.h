// Match-play cubeful equity: Janowski's cube-life interpolation carried over
// to match winning chances (MWC), and cl2cf, the one entry point that gives a
// cubeful equity for any cube state, money or match.
#pragma once

#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

// Live-cube cash points of both sides at the current cube level, found by
// walking the cube levels cube_value, 2 * cube_value, ... from the top down.
// rG0/rBG0 are the shares of the player's wins that are gammons (without
// backgammons) and backgammons, rG1/rBG1 the opponent's. player_cp is in the
// player's winning chance, opp_cp in the opponent's. At most 16 levels are
// walked; when the scores would need more (a smaller away score beyond 65536
// cubes) the 16th level is taken as the last one.
void get_match_points(int away1, int away2, int cube_value, bool is_crawford, float rG0, float rBG0,
                      float rG1, float rBG1, float& player_cp, float& opp_cp);

// The player's cubeful MWC for a match state.
float cl2cf_match(const Probs& probs, const CubeInfo& cube, float cube_x);

// Cubeful equity in units of the current cube for any cube state: money
// through cl2cf_money (Jacoby only for a centred cube), match through
// cl2cf_match and mwc2eq; a dead cube gives the cubeless equity.
float cl2cf(const Probs& probs, const CubeInfo& cube, float cube_x);

}  // namespace tavrin

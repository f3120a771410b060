// Match equity: the two constant match equity tables and the small functions
// that read them, value results by match winning chance (MWC) and convert
// between equity and MWC.
//
// away1 is what the player still needs, away2 what the opponent still needs.
// Scores above 25 are read as 25; scores of 0 or less mean that side has won
// the match. cube_value is the current cube, at least 1 (other values do not
// crash, but their answers mean nothing).
#pragma once

#include <array>

#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

// MET_PRE[away1 - 1][away2 - 1]: the player's MWC with no post-Crawford phase
// in force (row and column 1 are the values going into the Crawford game).
extern const std::array<std::array<float, 25>, 25> MET_PRE;
// MET_POST_CRAWFORD[n - 1]: MWC of the side needing n points against a side
// needing 1, after the Crawford game.
extern const std::array<float, 25> MET_POST_CRAWFORD;

// MWC of the score; post_crawford selects the post-Crawford table when a side
// is at 1-away.
float get_met(int away1, int away2, bool post_crawford);

// The player's MWC after he wins (won) or loses this game by points.
// is_crawford: this game is the Crawford game.
float get_met_after(int away1, int away2, int points, bool won, bool is_crawford);

// Cubeless MWC of the player, each result scoring 1, 2 or 3 times the cube.
float cubeless_mwc(const Probs& probs, int away1, int away2, int cube_value, bool is_crawford);

// Linear maps between equity (-1: the player loses cube_value points, +1: he
// wins them) and MWC. mwc2eq answers 0 when both ends have the same MWC.
float eq2mwc(float equity, int away1, int away2, int cube_value, bool is_crawford);
float mwc2eq(float mwc, int away1, int away2, int cube_value, bool is_crawford);

// Whether a double by the player still counts: not in the Crawford game, not
// when the opponent owns the cube, and only while the player needs more than
// the cube (so never at 1-away).
bool can_double_match(int away1, int away2, int cube_value, CubeOwner owner, bool is_crawford);

// The player's MWC after the opponent passes a double at this cube value.
float dp_mwc(int away1, int away2, int cube_value, bool is_crawford);

}  // namespace tavrin

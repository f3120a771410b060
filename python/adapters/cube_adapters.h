// Adapters of the cube-theory and match-equity functions and the CubeInfo
// constructors.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// A match state (any away score not 0) needs away scores of 0 or more and a
// cube value from 1 to 1073741823 (so that its double fits in 32 bits);
// anything else is a ValueError. Money play (both 0) is not tested.
void check_match_args(int away1, int away2, int cube_value);

float py_cubeless_equity(const Probs& probs);
float py_get_met(int away1, int away2, bool is_crawford);
bool py_can_double_match(int away1, int away2, int cube_value, CubeOwner owner, bool is_crawford);
float py_cubeless_mwc(const Probs& probs, int away1, int away2, int cube_value, bool is_crawford);
float py_eq2mwc(float equity, int away1, int away2, int cube_value, bool is_crawford);
float py_mwc2eq(float mwc, int away1, int away2, int cube_value, bool is_crawford);
float py_cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x, bool jacoby_active);
float py_cl2cf(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1, int away2,
               bool is_crawford, bool jacoby);
std::pair<float, float> py_match_live_cash_points(int away1, int away2, int cube_value, bool is_crawford, float rG0,
                                                  float rBG0, float rG1, float rBG1);
float py_cube_efficiency(const std::vector<float>& probs, bool is_race, int player_pips, int opponent_pips);
CubeDecision py_cube_decision_1ply(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1,
                                   int away2, bool is_crawford, bool jacoby);
CubeInfo py_CubeInfo_init_default();
CubeInfo py_CubeInfo_init(int32_t cube_value, CubeOwner owner);

}  // namespace tavrin::adapters

// The cube decision rules of the one-ply decision applied to searched values;
// shared by the N-ply cube decisions and their detailed variant. Internal to
// the search code.
#pragma once

#include "engine/cube/cube.h"

namespace tavrin::search_detail {

// The decision of state s from its searched no-double value a and its
// double/take value b (money: per unit of the state's cube and of the doubled
// cube; match: the player's match winning chances).
CubeDecision decide_from_values(const CubeInfo& s, float a, float b);

}  // namespace tavrin::search_detail

// Cube states shared by the cube tests.
#pragma once

#include "engine/cube/cube.h"

namespace tavrin::testing {

inline CubeInfo match_state(int away1, int away2, int cube, CubeOwner owner, bool crawford = false) {
  CubeInfo c(cube, owner);
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = crawford;
  return c;
}

}  // namespace tavrin::testing

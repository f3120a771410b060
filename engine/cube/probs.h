// Outcome probabilities of a position for one side.
#pragma once

#include <array>

namespace tavrin {

// win, gammon win, backgammon win, gammon loss, backgammon loss (gammons
// include backgammons), from the point of view of one side.
using Probs = std::array<float, 5>;

// The same outcomes seen from the other side.
inline Probs invert_probs(const Probs& p) { return {1.0f - p[0], p[3], p[4], p[1], p[2]}; }

}  // namespace tavrin

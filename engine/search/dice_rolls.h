// The 21 distinct rolls in the order every 21-roll loop of the engine walks
// them: the six doubles (weight 1), then the fifteen other rolls (weight 2).
// Weighted sums over them are divided by 36.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

struct DiceRoll {
  int32_t die1;
  int32_t die2;
  int32_t weight;
};

inline constexpr std::array<DiceRoll, 21> ALL_ROLLS = {{
    {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {1, 2, 2},
    {1, 3, 2}, {1, 4, 2}, {1, 5, 2}, {1, 6, 2}, {2, 3, 2}, {2, 4, 2}, {2, 5, 2},
    {2, 6, 2}, {3, 4, 2}, {3, 5, 2}, {3, 6, 2}, {4, 5, 2}, {4, 6, 2}, {5, 6, 2},
}};

}  // namespace tavrin

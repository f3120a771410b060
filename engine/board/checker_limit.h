// The one limit on the counts of a Board. Boards are otherwise taken as they
// come (a count above 15 or a negative bar simply enters the sums), but every
// count, pip count, weighted feature, hash and cache key the engine forms over
// a board must stay inside 32 bits. The widest such sum weighs a checker at
// most 684 (mobility: 19 points from the bar times 36 rolls), so with each
// side bounded below, even that sum over both sides stays under 2^31
// (2 x 684 x 2^20 < 1.44e9). A play never raises a side's count (moves keep
// it, hits move a checker to the bar, bearing off lowers it), so a board that
// passes keeps every position searched or played from it inside the limit.
// The engine assumes boards within it; every board from Python and every
// board handed to the move generators is checked.
#pragma once

#include <cstdint>

#include "engine/board/board.h"

namespace tavrin {

// Checkers one side may have on the board: its counts on the points plus the
// size of its bar entry (a negative bar counts by its size too).
inline constexpr int32_t MAX_SIDE_CHECKERS = int32_t{1} << 20;

// Throws std::invalid_argument naming the side and its count when either side
// has more than MAX_SIDE_CHECKERS.
void check_checker_counts(const Board& b);

}  // namespace tavrin

/*
 * Sums each side's checkers over the 24 points plus the size of its bar entry, and throws when
 * either total exceeds MAX_SIDE_CHECKERS, the player on move checked first.
 */
#include "engine/board/checker_limit.h"

#include <stdexcept>
#include <string>

namespace tavrin {

namespace {

// Widened before negating, so INT32_MIN gives 2^31 instead of overflowing.
int64_t size_of(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

[[noreturn]] void refuse(const char* side, int64_t count) {
  throw std::invalid_argument(std::string(side) + " has " + std::to_string(count) +
                              " checkers on the points and bar, more than the " +
                              std::to_string(MAX_SIDE_CHECKERS) + " a side may have");
}

}  // namespace

void check_checker_counts(const Board& b) {
  // 26 entries of at most 2^31 each: the sums fit 64 bits whatever the board.
  int64_t mine = size_of(b[kPlayerBar]);
  int64_t theirs = size_of(b[kOppBar]);
  // A positive point counts for the player, a negative one by its size for the opponent.
  for (int i = 1; i <= 24; ++i) {
    const int64_t v = b[i];
    mine += v > 0 ? v : 0;
    theirs += v < 0 ? -v : 0;
  }
  // When both sides exceed the limit, only the player on move is reported.
  if (mine > MAX_SIDE_CHECKERS) refuse("the player on move", mine);
  if (theirs > MAX_SIDE_CHECKERS) refuse("the opponent", theirs);
}

}  // namespace tavrin

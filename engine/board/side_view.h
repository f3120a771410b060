// Internal to the position analysis: checker counting helpers, and the
// per-side arrays that several features read, built once per Board so that
// the 244-input encoding can share them between its features. Not part of the
// engine's interface.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/board/board.h"

namespace tavrin::detail {

// Counts are kept within int range: an entry of INT32_MIN has no positive
// negation, and every reader only compares these counts.
// Features sum in 64 bits and clamp the result to the int range, so that
// boards with absurd counts (never validated) cannot overflow and keep the
// sign of the sum.
inline int32_t clamp32(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

inline int32_t player_count(int32_t v) { return v > 0 ? v : 0; }
inline int32_t opponent_count(int32_t v) {
  return v >= 0 ? 0 : (v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v);
}

// Checkers of the player / the opponent on points from..to, in 64 bits.
inline int64_t player_checkers(const Board& b, int from, int to) {
  int64_t n = 0;
  for (int p = from; p <= to; ++p) n += b[p] > 0 ? b[p] : 0;
  return n;
}
inline int64_t opponent_checkers(const Board& b, int from, int to) {
  int64_t n = 0;
  for (int p = from; p <= to; ++p) n -= b[p] < 0 ? static_cast<int64_t>(b[p]) : 0;
  return n;
}

struct SideView {
  const Board& b;
  // me[k]: the player's count on point k + 1 (k < 24); me[24] = entry 25.
  int32_t me[25];
  // op[k]: the opponent's count on Board point 24 - k, its own point k + 1
  // (k < 24); op[24] = entry 0, its bar.
  int32_t op[25];
  // Highest point 1..24 holding an opponent checker, 0 when there is none.
  int hop;

  explicit SideView(const Board& board) : b(board), hop(0) {
    for (int k = 0; k < 24; ++k) {
      me[k] = player_count(b[k + 1]);
      op[k] = opponent_count(b[24 - k]);
      if (b[k + 1] < 0) hop = k + 1;
    }
    me[24] = b[25];
    op[24] = b[0];
  }
};

// Feature kernels over a SideView; each equals the public function of the
// same name in features.h or shots.h.
int break_contact(const SideView& v);
int free_pip(const SideView& v);
int timing(const SideView& v);
float acontainment(const SideView& v);
int mobility(const SideView& v);
int back_rescue_escapes(const SideView& v);
int compute_piploss(const SideView& v);

}  // namespace tavrin::detail

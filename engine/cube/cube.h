// The cube vocabulary of the engine and the money-play half of the cube
// theory: Janowski's conversion of cubeless outcome probabilities into a
// cubeful equity, and the cube life index fed into it.
//
// Every function is pure single-precision arithmetic. Equities are normalised
// to a cube of 1. Probabilities are expected in 0..1 and consistent (gammons
// within wins, backgammons within gammons); other values do not crash but give
// meaningless results, and a NaN probability gives NaN.
#pragma once

#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/probs.h"

namespace tavrin {

// Who owns the cube, seen from the side the cube state belongs to.
enum CubeOwner : int32_t {
  CENTERED = 0,
  PLAYER = 1,
  OPPONENT = 2,
};

// The cube and match state of one side (the player); the other side is the
// opponent. Money play is away1 = away2 = 0, any other pair is a match.
struct CubeInfo {
  int32_t cube_value = 1;         // 1, 2, 4, ...; at least 1
  CubeOwner owner = CENTERED;
  int32_t away1 = 0;              // points the player still needs
  int32_t away2 = 0;              // points the opponent still needs
  bool is_crawford = false;       // this game is the Crawford game
  float cube_x_override = -1.0f;  // cube life index to use; negative: computed
  bool jacoby = false;            // money: gammons count only once the cube is turned
  bool beaver = false;            // money: beavers allowed
  int32_t max_cube_value = 0;     // cube limit; 0 or less: unlimited

  constexpr CubeInfo() = default;
  constexpr CubeInfo(int32_t cube_value_, CubeOwner owner_) : cube_value(cube_value_), owner(owner_) {}
};

// A money cube that can never be turned: cubeful operations asked through it
// answer plain cubeless values.
inline constexpr CubeInfo DEAD_CUBE = [] {
  CubeInfo c;
  c.max_cube_value = 1;
  return c;
}();

// Money play: both away scores 0.
constexpr bool is_money(const CubeInfo& c) { return c.away1 == 0 && c.away2 == 0; }

// The cube has reached its positive limit and can no longer be turned.
constexpr bool is_dead_cube(const CubeInfo& c) {
  return c.max_cube_value > 0 && c.cube_value >= c.max_cube_value;
}

// The largest cube value whose double still fits in 32 bits: the Python layer
// accepts no larger cube value, in money play as in a match, and the cube
// actions inside searches and rollout trials never double a larger cube.
inline constexpr int32_t kMaxDoublableCube = INT32_MAX / 2;  // 1073741823

constexpr bool double_fits(const CubeInfo& c) { return c.cube_value <= kMaxDoublableCube; }

// Twice a cube value, held at INT32_MAX where twice would not fit.
constexpr int32_t doubled_cube_value(int32_t cube_value) {
  const int64_t d = 2 * int64_t{cube_value};
  return static_cast<int32_t>(d > INT32_MAX ? int64_t{INT32_MAX} : d);
}

// The cube decision of the player on roll; equities in units of the cube
// value before the double.
struct CubeDecision {
  float equity_nd = 0.0f;       // no double
  float equity_dt = 0.0f;       // double, take
  float equity_dp = 0.0f;       // double, pass
  bool should_double = false;
  bool should_take = false;     // the opponent should take
  float optimal_equity = 0.0f;  // under correct cube action of both sides
  bool is_beaver = false;       // money: equity_dt is that of a beavered cube
};

// Average points won when the player wins (W) and lost when he loses (L).
void compute_WL(const Probs& probs, float& W, float& L);

// Janowski's fully live cube equity for winning chance p.
float money_live(float W, float L, float p, CubeOwner owner, bool jacoby_active);

// Cubeful money equity: cubeless m + cube_x * (live - m). jacoby_active drops
// gammons from m (callers set it only for a centred cube under the Jacoby rule).
float cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x);
float cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x, bool jacoby_active);

// Cube life index x: 0.68 in contact; in a race it grows with the pip sum
// from 0.6 (80 pips or fewer) to 0.7 (240 or more). probs is not read.
float cube_efficiency(const Probs& probs, bool is_race, int player_pips, int opponent_pips);
// The same for board (is_race its race test): its pips are counted only for a
// race, the one case that reads them.
float cube_efficiency(const Probs& probs, bool is_race, const Board& board);

}  // namespace tavrin

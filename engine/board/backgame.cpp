#include "engine/board/backgame.h"

#include <cstdint>

#include "engine/board/side_view.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

namespace {

using detail::opponent_checkers;
using detail::player_checkers;

bool player_trails(const Board& b) {
  const auto [mine, theirs] = pip_counts(b);
  return mine > theirs;
}

// The player's anchors on the opponent's home board (points 19..24).
int back_anchors(const Board& b) {
  int n = 0;
  for (int p = 19; p <= 24; ++p) n += b[p] >= 2;
  return n;
}

// Category of a back game held by the player (plans anchoring against racing).
int player_backgame_category(const Board& b) {
  if (!player_trails(b)) return -1;
  const int g = back_anchors(b);
  if (g <= 1) return -1;
  const int deep = (b[22] >= 2) + (b[23] >= 2) + (b[24] >= 2);
  if (deep >= 2) return 0;
  // 25 minus the deepest anchor's point.
  int depth = b[24] >= 2 ? 1 : (b[23] >= 2 ? 2 : 7);
  for (int p = 22; p >= 19; --p) {
    if (b[p] >= 2 && depth > 25 - p - 1) depth = 25 - p;
  }
  return g == 2 && depth > 2 ? 2 : 1;
}

bool containment_one_side(const Board& b) {
  if (b[0] + opponent_checkers(b, 1, 24) > 12) return false;
  int m = -1;
  if (b[25] > 0) {
    m = 25;
  } else {
    for (int p = 24; p >= 1 && m < 0; --p) {
      if (b[p] > 0) m = p;
    }
  }
  if (m < 0) return false;
  const int64_t n = opponent_checkers(b, 1, m - 1 < 18 ? m - 1 : 18) + b[0];
  return n >= 1 && n <= 3;
}

bool snake_one_side(const Board& b) {
  int run = 0;
  int longest = 0;
  for (int p = 13; p <= 24; ++p) {
    run = b[p] >= 2 ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest >= 4 && b[0] + opponent_checkers(b, 1, 6) >= 1 && opponent_checkers(b, 19, 24) >= 10;
}

// The player holds a massive back game: three or more anchors on 19..24, or
// two with more than six checkers back, while trailing.
bool player_massive(const Board& b) {
  const int g = back_anchors(b);
  if (g < 2) return false;
  if (g == 2 && player_checkers(b, 19, 24) + b[25] <= 6) return false;
  return player_trails(b);
}

// Phase when the player holds the back game; the opponent defends.
int player_backgame_phase(const Board& b) {
  const int64_t back = b[0] + opponent_checkers(b, 1, 6);
  const int64_t home = opponent_checkers(b, 19, 24);
  const int64_t in_play = b[0] + opponent_checkers(b, 1, 24);
  if (back > 0) return in_play < 13 ? 3 : 2;
  return in_play < 15 || home > 9 ? 1 : 0;
}

bool player_holds_backgame(const Board& b) { return back_anchors(b) >= 2 && player_trails(b); }

}  // namespace

int backgame_category(const Board& b) {
  const GamePlan player = classify_game_plan(b);
  if (player == GamePlan::PURERACE) return -1;
  GamePlan opponent = classify_game_plan(flip(b));
  if (opponent == GamePlan::PURERACE) opponent = GamePlan::RACING;
  return backgame_category_with_plans(b, player, opponent);
}

int backgame_category_with_plans(const Board& b, GamePlan player, GamePlan opponent) {
  if (player == GamePlan::ANCHORING && opponent == GamePlan::RACING) return player_backgame_category(b);
  // The opponent's back game is the player's seen from the other side.
  if (player == GamePlan::RACING && opponent == GamePlan::ANCHORING) return player_backgame_category(flip(b));
  return -1;
}

bool containment_category(const Board& b) { return containment_one_side(b) || containment_one_side(flip(b)); }

bool snake_category(const Board& b) { return snake_one_side(b) || snake_one_side(flip(b)); }

bool massive_category(const Board& b) {
  const Board f = flip(b);
  if (containment_one_side(b) || snake_one_side(b) || containment_one_side(f) || snake_one_side(f)) return false;
  return player_massive(b) || player_massive(f);
}

int backgame_phase(const Board& b) {
  if (player_holds_backgame(b)) return player_backgame_phase(b);
  const Board f = flip(b);
  if (player_holds_backgame(f)) return player_backgame_phase(f);
  return -1;
}

TAVRIN_ISA_END
}  // namespace tavrin

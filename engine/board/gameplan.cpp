#include "engine/board/gameplan.h"

#include <bit>
#include <cstdint>

#include "engine/board/side_view.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

namespace {

using detail::opponent_checkers;
using detail::player_checkers;

constexpr std::array<const char*, GAME_PLAN_COUNT> PLAN_NAMES = {"purerace", "racing", "attacking", "priming",
                                                                 "anchoring"};

constexpr std::array<const char*, GAME_PLAN_PAIR_COUNT> PAIR_NAMES = {
    "purerace",  "race_race", "race_att",  "race_prim", "race_anch", "att_race",
    "att_att",   "att_prim",  "att_anch",  "prim_race", "prim_att",  "prim_prim",
    "prim_anch", "anch_race", "anch_att",  "anch_prim", "anch_anch",
};

using detail::bits;
using detail::highest;
using detail::PointMasks;

// Everything the rules read besides single points.
struct PlanInputs {
  PointMasks m;
  int64_t pips;      // P
  int64_t opp_pips;  // O
  int64_t own_back;  // entry 25 + the player's checkers on 19..24
  int64_t opp_back;  // entry 0 + the opponent's checkers on 1..6
  bool close_race;
  bool near_blot;    // an opponent checker on the bar or a blot on 1..12
};

PlanInputs plan_inputs(const Board& b, const PointMasks& m) {
  PlanInputs in{};
  in.m = m;
  const auto [p, o] = pip_counts(b);
  in.pips = p;
  in.opp_pips = o;
  in.own_back = b[25] + player_checkers(b, 19, 24);
  in.opp_back = b[0] + opponent_checkers(b, 1, 6);
  const int64_t sum = in.pips + in.opp_pips;
  in.close_race = sum <= 0 || 2.0 * static_cast<double>(in.pips - in.opp_pips) / static_cast<double>(sum) <= 0.1;
  in.near_blot = b[0] > 0 || (m.opp_blot & bits(1, 12)) != 0;
  return in;
}

// No opponent checker on the bar or in the player's home board.
GamePlan no_opponent_back(const Board& b, const PlanInputs& in) {
  if (in.pips < in.opp_pips) return GamePlan::RACING;
  if (in.own_back >= 2) return GamePlan::ANCHORING;
  const bool opp_forward = b[0] <= 0 && (in.m.opponent & bits(1, 13)) == 0;
  if (opp_forward && player_borne_off(b) < opponent_borne_off(b)) return GamePlan::ATTACKING;
  return GamePlan::RACING;
}

// The opponent has checkers back and the player does not lead the race.
GamePlan not_leading(const Board& b, const PlanInputs& in) {
  const PointMasks& m = in.m;
  if (opponent_borne_off(b) < player_borne_off(b) && b[25] <= 0 && (m.player & bits(13, 24)) == 0) {
    return GamePlan::RACING;
  }
  // Any of points 4, 5, 6 without a checker of the player.
  if ((m.player & bits(4, 6)) != bits(4, 6)) {
    if (std::popcount(m.made & bits(1, 6)) < 4 && (m.made & bits(1, 3)) != 0) {
      const int64_t sum = in.pips + in.opp_pips;
      if (sum <= 0) return GamePlan::ATTACKING;
      if (2.0 * static_cast<double>(in.pips - in.opp_pips) / static_cast<double>(sum) > 0.1) {
        return in.own_back >= 2 ? GamePlan::ANCHORING : GamePlan::RACING;
      }
      return GamePlan::ATTACKING;
    }
    if ((m.opp_made & bits(4, 6)) != 0) {
      if (in.own_back >= 2) return GamePlan::ANCHORING;
      return in.near_blot && in.close_race ? GamePlan::ATTACKING : GamePlan::RACING;
    }
  }
  if (std::popcount(m.player & bits(4, 12)) >= 4) return GamePlan::PRIMING;
  if (std::popcount(m.player & bits(5, 8)) >= 3) return GamePlan::PRIMING;
  if (in.near_blot && in.close_race) return GamePlan::ATTACKING;
  return in.own_back >= 2 ? GamePlan::ANCHORING : GamePlan::PRIMING;
}

// The opponent has checkers back and the player leads the race.
GamePlan leading(const Board& b, const PlanInputs& in) {
  const PointMasks& m = in.m;
  if (b[25] <= 0 && (m.player & bits(13, 24)) == 0 && player_checkers(b, 7, 12) < 4) return GamePlan::RACING;
  if (player_checkers(b, 1, 12) < 8) return GamePlan::RACING;
  if (std::popcount(m.opp_made & bits(1, 6)) >= 2) return GamePlan::RACING;
  if (b[0] > 0) return GamePlan::ATTACKING;
  // The lowest opponent blot on 1..5: attacking with a checker of the player
  // behind it in his home board.
  if (const uint32_t low_blots = m.opp_blot & bits(1, 5); low_blots != 0) {
    const int w = std::countr_zero(low_blots);
    return (m.player & bits(w + 1, 6)) != 0 ? GamePlan::ATTACKING : GamePlan::RACING;
  }
  if (m.opp_blot & bits(6, 6)) return GamePlan::RACING;
  if (in.own_back >= 2) return GamePlan::ATTACKING;
  const int h = highest(m.opponent & bits(1, 5));
  if (h == 0) return GamePlan::RACING;
  // Three consecutive made points p, p + 1, p + 2 within h + 1 .. 11.
  const uint32_t runs = m.made & (m.made >> 1) & (m.made >> 2);
  return (runs & bits(h + 1, 9)) != 0 ? GamePlan::PRIMING : GamePlan::RACING;
}

// No contact left: nobody on the bar and every checker of the player below
// every opponent checker.
bool race(const Board& b, const PointMasks& m) {
  if (b[0] > 0 || b[25] > 0) return false;
  const int lowest_opponent = m.opponent == 0 ? 25 : std::countr_zero(m.opponent);
  return highest(m.player) <= lowest_opponent;
}

}  // namespace

const char* game_plan_name(GamePlan plan) {
  const auto i = static_cast<unsigned>(plan);
  return i < PLAN_NAMES.size() ? PLAN_NAMES[i] : "unknown";
}

GamePlan classify_game_plan(const Board& b) {
  const PointMasks m = detail::point_masks(b);
  if (race(b, m)) return GamePlan::PURERACE;
  const PlanInputs in = plan_inputs(b, m);
  // A negative bar entry (never on a real board) falls to the first branch.
  if (in.opp_back <= 0) return no_opponent_back(b, in);
  return in.pips >= in.opp_pips ? not_leading(b, in) : leading(b, in);
}

int game_plan_pair_index(GamePlan a, GamePlan b) { return 4 * static_cast<int>(a) + static_cast<int>(b) - 5; }

const char* game_plan_pair_name(int index) {
  const auto i = static_cast<unsigned>(index);
  return i < PAIR_NAMES.size() ? PAIR_NAMES[i] : "unknown";
}

const std::array<const char*, GAME_PLAN_PAIR_COUNT>& game_plan_pair_names() { return PAIR_NAMES; }

TAVRIN_ISA_END
}  // namespace tavrin

#include "engine/board/gameplan.h"

#include <cstdint>

#include "engine/board/side_view.h"

namespace tavrin {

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

bool any_player(const Board& b, int from, int to) {
  for (int p = from; p <= to; ++p) {
    if (b[p] > 0) return true;
  }
  return false;
}

int count_points(const Board& b, int from, int to, bool (*test)(int32_t)) {
  int n = 0;
  for (int p = from; p <= to; ++p) n += test(b[p]);
  return n;
}

bool player_made(int32_t v) { return v >= 2; }
bool opponent_made(int32_t v) { return v <= -2; }
bool opponent_blot(int32_t v) { return v == -1; }
bool player_holds(int32_t v) { return v > 0; }

// Everything the rules read besides single points.
struct PlanInputs {
  int64_t pips;      // P
  int64_t opp_pips;  // O
  int64_t own_back;  // entry 25 + the player's checkers on 19..24
  int64_t opp_back;  // entry 0 + the opponent's checkers on 1..6
  bool close_race;
  bool near_blot;    // an opponent checker on the bar or a blot on 1..12
};

PlanInputs plan_inputs(const Board& b) {
  PlanInputs in{};
  const auto [p, o] = pip_counts(b);
  in.pips = p;
  in.opp_pips = o;
  in.own_back = b[25] + player_checkers(b, 19, 24);
  in.opp_back = b[0] + opponent_checkers(b, 1, 6);
  const int64_t sum = in.pips + in.opp_pips;
  in.close_race = sum <= 0 || 2.0 * static_cast<double>(in.pips - in.opp_pips) / static_cast<double>(sum) <= 0.1;
  in.near_blot = b[0] > 0 || count_points(b, 1, 12, opponent_blot) > 0;
  return in;
}

// No opponent checker on the bar or in the player's home board.
GamePlan no_opponent_back(const Board& b, const PlanInputs& in) {
  if (in.pips < in.opp_pips) return GamePlan::RACING;
  if (in.own_back >= 2) return GamePlan::ANCHORING;
  const bool opp_forward = b[0] <= 0 && opponent_checkers(b, 1, 13) == 0;
  if (opp_forward && player_borne_off(b) < opponent_borne_off(b)) return GamePlan::ATTACKING;
  return GamePlan::RACING;
}

// The opponent has checkers back and the player does not lead the race.
GamePlan not_leading(const Board& b, const PlanInputs& in) {
  if (opponent_borne_off(b) < player_borne_off(b) && b[25] <= 0 && !any_player(b, 13, 24)) {
    return GamePlan::RACING;
  }
  if (b[4] <= 0 || b[5] <= 0 || b[6] <= 0) {
    if (count_points(b, 1, 6, player_made) < 4 && count_points(b, 1, 3, player_made) > 0) {
      const int64_t sum = in.pips + in.opp_pips;
      if (sum <= 0) return GamePlan::ATTACKING;
      if (2.0 * static_cast<double>(in.pips - in.opp_pips) / static_cast<double>(sum) > 0.1) {
        return in.own_back >= 2 ? GamePlan::ANCHORING : GamePlan::RACING;
      }
      return GamePlan::ATTACKING;
    }
    if (count_points(b, 4, 6, opponent_made) > 0) {
      if (in.own_back >= 2) return GamePlan::ANCHORING;
      return in.near_blot && in.close_race ? GamePlan::ATTACKING : GamePlan::RACING;
    }
  }
  if (count_points(b, 4, 12, player_holds) >= 4) return GamePlan::PRIMING;
  if (count_points(b, 5, 8, player_holds) >= 3) return GamePlan::PRIMING;
  if (in.near_blot && in.close_race) return GamePlan::ATTACKING;
  return in.own_back >= 2 ? GamePlan::ANCHORING : GamePlan::PRIMING;
}

// The opponent has checkers back and the player leads the race.
GamePlan leading(const Board& b, const PlanInputs& in) {
  if (b[25] <= 0 && !any_player(b, 13, 24) && player_checkers(b, 7, 12) < 4) return GamePlan::RACING;
  if (player_checkers(b, 1, 12) < 8) return GamePlan::RACING;
  if (count_points(b, 1, 6, opponent_made) >= 2) return GamePlan::RACING;
  if (b[0] > 0) return GamePlan::ATTACKING;
  for (int w = 1; w <= 5; ++w) {
    if (opponent_blot(b[w])) return any_player(b, w + 1, 6) ? GamePlan::ATTACKING : GamePlan::RACING;
  }
  if (opponent_blot(b[6])) return GamePlan::RACING;
  if (in.own_back >= 2) return GamePlan::ATTACKING;
  int h = 0;
  for (int p = 5; p >= 1 && h == 0; --p) {
    if (b[p] < 0) h = p;
  }
  if (h == 0) return GamePlan::RACING;
  int run = 0;
  for (int p = h + 1; p <= 11; ++p) {
    run = player_made(b[p]) ? run + 1 : 0;
    if (run >= 3) return GamePlan::PRIMING;
  }
  return GamePlan::RACING;
}

}  // namespace

const char* game_plan_name(GamePlan plan) {
  const auto i = static_cast<unsigned>(plan);
  return i < PLAN_NAMES.size() ? PLAN_NAMES[i] : "unknown";
}

GamePlan classify_game_plan(const Board& b) {
  if (is_race(b)) return GamePlan::PURERACE;
  const PlanInputs in = plan_inputs(b);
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

}  // namespace tavrin

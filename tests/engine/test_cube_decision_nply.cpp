/*
 * Tests the n-ply cube decision against simpler calls. It checks one ply against the one-ply
 * decision on the leaf probabilities, and the decision's optimal equity against the cubeful equity
 * at 2 and 3 plies. It also checks the dead-cube, opponent-owned, 1-away, Crawford and beaver
 * rules, and the batched call that takes many cube states and writes at most 32 results.
 */
#include <gtest/gtest.h>

#include "engine/cube/decision.h"
#include "engine/cube/match.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/leaf_probs.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using tavrin::testing::contact_position;
using tavrin::testing::short_race;
using tavrin::testing::small_five_networks;

namespace {

// Money state with a cube of 1; only the owner and the beaver flag vary.
CubeInfo money(CubeOwner owner, bool beaver = false) {
  CubeInfo c(1, owner);
  c.beaver = beaver;
  return c;
}

// Match state; it defaults to a centred cube of 1 outside Crawford, so `match(3, 5)` is player
// 3-away, opponent 5-away.
CubeInfo match(int away1, int away2, int cube_value = 1, CubeOwner owner = CENTERED, bool crawford = false) {
  CubeInfo c(cube_value, owner);
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = crawford;
  return c;
}

}  // namespace

TEST(CubeDecisionNply, OnePlyIsTheOnePlyDecisionOnTheOnePlyProbabilities) {
  const auto s = small_five_networks();
  for (const Board& b : {contact_position(), short_race()}) {
    // The one-ply probabilities come from the opponent's view of the flipped board, turned back to
    // the player's side and cleared of outcomes the board rules out; both one-ply results must
    // equal this exactly.
    Probs p = invert_probs(leaf_probs_1ply(*s, flip(b), is_race(b), -1));
    clear_impossible_outcomes(p, b);
    for (const CubeInfo& c : {money(CENTERED), money(PLAYER), match(3, 5), match(2, 1, 2, PLAYER)}) {
      const CubeDecision want = cube_decision_1ply(p, c, b, is_race(b));
      const CubeDecision got = cube_decision_nply(b, c, *s, 1, MoveFilter{}, 1, nullptr);
      EXPECT_EQ(got.equity_nd, want.equity_nd);
      EXPECT_EQ(got.equity_dt, want.equity_dt);
      EXPECT_EQ(got.should_double, want.should_double);
      EXPECT_EQ(got.should_take, want.should_take);
      EXPECT_EQ(got.optimal_equity, want.optimal_equity);
      const Probs probs = cubeful_probs_nply(b, c, *s, 1, MoveFilter{}, 1, nullptr);
      EXPECT_EQ(probs, p);
    }
  }
}

TEST(CubeDecisionNply, OptimalEquityIsTheCubefulEquityOfTheState) {
  // With the root roller free to double, the recursion values a state as the
  // decision's optimal equity (money: max(ND, min(DT, DP))).
  const auto s = small_five_networks();
  // The cache is cleared so that values stored by earlier tests cannot feed the searches compared
  // here.
  clear_cubeful_eval_cache();
  for (int plies : {2, 3}) {
    for (const CubeInfo& c : {money(CENTERED), money(PLAYER), money(OPPONENT), match(4, 6), match(5, 3, 2, PLAYER)}) {
      const CubeDecision d = cube_decision_nply(contact_position(), c, *s, plies, MoveFilter{}, 1, nullptr);
      const float eq = cubeful_equity_nply(contact_position(), c, *s, plies, MoveFilter{}, 1, nullptr);
      EXPECT_NEAR(d.optimal_equity, eq, 1e-5f) << plies << " plies, owner " << c.owner << " away " << c.away1;
      EXPECT_GE(d.equity_dp, is_money(c) ? 1.0f : -3.0f);
    }
  }
  // The overload that takes only an owner must give exactly the equity of a money state with a
  // cube of 1 and that owner.
  const float by_owner = cubeful_equity_nply(contact_position(), PLAYER, *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_EQ(by_owner, cubeful_equity_nply(contact_position(), money(PLAYER), *s, 2, MoveFilter{}, 1, nullptr));
}

TEST(CubeDecisionNply, DecisionRules) {
  const auto s = small_five_networks();
  const Board b = contact_position();
  CubeInfo dead = money(CENTERED);
  // A cube of 1 with a maximum of 1 cannot be turned, so the decision falls back to no double,
  // take, and the ND equity.
  dead.max_cube_value = 1;
  const CubeDecision d_dead = cube_decision_nply(b, dead, *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_FALSE(d_dead.should_double);
  EXPECT_TRUE(d_dead.should_take);
  EXPECT_EQ(d_dead.optimal_equity, d_dead.equity_nd);

  const CubeDecision d_opp = cube_decision_nply(b, money(OPPONENT), *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_FALSE(d_opp.should_double);
  EXPECT_EQ(d_opp.optimal_equity, d_opp.equity_nd);
  // When the opponent owns the cube, the player cannot double and the drop value is exactly 1.
  EXPECT_EQ(d_opp.equity_dp, 1.0f);

  // The opponent one away and the player free to double: always double.
  const CubeDecision d_1away = cube_decision_nply(b, match(5, 1), *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_TRUE(d_1away.should_double);
  EXPECT_EQ(d_1away.optimal_equity, std::min(d_1away.equity_dt, d_1away.equity_dp));

  // Crawford: nobody may double.
  const CubeDecision d_craw = cube_decision_nply(b, match(5, 1, 1, CENTERED, true), *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_FALSE(d_craw.should_double);

  // A beaver applies when the double/take value is negative.
  const CubeDecision plain = cube_decision_nply(b, money(CENTERED), *s, 2, MoveFilter{}, 1, nullptr);
  const CubeDecision beaver = cube_decision_nply(b, money(CENTERED, true), *s, 2, MoveFilter{}, 1, nullptr);
  EXPECT_EQ(beaver.is_beaver, plain.equity_dt < 0.0f);
  // A beaver doubles a negative DT: a plain DT of -0.3 becomes -0.6, while a DT of 0.2 stays 0.2.
  EXPECT_EQ(beaver.equity_dt, plain.equity_dt < 0.0f ? 2.0f * plain.equity_dt : plain.equity_dt);
}

TEST(CubeDecisionNply, ManyStatesMatchOneAtATimeAndStopAtThirtyTwo) {
  // The states of one call are all money or all match (the first state's
  // kind decides how values are turned between the sides); every roll's
  // move is chosen by the first state, so the other states are compared with
  // single calls whose state chooses the same moves.
  const auto s = small_five_networks();
  const Board b = contact_position();
  for (bool money_play : {true, false}) {
    std::vector<CubeInfo> states;
    for (int i = 0; i < 40; ++i) {
      // In money, every fourth state (i = 0, 4, 8 …) is centred and the rest are player-owned. In
      // match, both sides are 4, 5 or 6 away and the cube alternates 1, 2; for example i = 3 gives
      // match(4, 4, 2).
      states.push_back(money_play ? money(i % 4 ? PLAYER : CENTERED) : match(4 + i % 3, 4 + i % 3, 1 << (i % 2)));
    }
    std::vector<CubeDecision> out(40);
    // Slot 35 lies past the first 32 and holds a sentinel that the call must leave alone.
    out[35].equity_nd = 123.0f;
    cube_decision_nply_multi(b, states.data(), 40, *s, 2, out.data(), MoveFilter{}, 1, nullptr, false);
    EXPECT_EQ(out[35].equity_nd, 123.0f);
    const CubeDecision first = cube_decision_nply(b, states[0], *s, 2, MoveFilter{}, 1, nullptr);
    EXPECT_EQ(out[0].equity_nd, first.equity_nd);
    EXPECT_EQ(out[0].equity_dt, first.equity_dt);
    for (int i = 1; i < 32; ++i) {
      // Only states equal to state 0 in owner, away and cube are compared. In money these are i =
      // 4, 8 … 28; in match, state 0 is match(4, 4, 1), so they are i = 6, 12, 18, 24, 30.
      if (states[i].owner == states[0].owner && states[i].away1 == states[0].away1 &&
          states[i].cube_value == states[0].cube_value) {
        EXPECT_EQ(out[i].equity_nd, first.equity_nd) << i;
      }
    }
    // A count of zero writes nothing, so the sentinel survives.
    cube_decision_nply_multi(b, states.data(), 0, *s, 2, out.data(), MoveFilter{}, 1, nullptr, false);
    EXPECT_EQ(out[35].equity_nd, 123.0f);
  }
}

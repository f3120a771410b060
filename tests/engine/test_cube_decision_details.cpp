/*
 * Checks the n-ply cube decision that records per-roll details, the global counters of the cubeful
 * search, the cache of cubeful_recursive_multi and generate_filtered_moves. Details hold an nd and
 * a dt list of 21 entries in ALL_ROLLS order, each with the roller's play, its probabilities and
 * cubeful equity and, at 3 plies, the opponent's 21 replies. Each test resets the counters before
 * the calls it measures and reads them right after. Cached results are scoped by an epoch from
 * next_details_epoch, reused only to hit that search's own entries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "engine/search/cube_decision_details.h"
#include "engine/search/cubeful_counters.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/recursive_multi.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/cube_states.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using namespace tavrin::testing;
using search_detail::DetailSearch;

namespace {

// Builds a cube for money play from value and owner, with the Jacoby and beaver options set as
// given.
CubeInfo money(int value, CubeOwner owner, bool jacoby = false, bool beaver = false) {
  CubeInfo c(value, owner);
  c.jacoby = jacoby;
  c.beaver = beaver;
  return c;
}

// Every position answers the same probabilities for the side that has just moved.
class Constant : public Strategy {
 public:
  explicit Constant(Probs p) : p_(p) {}
  // The equity derives from the same fixed probabilities, so both kinds of evaluation agree.
  double evaluate(const Board&, bool) const override { return cubeless_equity_of(p_); }
  Probs evaluate_probs(const Board&, bool) const override { return p_; }
  Probs evaluate_probs(const Board&, const Board&) const override { return p_; }

 private:
  Probs p_;
};

struct Decided {
  CubeDecision decision;
  TwoPlyDetails details;
};

// Runs the detailed decision with the tiny move filter; filter, when given, is passed through as
// the optional last strategy.
Decided detailed(const Board& b, const CubeInfo& cube, const Strategy& s, int plies, int threads,
             const Strategy* filter = nullptr) {
  Decided r;
  r.decision = cube_decision_nply_with_details(b, cube, s, plies, MOVE_FILTER_TINY, threads, r.details, filter);
  return r;
}

// Exact comparison: a run split over threads or sharing the cache with other decisions must give
// bit-identical numbers, not merely close ones.
void expect_same(const Decided& a, const Decided& b) {
  EXPECT_EQ(a.decision.equity_nd, b.decision.equity_nd);
  EXPECT_EQ(a.decision.equity_dt, b.decision.equity_dt);
  EXPECT_EQ(a.decision.equity_dp, b.decision.equity_dp);
  EXPECT_EQ(a.decision.should_double, b.decision.should_double);
  EXPECT_EQ(a.decision.should_take, b.decision.should_take);
  EXPECT_EQ(a.decision.optimal_equity, b.decision.optimal_equity);
  // Walks both branches through pointers to members, comparing each play and, where present, each
  // of its opponent replies.
  for (auto branch : {&TwoPlyDetails::nd, &TwoPlyDetails::dt}) {
    const auto& x = a.details.*branch;
    const auto& y = b.details.*branch;
    ASSERT_EQ(x.size(), y.size());
    for (size_t k = 0; k < x.size(); ++k) {
      EXPECT_EQ(x[k].board, y[k].board) << k;
      EXPECT_EQ(x[k].cubeful_equity, y[k].cubeful_equity) << k;
      EXPECT_EQ(x[k].probs, y[k].probs) << k;
      EXPECT_EQ(x[k].opponent_dp, y[k].opponent_dp) << k;
      ASSERT_EQ(x[k].opponent_rolls.size(), y[k].opponent_rolls.size()) << k;
      for (size_t j = 0; j < x[k].opponent_rolls.size(); ++j) {
        EXPECT_EQ(x[k].opponent_rolls[j].board, y[k].opponent_rolls[j].board);
        EXPECT_EQ(x[k].opponent_rolls[j].cubeful_equity, y[k].opponent_rolls[j].cubeful_equity);
        EXPECT_EQ(x[k].opponent_rolls[j].probs, y[k].opponent_rolls[j].probs);
      }
    }
  }
}

// The weighted mean over the 21 rolls of f(k).
template <class F>
float roll_mean(F f) {
  float sum = 0.0f;
  // Dividing the weighted sum by 36 gives the mean over all ordered dice outcomes, each of the 21
  // rolls counted by its weight.
  for (int k = 0; k < 21; ++k) sum += static_cast<float>(ALL_ROLLS[static_cast<size_t>(k)].weight) * f(k);
  return sum / 36.0f;
}

}  // namespace

TEST(CubefulCounters, ResetReadAndReport) {
  reset_cubeful_counters();
  const CubefulCounters c = get_cubeful_counters();
  // Right after a reset every counter reads zero, and the report prints 0.0 for the average even
  // with no move generations.
  EXPECT_EQ(c.leaf_count + c.internal_count + c.cache_hit_count + c.move_gen_count + c.total_candidates, 0);
  ::testing::internal::CaptureStdout();
  print_cubeful_counters();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  Leaf evaluations: 0\n  Internal nodes:   0\n  Cache hits:       0\n  Move gen calls:   0\n"
            "  Total candidates: 0 (avg 0.0)\n");

  search_detail::add_cubeful_count(search_detail::CubefulCount::MOVE_GEN, 4);
  // Four move generations and 90 candidates give the reported average 90 / 4 = 22.5.
  search_detail::add_cubeful_count(search_detail::CubefulCount::CANDIDATES, 90);
  ::testing::internal::CaptureStdout();
  print_cubeful_counters();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("  Total candidates: 90 (avg 22.5)\n"), std::string::npos);
  // Reset again so the counts added here do not leak into later tests that read the same global
  // counters.
  reset_cubeful_counters();
}

TEST(DetailedCubeDecision, TwoPliesRecordThePlayAndTheOpponentsOnePlyView) {
  const auto s = small_five_networks();
  const Board b = contact_position();
  reset_cubeful_counters();
  const Decided r = detailed(b, money(1, CENTERED), *s, 2, 1);
  // The 21 leaves below the roller's plays; the plays themselves are chosen outside the recursion.
  const CubefulCounters c = get_cubeful_counters();
  // At 2 plies the 21 positions after the roller's plays are the leaves; each is either evaluated
  // or found in the cache.
  EXPECT_EQ(c.leaf_count + c.cache_hit_count, 21);
  EXPECT_EQ(c.internal_count + c.move_gen_count + c.total_candidates, 0);

  ASSERT_EQ(r.details.nd.size(), 21u);
  ASSERT_EQ(r.details.dt.size(), 21u);
  for (int k = 0; k < 21; ++k) {
    SCOPED_TRACE(k);
    const DiceRoll& roll = ALL_ROLLS[static_cast<size_t>(k)];
    const Boards plays = possible_boards(b, roll.die1, roll.die2);
    // The expected play is the one batch_evaluate_candidates_best_prob picks among all legal plays
    // of the roll.
    const Board play = plays[static_cast<size_t>(s->batch_evaluate_candidates_best_prob(plays, b, nullptr, nullptr))];
    Probs opponent = invert_probs(s->evaluate_probs(play, is_race(play)));
    // The recorded probabilities are the play's evaluation seen from the opponent, with impossible
    // outcomes cleared on the flipped board, then turned back to the roller's side.
    clear_impossible_outcomes(opponent, flip(play));
    // Both branches share the play and probabilities; only their cubeful equities differ.
    for (const RollDetail* d : {&r.details.nd[static_cast<size_t>(k)], &r.details.dt[static_cast<size_t>(k)]}) {
      EXPECT_EQ(d->die1, roll.die1);
      EXPECT_EQ(d->die2, roll.die2);
      EXPECT_EQ(d->board, play);
      EXPECT_EQ(d->probs, invert_probs(opponent));
      EXPECT_FALSE(d->game_over || d->opponent_dp);
      EXPECT_TRUE(d->opponent_rolls.empty());
    }
  }
  // Money: the decision's no-double and double/take equities are the roll means of the recorded ones.
  EXPECT_NEAR(r.decision.equity_nd, roll_mean([&](int k) { return r.details.nd[k].cubeful_equity; }), 1e-5);
  EXPECT_NEAR(r.decision.equity_dt, roll_mean([&](int k) { return r.details.dt[k].cubeful_equity; }), 1e-5);
  // A money pass is worth exactly 1 in units of the current cube.
  EXPECT_EQ(r.decision.equity_dp, 1.0f);
}

TEST(DetailedCubeDecision, PlaysThatEndTheGame) {
  // The roller's last checker comes off with every roll; the opponent has borne off none: a gammon.
  const Board b = make_board({{1, 1}, {19, -5}, {20, -5}, {21, -5}});
  const auto s = small_five_networks();
  struct Case {
    const char* name;
    CubeInfo cube;
    float nd, dt;
  };
  const CubeInfo m = match_state(5, 7, 2, CENTERED);
  const Probs gammon = {1, 1, 0, 0, 0};
  // In money play a gammon is worth 2 on the hold branch and 4 on the double/take branch. With
  // Jacoby and a centred cube it counts as a single win, 1; once the player owns the cube, Jacoby
  // no longer changes it. The match row reads the gammon's match winning chance at cube 2 for the
  // hold branch and cube 4 for the double/take branch through mwc2eq.
  const Case cases[] = {
      {"money", money(1, CENTERED), 2.0f, 4.0f},
      {"jacoby centred", money(1, CENTERED, true), 1.0f, 4.0f},
      {"jacoby owned", money(2, PLAYER, true), 2.0f, 4.0f},
      {"match", m, mwc2eq(cubeless_mwc(gammon, 5, 7, 2, false), 5, 7, 2, false),
       mwc2eq(cubeless_mwc(gammon, 5, 7, 4, false), 5, 7, 4, false)},
  };
  for (const Case& c : cases) {
    for (int plies : {2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(plies));
      const Decided r = detailed(b, c.cube, *s, plies, 1);
      for (int k = 0; k < 21; ++k) {
        for (const RollDetail* d : {&r.details.nd[static_cast<size_t>(k)], &r.details.dt[static_cast<size_t>(k)]}) {
          EXPECT_TRUE(d->game_over);
          EXPECT_FALSE(d->opponent_dp);
          EXPECT_TRUE(d->opponent_rolls.empty());
          EXPECT_EQ(d->probs, gammon);
        }
        EXPECT_EQ(r.details.nd[static_cast<size_t>(k)].cubeful_equity, c.nd);
        EXPECT_EQ(r.details.dt[static_cast<size_t>(k)].cubeful_equity, c.dt);
      }
      EXPECT_FALSE(r.decision.should_double);  // too good to double
    }
  }
}

TEST(DetailedCubeDecision, OpponentEntriesAddUpToTheRollsEquity) {
  // Money at 3 plies: after each play the opponent doubles the roller out
  // (equity -1 per cube of the branch) or its 21 replies, each in the units
  // of the cube it was read from, average to the play's equity. With the
  // constant evaluator the side that has just moved is far ahead, so the
  // opponent's replies leave the roller to be doubled out.
  const auto nets = small_five_networks();
  const Constant mover_far_ahead({0.8f, 0.05f, 0.0f, 0.02f, 0.0f});
  int doubled_out = 0, listed = 0;
  struct Case {
    const Strategy* strategy;
    CubeInfo cube;
  };
  std::vector<Case> cases;
  // Two evaluators times three cubes, centred, player-owned with beaver and opponent-owned with
  // Jacoby, give six cases.
  for (const Strategy* s : {static_cast<const Strategy*>(nets.get()), static_cast<const Strategy*>(&mover_far_ahead)}) {
    for (const CubeInfo& cube : {money(1, CENTERED), money(2, PLAYER, false, true), money(1, OPPONENT, true)}) {
      cases.push_back({s, cube});
    }
  }
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    const Decided r = detailed(contact_position(), cases[n].cube, *cases[n].strategy, 3, 1);
    // The dt branch is scaled by 2, so a doubled-out play there costs −2 against −1 on the nd
    // branch.
    for (auto [branch, factor] : {std::pair{&TwoPlyDetails::nd, 1.0f}, std::pair{&TwoPlyDetails::dt, 2.0f}}) {
      for (int k = 0; k < 21; ++k) {
        SCOPED_TRACE(k);
        const RollDetail& d = (r.details.*branch)[static_cast<size_t>(k)];
        ASSERT_FALSE(d.game_over);
        if (d.opponent_dp) {
          EXPECT_TRUE(d.opponent_rolls.empty());
          EXPECT_EQ(d.cubeful_equity, -factor);
          ++doubled_out;
          continue;
        }
        ++listed;
        ASSERT_EQ(d.opponent_rolls.size(), 21u);
        for (int j = 0; j < 21; ++j) {
          EXPECT_EQ(d.opponent_rolls[static_cast<size_t>(j)].die1, ALL_ROLLS[static_cast<size_t>(j)].die1);
          EXPECT_EQ(d.opponent_rolls[static_cast<size_t>(j)].die2, ALL_ROLLS[static_cast<size_t>(j)].die2);
        }
        // The play's equity and each of its five probabilities must be the roll-weighted means of
        // its 21 replies.
        EXPECT_NEAR(d.cubeful_equity, roll_mean([&](int j) { return d.opponent_rolls[j].cubeful_equity; }), 2e-5);
        for (int i = 0; i < 5; ++i) {
          EXPECT_NEAR(d.probs[i], roll_mean([&](int j) { return d.opponent_rolls[j].probs[i]; }), 2e-6);
        }
      }
    }
  }
  // Both counts must end above zero, so the cases reach the doubled-out path and the
  // listed-replies path.
  EXPECT_GT(doubled_out, 0);
  EXPECT_GT(listed, 0);
}

TEST(DetailedCubeDecision, BeaverAndMatchUnits) {
  // The side on roll is always the favourite: after its play the roller is
  // behind, its double/take value is negative and a beaver applies.
  const Constant behind_after_moving({0.25f, 0.05f, 0.0f, 0.2f, 0.01f});
  const Board b = contact_position();
  const Decided plain = detailed(b, money(1, CENTERED), behind_after_moving, 2, 1);
  const Decided beaver = detailed(b, money(1, CENTERED, false, true), behind_after_moving, 2, 1);
  // The beaver's factor 2 is applied to the mean of the recorded dt entries, not inside them, as
  // the two checks below show together.
  const float dt_mean = roll_mean([&](int k) { return beaver.details.dt[k].cubeful_equity; });
  ASSERT_LT(dt_mean, 0.0f);
  EXPECT_TRUE(beaver.decision.is_beaver);
  EXPECT_NEAR(beaver.decision.equity_dt, 2.0f * dt_mean, 1e-5);
  EXPECT_EQ(beaver.decision.equity_dt, 2.0f * plain.decision.equity_dt);
  EXPECT_FALSE(plain.decision.is_beaver);

  // Match: the double/take branch records equities of the doubled cube, the
  // decision's double/take equity uses the cube before the double.
  const CubeInfo m = match_state(7, 5, 1, CENTERED);
  const Decided r = detailed(b, m, behind_after_moving, 2, 1);
  // Each dt entry is an equity of the doubled cube 2, so it is turned into match winning chance
  // with cube 2, averaged, and read back as equity with the cube of 1 the decision reports in.
  const float mwc_dt = roll_mean([&](int k) { return eq2mwc(r.details.dt[k].cubeful_equity, 7, 5, 2, false); });
  EXPECT_NEAR(r.decision.equity_dt, mwc2eq(mwc_dt, 7, 5, 1, false), 1e-4);
  const float mwc_nd = roll_mean([&](int k) { return eq2mwc(r.details.nd[k].cubeful_equity, 7, 5, 1, false); });
  EXPECT_NEAR(r.decision.equity_nd, mwc2eq(mwc_nd, 7, 5, 1, false), 1e-4);
}

TEST(DetailedCubeDecision, ConcurrentRootRollsGiveTheOneThreadResults) {
  const auto s = small_five_networks();
  const auto pubeval = tesauro_pubeval();
  for (const CubeInfo& cube : {money(1, CENTERED), match_state(4, 6, 2, OPPONENT)}) {
    // pubeval is passed as the filter strategy; each thread count must give exactly the one-thread
    // result, in money and match.
    const Decided one = detailed(contact_position(), cube, *s, 3, 1, pubeval.get());
    for (int threads : {2, 8, 64}) {
      SCOPED_TRACE(threads);
      expect_same(one, detailed(contact_position(), cube, *s, 3, threads, pubeval.get()));
    }
  }
}

TEST(DetailedCubeDecision, ConcurrentDecisionsNeverServeEachOthersValues) {
  // Same position, different cube states: the recursion's cache keys hold
  // neither, so only the decision's own epoch keeps the decisions apart
  // while the worker threads run their rolls in turn.
  const auto s = small_five_networks();
  const Board b = contact_position();
  const std::vector<CubeInfo> cubes = {money(1, CENTERED), match_state(3, 5, 1, CENTERED),
                                       match_state(6, 2, 2, PLAYER), money(4, OPPONENT, false, true)};
  std::vector<Decided> alone;
  // Reference results come from one decision at a time; each round then runs all four at once and
  // must match them exactly.
  for (const CubeInfo& c : cubes) alone.push_back(detailed(b, c, *s, 3, 4));
  for (int round = 0; round < 3; ++round) {
    std::vector<Decided> together(cubes.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cubes.size(); ++i) {
      threads.emplace_back([&, i] { together[i] = detailed(b, cubes[i], *s, 3, 4); });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < cubes.size(); ++i) {
      SCOPED_TRACE(i);
      expect_same(alone[i], together[i]);
    }
  }
}

TEST(DetailedCubeDecision, NeedsTwoPlies) {
  TwoPlyDetails d;
  // The detailed form requires at least two plies; 1 throws std::invalid_argument.
  EXPECT_THROW(cube_decision_nply_with_details(contact_position(), money(1, CENTERED), *small_five_networks(), 1,
                                               MOVE_FILTER_TINY, 1, d, nullptr),
               std::invalid_argument);
}

TEST(RecursiveMulti, CacheServesOneEpochAndOnlyCallersItHoldsEnoughFor) {
  const auto s = small_five_networks();
  const Board b = contact_position();
  const CubeInfo a[2] = {money(1, CENTERED), money(2, OPPONENT)};
  const CubeInfo other[2] = {match_state(3, 5, 1, CENTERED), match_state(3, 5, 2, OPPONENT)};
  auto run = [&](const CubeInfo* states, uint64_t epoch, bool want_probs, Probs* p = nullptr) {
    // The last field carries the epoch that scopes the cache; out gets one value per state, and
    // probabilities are asked for only by passing a pointer.
    const DetailSearch search{s.get(), s.get(), nullptr, 1, epoch};
    std::vector<float> out(2);
    Probs probs{};
    search_detail::cubeful_recursive_multi(b, states, 2, search, 2, false, out.data(), want_probs ? &probs : nullptr);
    if (p) *p = probs;
    return out;
  };
  const uint64_t e1 = search_detail::next_details_epoch();
  const auto first = run(a, e1, false);
  reset_cubeful_counters();
  // Same states, same epoch: the root entry answers with one cache hit and the same values.
  EXPECT_EQ(run(a, e1, false), first);
  EXPECT_EQ(get_cubeful_counters().cache_hit_count, 1);  // the root

  // The root was stored without probabilities: a caller wanting them recomputes.
  Probs p1, p2;
  reset_cubeful_counters();
  EXPECT_EQ(run(a, e1, true, &p1), first);
  // The recompute counts as one internal node and its probabilities match a run in a fresh epoch;
  // afterwards the entry holds them and a third call hits the cache.
  EXPECT_EQ(get_cubeful_counters().internal_count, 1);
  run(a, search_detail::next_details_epoch(), true, &p2);
  EXPECT_EQ(p1, p2);
  reset_cubeful_counters();
  run(a, e1, true, &p2);
  EXPECT_EQ(get_cubeful_counters().cache_hit_count, 1);

  // Another epoch with other states on the same board and depth: no entry of e1 answers it.
  const uint64_t e2 = search_detail::next_details_epoch();
  const auto fresh = run(other, e2, false);
  // A fresh epoch recomputes the same values, so the difference from first comes from the states,
  // not from stale entries.
  EXPECT_EQ(fresh, run(other, search_detail::next_details_epoch(), false));
  EXPECT_NE(fresh, first);
  EXPECT_EQ(run(a, e1, false), first);  // an older epoch's entries still answer their own decision
}

TEST(RecursiveMulti, CountsEveryPlayBeforeThePrefilter) {
  const auto s = small_five_networks();
  const auto pubeval = tesauro_pubeval();
  const Board b = contact_position();
  int64_t plays = 0;
  // Every legal play of every roll, counted before any filter drops some.
  for (const DiceRoll& r : ALL_ROLLS) plays += static_cast<int64_t>(possible_boards(b, r.die1, r.die2).size());
  const CubeInfo state = money(1, CENTERED);
  const DetailSearch search{s.get(), nullptr, pubeval.get(), 1, search_detail::next_details_epoch()};
  float out = 0.0f;
  reset_cubeful_counters();
  search_detail::cubeful_recursive_multi(b, &state, 1, search, 2, false, &out, nullptr);
  const CubefulCounters c = get_cubeful_counters();
  EXPECT_EQ(c.internal_count, 1);
  EXPECT_EQ(c.move_gen_count, 21);
  EXPECT_EQ(c.total_candidates, plays);
  EXPECT_EQ(c.leaf_count - c.internal_count + c.cache_hit_count, 21);  // one child per roll, none finished
}

TEST(RecursiveMulti, HeapBuffersUncachedNodesAndConcurrentRollsGiveTheSameValues) {
  const auto s = small_five_networks();
  const CubeInfo state = money(1, CENTERED, false, true);
  auto run = [&](int n, int plies, bool parallel) {
    const DetailSearch search{s.get(), s.get(), nullptr, 8, search_detail::next_details_epoch()};
    const std::vector<CubeInfo> states(static_cast<size_t>(n), state);
    std::vector<float> out(static_cast<size_t>(n));
    search_detail::cubeful_recursive_multi(short_race(), states.data(), n, search, plies, parallel, out.data(),
                                           nullptr);
    return out;
  };
  // At 2 and 4 plies, the parallel run and 80 identical states must all give the one-state serial
  // value exactly.
  for (int plies : {2, 4}) {
    SCOPED_TRACE(plies);
    const float single = run(1, plies, false)[0];
    EXPECT_EQ(run(1, plies, true)[0], single);
    // 80 states expand to 160 (past the stack buffers) and are too many to cache.
    for (float v : run(80, plies, false)) EXPECT_EQ(v, single);
  }
}

TEST(GenerateFilteredMoves, PrefilterKeepsFifteenAndIndicesReferToTheFullList) {
  const Board b = contact_position();
  int d1 = 0, d2 = 0;
  // A roll with more than 16 plays is needed so the prefilter, which keeps fifteen, really drops
  // some.
  for (const DiceRoll& r : ALL_ROLLS) {
    if (possible_boards(b, r.die1, r.die2).size() > 16) {
      d1 = r.die1;
      d2 = r.die2;
      break;
    }
  }
  ASSERT_NE(d1, 0);
  const Boards plays = possible_boards(b, d1, d2);
  // The strategy likes the last play best; the pre-filter likes it least.
  ScoreTable strategy, prefilter;
  strategy.scores[plays.back()] = 0.9;
  strategy.scores[plays[3]] = 0.5;
  prefilter.scores[plays.back()] = -1.0;
  Boards out;
  // Without a prefilter the best is the last play at 0.9, reported as index plays.size() − 1; out
  // then holds every play in order.
  EXPECT_EQ(search_detail::generate_filtered_moves(b, d1, d2, strategy, nullptr, out, nullptr),
            static_cast<int>(plays.size()) - 1);
  EXPECT_EQ(out, plays);
  // The prefilter scores the last play −1 and drops it, leaving plays[3] at 0.5 as best, still
  // reported by its index 3 in the full list.
  EXPECT_EQ(search_detail::generate_filtered_moves(b, d1, d2, strategy, nullptr, out, &prefilter), 3);
  // A single play is taken without evaluation.
  const Board stuck = make_board({{25, 2}, {19, -2}, {20, -2}, {21, -2}, {22, -2}, {23, -2}, {24, -2}, {6, 13}});
  EXPECT_EQ(search_detail::generate_filtered_moves(stuck, 6, 6, strategy, nullptr, out, &prefilter), 0);
  EXPECT_EQ(out.size(), 1u);
}

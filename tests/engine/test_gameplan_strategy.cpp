/*
 * Tests GamePlanStrategy, which sends each evaluation to one of five networks according to a game
 * plan. One-board calls use the plan of the board itself, while two-board and candidate-list calls
 * use the plan of the position before the move. best_move_index with a bool uses only the race
 * flag. Results are checked against forward_encoded with the matching network, the batch and
 * incremental candidate evaluators against full passes, and several-board evaluation against one
 * board at a time. Loading from files and the constructor's refusals of bad paths, sizes and
 * networks are also covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/network_files.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// A position together with the plan that classify_game_plan assigns to it; the first test asserts
// that pairing.
struct PlanBoard {
  GamePlan plan;
  Board board;
};

// One position of each game plan, from the mover's side.
const PlanBoard kPlanBoards[] = {
    {GamePlan::PURERACE, {0, 9, -2, 0, 0, 0, -1, -1, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, -1, -5, 0}},
    {GamePlan::RACING, {0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -1, 0, -5, -1, 0, -1, 0, 1, 0}},
    {GamePlan::ATTACKING, {0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 4, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0}},
    {GamePlan::PRIMING, {1, 1, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -6, 0, 0, 0, 0, 2, 0}},
    {GamePlan::ANCHORING, starting_board()},
};

// The mover bears off the last checker while the opponent has none off.
const Board kGammonWin = make_board({{7, -15}});

// The networks are indexed by static_cast<int>(plan): the purerace network takes 196 inputs and
// the others 244. Distinct seeds make the networks differ, which the move-choice test depends on.
class GamePlanStrategyTest : public ::testing::Test {
 protected:
  // Networks in plan order, each with its own seed.
  std::shared_ptr<NeuralNetwork> nets[5] = {seeded_network(196, 1), seeded_network(244, 2), seeded_network(244, 3),
                                            seeded_network(244, 4), seeded_network(244, 5)};
  GamePlanStrategy s{nets[0], nets[1], nets[2], nets[3], nets[4]};

  Probs expected(GamePlan plan, const Board& b) const {
    // The purerace plan takes the race encoding and every other plan the contact encoding, which
    // is the reference each strategy result must equal exactly.
    return forward_encoded(*nets[static_cast<int>(plan)], plan == GamePlan::PURERACE, b);
  }
};

// Candidate lists of several positions for all 21 rolls.
std::vector<std::pair<Board, Boards>> candidate_lists() {
  // Five positions times the 21 distinct rolls give 105 candidate lists.
  std::vector<std::pair<Board, Boards>> lists;
  for (const PlanBoard& pb : kPlanBoards) {
    for (int d1 = 1; d1 <= 6; ++d1) {
      for (int d2 = d1; d2 <= 6; ++d2) lists.emplace_back(pb.board, possible_boards(pb.board, d1, d2));
    }
  }
  return lists;
}

}  // namespace

TEST_F(GamePlanStrategyTest, EachPlanHasItsNetworkAndEncoding) {
  const Board other = make_board({{6, 5}, {8, 3}, {13, 5}, {24, 2}, {1, -2}, {12, -5}, {17, -3}, {19, -5}});
  for (const PlanBoard& pb : kPlanBoards) {
    const char* name = game_plan_name(pb.plan);
    ASSERT_EQ(classify_game_plan(pb.board), pb.plan) << name;
    EXPECT_EQ(s.select_nn(pb.plan), nets[static_cast<int>(pb.plan)].get()) << name;
    // One-board forms: the plan of the evaluated board; the race flag is ignored.
    EXPECT_EQ(s.evaluate_probs(pb.board, false), expected(pb.plan, pb.board)) << name;
    EXPECT_EQ(s.evaluate_probs(pb.board, true), expected(pb.plan, pb.board)) << name;
    EXPECT_DOUBLE_EQ(s.evaluate(pb.board, false), cubeless_equity_of(expected(pb.plan, pb.board))) << name;
    // Two-board form: the plan of the position before the move.
    EXPECT_EQ(s.evaluate_probs(other, pb.board), expected(pb.plan, other)) << name;
  }
}

TEST_F(GamePlanStrategyTest, PlanValuesAboveFourUseTheAttackingNetwork) {
  const Board b = starting_board();
  // Plan values past the last enumerator fall back to network 2, the attacking network.
  EXPECT_EQ(s.select_nn(static_cast<GamePlan>(5)), nets[2].get());
  EXPECT_EQ(s.probs_with_nn(b, static_cast<GamePlan>(9)), expected(GamePlan::ATTACKING, b));
}

TEST_F(GamePlanStrategyTest, MoveChoiceByRaceFlagOrByThePositionBeforeTheMove) {
  const Board pre = kPlanBoards[3].board;  // priming
  const Boards plays = possible_boards(pre, 6, 4);
  ASSERT_GT(plays.size(), 3u);
  auto argmax = [&](GamePlan plan) {
    int best = 0;
    for (size_t i = 1; i < plays.size(); ++i) {
      if (cubeless_equity_of(expected(plan, plays[i])) > cubeless_equity_of(expected(plan, plays[best]))) {
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  // The race flag alone: purerace network even for contact, else attacking.
  EXPECT_EQ(s.best_move_index(plays, true), argmax(GamePlan::PURERACE));
  EXPECT_EQ(s.best_move_index(plays, false), argmax(GamePlan::ATTACKING));
  EXPECT_EQ(s.best_move_index(plays, pre), argmax(GamePlan::PRIMING));
  EXPECT_NE(argmax(GamePlan::PURERACE), argmax(GamePlan::PRIMING));  // the cases tell the networks apart
}

TEST_F(GamePlanStrategyTest, EmptyAndSingleCandidateLists) {
  const Board pre = starting_board();
  const Boards one = {kPlanBoards[1].board};
  double eq[2] = {7, 7};
  Probs probs[2] = {};
  Probs best{9, 9, 9, 9, 9};
  // Empty lists yield index 0 from best_move_index and -1 from every evaluator, which write
  // nothing: eq stays 7 and best stays 9.
  EXPECT_EQ(s.best_move_index(Boards{}, false), 0);
  EXPECT_EQ(s.best_move_index(Boards{}, pre), 0);
  EXPECT_EQ(s.best_move_index(one, pre), 0);
  EXPECT_EQ(s.evaluate_candidates_equity(Boards{}, pre, eq), -1);
  EXPECT_EQ(s.batch_evaluate_candidates_equity(Boards{}, pre, eq), -1);
  EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(Boards{}, pre, eq, probs), -1);
  EXPECT_EQ(s.batch_evaluate_candidates_best_prob(Boards{}, pre, eq, &best), -1);
  EXPECT_EQ(eq[0], 7.0);
  EXPECT_EQ(best[0], 9.0f);

  // A single candidate: one full pass with the network of the plan of pre.
  const Probs p = expected(GamePlan::ANCHORING, one[0]);
  EXPECT_EQ(s.evaluate_candidates_equity(one, pre, eq), 0);
  EXPECT_EQ(eq[0], cubeless_equity_of(p));
  EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(one, pre, eq, probs), 0);
  EXPECT_EQ(probs[0], p);
  EXPECT_EQ(s.batch_evaluate_candidates_best_prob(one, pre, nullptr, &best), 0);
  EXPECT_EQ(best, p);
}

// eq12 is allowed to differ from the full pass by 1e-5, while the three batch forms must agree bit
// for bit with each other. Finished games must give their terminal probabilities.
TEST_F(GamePlanStrategyTest, IncrementalBatchAgreesWithFullPasses) {
  for (const auto& [pre, plays] : candidate_lists()) {
    const size_t n = plays.size();
    std::vector<double> full(n), eq12(n), eq13(n), eq14(n);
    std::vector<Probs> probs(n);
    Probs best{};
    const int i11 = s.evaluate_candidates_equity(plays, pre, full.data());
    const int i12 = s.batch_evaluate_candidates_equity(plays, pre, eq12.data());
    const int i13 = s.batch_evaluate_candidates_equity_probs(plays, pre, eq13.data(), probs.data());
    const int i14 = s.batch_evaluate_candidates_best_prob(plays, pre, eq14.data(), &best);
    const GamePlan plan = classify_game_plan(pre);
    for (size_t i = 0; i < n; ++i) {
      const int r = check_game_over(plays[i]);
      const Probs p = r != 0 ? terminal_probs(r) : expected(plan, plays[i]);
      EXPECT_DOUBLE_EQ(full[i], cubeless_equity_of(p));
      EXPECT_NEAR(eq12[i], full[i], 1e-5);
      EXPECT_EQ(eq13[i], eq12[i]);
      EXPECT_EQ(eq14[i], eq12[i]);
      EXPECT_EQ(cubeless_equity_of(probs[i]), eq13[i]);
    }
    EXPECT_EQ(i12, i13);
    EXPECT_EQ(i12, i14);
    EXPECT_EQ(best, probs[i13]);
    EXPECT_EQ(i12, static_cast<int>(std::max_element(eq12.begin(), eq12.end()) - eq12.begin()));
    // The chosen indices may differ on near ties, so the equities they point at are compared
    // instead.
    EXPECT_NEAR(full[i12], full[i11], 1e-5);
    // best_move_index gives the full-pass index, or 0 for fewer than two candidates.
    EXPECT_EQ(s.best_move_index(plays, pre), n < 2 ? 0 : i11);
  }
}

TEST_F(GamePlanStrategyTest, ManyBoardsAtOnceEqualOneAtATime) {
  // The plays of every list, some from several lists in a row, with finished
  // games among them, and every other one picked out by index.
  Boards boards;
  for (const auto& [pre, plays] : candidate_lists()) boards.insert(boards.end(), plays.begin(), plays.end());
  boards.push_back(kGammonWin);
  for (const PlanBoard& pb : kPlanBoards) boards.push_back(pb.board);
  for (int step : {1, 2, 3}) {
    std::vector<int> indices;
    for (int i = 0; i < static_cast<int>(boards.size()); i += step) indices.push_back(i);
    // Slots that are not picked must keep the marker, showing the many-board form writes only at
    // the given indices; each picked result must equal the one-board form with the race flag off.
    const Probs marker{-1, -1, -1, -1, -1};
    std::vector<Probs> probs(boards.size(), marker);
    s.evaluate_probs_many(boards, indices.data(), static_cast<int>(indices.size()), probs.data());
    for (size_t i = 0; i < boards.size(); ++i) {
      const bool picked = static_cast<int>(i) % step == 0;
      ASSERT_EQ(probs[i], picked ? s.evaluate_probs(boards[i], false) : marker) << "board " << i << " step " << step;
    }
  }
}

// The saturated networks give every board a gammon win, equity 2, the same as kGammonWin. The full
// pass keeps the first of the tied boards, index 0, while the batch form picks the finished game
// at index 1.
TEST(GamePlanStrategy, FinishedGamesWinExactTiesInTheBatchOnly) {
  // Every network answers exactly a gammon win, equity 2, like kGammonWin.
  const std::string race = saturated_network(196, {true, true, false, false, false}, "sat196");
  const std::string contact = saturated_network(244, {true, true, false, false, false}, "sat244");
  const GamePlanStrategy s(race, contact, contact, contact, contact, 8, 8, 8, 8, 8);
  const Board pre = starting_board();
  const Boards plays = {starting_board(), kGammonWin, starting_board()};
  double eq[3];
  EXPECT_EQ(s.evaluate_candidates_equity(plays, pre, eq), 0);
  EXPECT_EQ(s.best_move_index(plays, pre), 0);
  EXPECT_EQ(s.batch_evaluate_candidates_equity(plays, pre, eq), 1);
  EXPECT_EQ(eq[0], 2.0);
  EXPECT_EQ(eq[1], 2.0);
  // Only finished games: the first of the largest result.
  const Boards finished = {make_board({{7, -14}}), kGammonWin, kGammonWin};
  // The first board is a single win with equity 1, so the batch returns the first gammon win, at
  // index 1.
  EXPECT_EQ(s.batch_evaluate_candidates_equity(finished, pre, eq), 1);
  EXPECT_EQ(eq[0], 1.0);
  EXPECT_EQ(s.evaluate(kGammonWin, false), 2.0);
}

TEST(GamePlanStrategy, LoadsFilesInPlanOrder) {
  const std::string race = saved_network(*seeded_network(196, 1, 80), "plan_race");
  const std::string contact = saved_network(*seeded_network(244, 2, 120), "plan_contact");
  // Files loaded one by one, lists of paths, and shared network objects must all evaluate every
  // plan board identically.
  const GamePlanStrategy from_files(race, contact, contact, contact, contact, 80, 120, 120, 120, 120);
  const GamePlanStrategy from_lists(std::vector<std::string>{race, contact, contact, contact, contact},
                                    std::vector<int>{80, 120, 120, 120, 120});
  const GamePlanStrategy shared(seeded_network(196, 1, 80), seeded_network(244, 2, 120),
                                seeded_network(244, 2, 120), seeded_network(244, 2, 120),
                                seeded_network(244, 2, 120));
  for (const PlanBoard& pb : kPlanBoards) {
    EXPECT_EQ(from_files.evaluate_probs(pb.board, false), shared.evaluate_probs(pb.board, false));
    EXPECT_EQ(from_lists.evaluate_probs(pb.board, false), shared.evaluate_probs(pb.board, false));
  }

  const std::string missing = missing_weights();
  auto failure = [&](const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3,
                     const std::string& p4, int h0, int h4) {
    // Captures the message of the runtime_error thrown while building from these paths, with the
    // hidden sizes of plans 0 and 4 chosen by the caller.
    return error_of<std::runtime_error>([&] { GamePlanStrategy(p0, p1, p2, p3, p4, h0, 120, 120, 120, h4); });
  };
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // Each message names the first plan that fails to load and ends with its path: a missing file, a
  // wrong hidden size, or a file with the wrong input count all fail at that plan. An empty path
  // leaves nothing after the colon.
  const Case cases[] = {
      {"missing purerace", failure(missing, contact, contact, contact, contact, 80, 120),
       "Failed to load purerace weights: " + missing},
      {"missing racing, later ones missing too", failure(race, missing, missing, missing, missing, 80, 120),
       "Failed to load racing weights: " + missing},
      {"anchoring of another size", failure(race, contact, contact, contact, contact, 80, 60),
       "Failed to load anchoring weights: " + contact},
      {"purerace file of 244 inputs", failure(contact, contact, contact, contact, contact, 120, 120),
       "Failed to load purerace weights: " + contact},
      {"empty path", failure(race, contact, "", contact, contact, 80, 120), "Failed to load attacking weights: "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected) << c.name;
}

// The count check runs before any load, so every case throws invalid_argument with the count
// message, even though none of the paths exists.
TEST(GamePlanStrategy, ListsOfOtherThanFiveEntriesAreRefusedBeforeLoading) {
  const std::string m = missing_weights();
  const std::string expected = "GamePlanStrategy vector constructor requires exactly 5 weight paths and 5 hidden sizes";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {"four paths", {m, m, m, m}, {1, 1, 1, 1, 1}},
      {"four sizes", {m, m, m, m, m}, {1, 1, 1, 1}},
      {"six paths, five sizes", {m, m, m, m, m, m}, {1, 1, 1, 1, 1}},
      {"six of each", {m, m, m, m, m, m}, {1, 1, 1, 1, 1, 1}},
      {"empty", {}, {}},
  };
  // The paths do not exist: a load attempt would fail with another message.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of<std::invalid_argument>([&] { GamePlanStrategy(c.paths, c.sizes); }), expected) << c.name;
  }
}

// A null network, a 244-input network in the purerace slot, or a 196-input network in a contact
// slot is each refused with invalid_argument.
TEST(GamePlanStrategy, SharedNetworksMustFitTheirPlans) {
  auto race = seeded_network(196, 1), contact = seeded_network(244, 2);
  EXPECT_THROW(GamePlanStrategy(nullptr, contact, contact, contact, contact), std::invalid_argument);
  EXPECT_THROW(GamePlanStrategy(race, contact, contact, contact, nullptr), std::invalid_argument);
  EXPECT_THROW(GamePlanStrategy(contact, contact, contact, contact, contact), std::invalid_argument);
  EXPECT_THROW(GamePlanStrategy(race, contact, race, contact, contact), std::invalid_argument);
}

/*
 * Checks two strategies that choose a network for each position. GamePlanPairStrategy picks one of
 * 17 networks from the game plans of the mover and the opponent. BackgameAwarePairStrategy adds
 * back-game networks to that set, either 19–21 of them or a phased layout of 22–24, and some
 * positions blend two of them. The tests build small seeded networks, or weight files written
 * once, and compare each strategy result with a direct forward pass of the network it should pick.
 * They also cover construction errors, root pins, blend weights and the order kept on ties.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/network_files.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// name must match one of the names given by game_plan_pair_name.
struct PairBoard {
  const char* name;  // the pair network that evaluates it
  Board board;
};

// One position for each pair network, from the mover's side.
const PairBoard kPairBoards[] = {
    {"purerace", {0, 9, -2, 0, 0, 0, -1, -1, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, -1, -5, 0}},
    {"race_race", {0, 4, 2, 0, 0, -1, 0, -1, 1, 1, -2, -1, 0, -2, 1, 2, 1, 1, 1, 0, 1, 0, -2, -2, -4, 0}},
    {"race_att", {2, 1, 2, 1, 1, 0, 2, 0, 0, 0, 0, 0, -5, 5, 0, 0, 0, -1, 1, -6, 1, -1, 1, 0, 0, 0}},
    {"race_prim", {0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -1, 0, -5, -1, 0, -1, 0, 1, 0}},
    {"race_anch", {0, 1, -2, -2, -1, 0, 5, 2, 1, 0, 1, 0, -4, 3, 0, 0, 0, 0, 1, -2, 1, 0, -1, -1, -2, 0}},
    {"att_race", {0, 2, 1, 3, 1, 0, -2, 0, 1, 0, -2, 1, -2, 0, -1, -1, 1, 0, 0, -6, 2, 2, 0, -1, 1, 0}},
    {"att_att", {1, 0, 0, -1, 1, -1, 6, -1, 1, 0, 0, 0, -5, 5, 0, 0, 0, 0, 0, -2, 0, 1, -1, -2, -1, 1}},
    {"att_prim", {1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 0, 0, -5, 5, 0, 0, 0, -2, 0, -6, 0, -1, 0, 0, 2, 0}},
    {"att_anch", {0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 4, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0}},
    {"prim_race", {1, 1, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -6, 0, 0, 0, 0, 2, 0}},
    {"prim_att", {0, 0, 0, 1, -1, -1, 3, 1, 3, 0, 1, 0, -5, 3, 0, 0, 0, -3, 0, -4, 1, 1, 1, 0, -1, 0}},
    {"prim_prim", {0, -2, 0, 0, 0, 1, 4, 0, 4, 0, 0, 0, -4, 4, -1, 0, 0, -2, 0, -5, 0, -1, 0, 0, 2, 0}},
    {"prim_anch", {0, -3, 2, 2, 3, 0, 3, 0, 0, 0, 0, 0, -4, 3, 1, 0, 0, 0, 0, -3, -1, 0, -2, 1, -2, 0}},
    {"anch_race", {0, 2, 1, 1, 0, -1, 2, -1, 0, 0, 0, 0, -5, 4, 0, 0, 0, -1, -1, -5, 0, 1, 2, 2, -1, 0}},
    {"anch_att", {1, 1, 2, 1, 1, 0, 2, 0, 0, 0, 0, 0, -5, 5, 0, 0, 0, -1, 0, -6, 1, -1, -1, 0, 2, 0}},
    {"anch_prim", {1, 2, 1, 1, 0, 1, 3, 0, 0, 0, 0, -1, -3, 4, 0, 0, 0, 0, 1, -3, 0, -3, -2, -2, 2, 0}},
    {"anch_anch", {0, -2, 0, 1, 0, 0, 5, 0, 2, 1, 0, 0, -4, 4, 0, 0, 0, -4, 0, -4, 0, 0, 0, -1, 2, 0}},
};

// A name that is not found returns -1, which the selection assert then rejects.
int pair_index_of(const std::string& name) {
  for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) {
    if (name == game_plan_pair_name(i)) return i;
  }
  return -1;
}

// Back games. The mover holds the anchors against a racing opponent and
// trails 163 pips; the flips are the opponent's back games.
Board with_racing_opponent(std::initializer_list<std::pair<int, int>> mover) {
  Board b = make_board(mover);
  // The opponent keeps 5+5+3+2 = 15 checkers on points 13 to 16.
  for (auto [p, n] : {std::pair{13, -5}, {14, -5}, {15, -3}, {16, -2}}) b[p] = n;
  return b;
}
// Names give the mover's pips and anchors; for example 22*2 + 20*2 + 10*8 + 9*2 + 8*1 = 190.
const Board kTwoAnchors190 = with_racing_opponent({{22, 2}, {20, 2}, {10, 8}, {9, 2}, {8, 1}});
// 22*4 + 20*3 + 8*6 + 7*2 = 210, with 4+3 = 7 checkers back on the two anchors.
const Board kTwoAnchors210Seven = with_racing_opponent({{22, 4}, {20, 3}, {8, 6}, {7, 2}});
// 22*4 + 20*2 + 9*8 + 10*1 = 210, with only 6 checkers back.
const Board kTwoAnchors210Six = with_racing_opponent({{22, 4}, {20, 2}, {9, 8}, {10, 1}});
// 22*2 + 21*2 + 20*2 + 6*9 = 180.
const Board kThreeAnchors180 = with_racing_opponent({{22, 2}, {21, 2}, {20, 2}, {6, 9}});
// Snake (made points 13 to 16) that is also a containment position.
const Board kSnakeContainment = make_board(
    {{13, 2}, {14, 2}, {15, 2}, {16, 2}, {6, 7}, {3, -1}, {19, -2}, {20, -2}, {21, -2}, {22, -2}, {23, -2}});
// Back-game phase 2 outside the categories.
const Board kPhaseTwo = {0, 0, 1, -1, 1, 0, 1, -1, 1, -1, 0, 1, 0, 4, 0, 0, 0, -1, 1, 0, 0, 2, 3, -6, -5, 0};
// This is the purerace board, which selects network 0.
const Board kRace = kPairBoards[0].board;
const Board kGammonWin = make_board({{7, -15}});

std::vector<std::shared_ptr<NeuralNetwork>> seeded_networks(int n) {
  std::vector<std::shared_ptr<NeuralNetwork>> nets;
  // Network 0 takes the 196-input encoding and every other network takes 244 inputs. The same 4 is
  // given below as each file's hidden size.
  for (int i = 0; i < n; ++i) nets.push_back(seeded_network(i == 0 ? 196 : 244, 100 + i, 4));
  return nets;
}

// Weight files of seeded_networks(24), written once.
const std::vector<std::string>& network_files() {
  // A function-local static is built once, even under concurrent first calls. Twenty-four files
  // cover the largest phased layout.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const auto nets = seeded_networks(24);
    for (size_t i = 0; i < nets.size(); ++i) out.push_back(saved_network(*nets[i], "pair" + std::to_string(i)));
    return out;
  }();
  return files;
}

// Returns the first n files.
std::vector<std::string> files(int n) { return {network_files().begin(), network_files().begin() + n}; }

BackgameAwarePairStrategy backgame(int n, bool phased) {
  // Every hidden size is 4, matching the networks that were saved.
  return BackgameAwarePairStrategy(files(n), std::vector<int>(n, 4), phased);
}

GamePlanPairStrategy::Networks as_array(const std::vector<std::shared_ptr<NeuralNetwork>>& nets) {
  GamePlanPairStrategy::Networks a;
  // nets must hold at least GAME_PLAN_PAIR_COUNT networks.
  for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) a[i] = nets[i];
  return a;
}

}  // namespace

TEST(GamePlanPairStrategy, EachPairHasItsNetworkAndEncoding) {
  const auto nets = seeded_networks(GAME_PLAN_PAIR_COUNT);
  const GamePlanPairStrategy s(as_array(nets));
  const Board other = starting_board();
  for (const PairBoard& pb : kPairBoards) {
    const int idx = pair_index_of(pb.name);
    ASSERT_EQ(s.select_nn_idx(pb.board), idx) << pb.name;
    EXPECT_EQ(s.nns()[idx], nets[idx]) << pb.name;
    // idx == 0 selects the race encoding used only by the purerace network.
    const Probs p = forward_encoded(*nets[idx], idx == 0, pb.board);
    EXPECT_EQ(s.evaluate_probs(pb.board, false), p) << pb.name;
    EXPECT_EQ(s.probs_with_nn(pb.board, idx), p) << pb.name;
    EXPECT_DOUBLE_EQ(s.evaluate(pb.board, true), cubeless_equity_of(p)) << pb.name;
    // The second argument is the board before the move. The starting board is therefore scored
    // with the network chosen by pb.board, not by itself.
    EXPECT_EQ(s.evaluate_probs(other, pb.board), forward_encoded(*nets[idx], idx == 0, other)) << pb.name;
  }
}

TEST(GamePlanPairStrategy, PairIndexCountsAPureraceOpponentAsRacing) {
  // Indices run mover plan by opponent plan. A purerace opponent counts as racing, so priming
  // against purerace gives 9 (prim_race). A purerace mover gives 0 whatever the opponent.
  EXPECT_EQ(GamePlanPairStrategy::pair_network_index(GamePlan::ANCHORING, GamePlan::RACING), 13);
  EXPECT_EQ(GamePlanPairStrategy::pair_network_index(GamePlan::RACING, GamePlan::ATTACKING), 2);
  EXPECT_EQ(GamePlanPairStrategy::pair_network_index(GamePlan::PRIMING, GamePlan::PURERACE), 9);
  EXPECT_EQ(GamePlanPairStrategy::pair_network_index(GamePlan::PURERACE, GamePlan::ANCHORING), 0);
}

TEST(GamePlanPairStrategy, RaceFlagChoosesNetworkZeroOrAttAtt) {
  const auto nets = seeded_networks(GAME_PLAN_PAIR_COUNT);
  const GamePlanPairStrategy s(as_array(nets));
  // Race candidates, yet the flag alone decides the network.
  const Board race = make_board({{9, 2}, {8, 2}, {6, 3}, {5, 3}, {4, 3}, {3, 2}, {20, -5}, {21, -5}, {22, -5}});
  ASSERT_TRUE(is_race(race));
  const Boards plays = possible_boards(race, 6, 5);
  ASSERT_GT(plays.size(), 2u);
  auto argmax = [&](int idx) {
    int best = 0;
    for (size_t i = 1; i < plays.size(); ++i) {
      if (cubeless_equity_of(forward_encoded(*nets[idx], idx == 0, plays[i])) >
          cubeless_equity_of(forward_encoded(*nets[idx], idx == 0, plays[best]))) {
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  // With a bool, true selects network 0 and false selects 6, whatever the candidates are.
  EXPECT_EQ(s.best_move_index(plays, true), argmax(0));
  EXPECT_EQ(s.best_move_index(plays, false), argmax(6));
  // This guard makes sure the two networks really disagree, so the two picks above test something.
  EXPECT_NE(argmax(0), argmax(6));
  // Given the pre-move board instead, the race board itself selects network 0.
  EXPECT_EQ(s.best_move_index(plays, race), argmax(0));
}

TEST(GamePlanPairStrategy, BatchUsesTheNetworkOfThePositionBeforeTheMove) {
  const auto nets = seeded_networks(GAME_PLAN_PAIR_COUNT);
  const GamePlanPairStrategy s(as_array(nets));
  for (const PairBoard& pb : kPairBoards) {
    const Boards plays = possible_boards(pb.board, 4, 2);
    const int idx = pair_index_of(pb.name);
    std::vector<double> eq(plays.size());
    std::vector<Probs> probs(plays.size());
    s.batch_evaluate_candidates_equity_probs(plays, pb.board, eq.data(), probs.data());
    for (size_t i = 0; i < plays.size(); ++i) {
      const Probs full = forward_encoded(*nets[idx], idx == 0, plays[i]);
      // Batched passes may differ from single ones by rounding, hence 1e-5.
      for (int k = 0; k < 5; ++k) EXPECT_NEAR(probs[i][k], full[k], 1e-5) << pb.name;
    }
    // An empty candidate list returns -1.
    EXPECT_EQ(s.evaluate_candidates_equity(Boards{}, pb.board, eq.data()), -1);
  }
}

TEST(GamePlanPairStrategy, ConstructionErrors) {
  const std::vector<std::string> paths = files(GAME_PLAN_PAIR_COUNT);
  const std::vector<int> sizes(GAME_PLAN_PAIR_COUNT, 4);
  const GamePlanPairStrategy loaded(paths, sizes);
  const GamePlanPairStrategy shared(as_array(seeded_networks(GAME_PLAN_PAIR_COUNT)));
  // The files hold the same seeded networks, so both constructions must give identical values.
  for (const PairBoard& pb : kPairBoards) EXPECT_EQ(loaded.evaluate(pb.board, false), shared.evaluate(pb.board, false));

  std::vector<std::string> bad_9 = paths;
  bad_9[9] = missing_weights();
  std::vector<int> wrong_size_4 = sizes;
  wrong_size_4[4] = 5;
  auto failure = [](const std::vector<std::string>& p, const std::vector<int>& s) {
    return error_of<std::runtime_error>([&] { GamePlanPairStrategy(p, s); });
  };
  const std::string m = missing_weights();
  EXPECT_EQ(failure(paths, {sizes.begin(), sizes.end() - 1}),
            "GamePlanPairStrategy requires exactly 17 weight paths and hidden sizes, got 17/16");
  EXPECT_EQ(failure(std::vector<std::string>(16, m), sizes),
            "GamePlanPairStrategy requires exactly 17 weight paths and hidden sizes, got 16/17");
  EXPECT_EQ(failure(bad_9, sizes), "Failed to load weights for prim_race: " + m);
  // A hidden size that does not match the file is reported as a load failure for that pair and
  // path.
  EXPECT_EQ(failure(paths, wrong_size_4), "Failed to load weights for race_anch: " + paths[4]);

  auto nets = as_array(seeded_networks(GAME_PLAN_PAIR_COUNT));
  nets[3] = nullptr;
  // A null network, or a 196-input network in a slot that needs 244 inputs, is refused.
  EXPECT_THROW(GamePlanPairStrategy{nets}, std::invalid_argument);
  nets[3] = seeded_network(196, 1);
  EXPECT_THROW(GamePlanPairStrategy{nets}, std::invalid_argument);
}

TEST(BackgameAwarePairStrategy, CountErrorsNameTheLayouts) {
  const std::string m = missing_weights();
  struct Case {
    bool phased;
    int paths, sizes;
    std::string expected;
  };
  // Unphased layouts take 19, 20 or 21 networks and phased layouts take 22, 23 or 24. Counts
  // outside these, or paths and sizes that differ in number, are refused.
  const Case cases[] = {
      {true, 19, 19, "Phased BackgameAwarePairStrategy requires 22, 23 or 24 weight paths and matching hidden sizes, "
                     "got 19/19"},
      {false, 22, 21, "BackgameAwarePairStrategy requires 19, 20 or 21 weight paths and matching hidden sizes, "
                      "got 22/21"},
      {false, 20, 21, "BackgameAwarePairStrategy requires 19, 20 or 21 weight paths and matching hidden sizes, "
                      "got 20/21"},
      {true, 25, 25, "Phased BackgameAwarePairStrategy requires 22, 23 or 24 weight paths and matching hidden sizes, "
                     "got 25/25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of<std::runtime_error>([&] {
                BackgameAwarePairStrategy(std::vector<std::string>(c.paths, m), std::vector<int>(c.sizes, 4),
                                          c.phased);
              }),
              c.expected)
        << c.paths << "/" << c.sizes;
  }
  std::vector<std::string> bad = files(21);
  bad[5] = m;
  // In these layouts a failed load names the index, not a pair name.
  EXPECT_EQ(error_of<std::runtime_error>([&] { BackgameAwarePairStrategy(bad, std::vector<int>(21, 4), false); }),
            "Failed to load weights for index 5: " + m);
}

TEST(BackgameAwarePairStrategy, NetworkChoiceByLayout) {
  struct Case {
    const char* name;
    int n;
    bool phased;
    Board board;
    int expected;
  };
  // Indices 0–16 are the pairs. Beyond them, the expected index depends on the layout size, on
  // whether the mover or the opponent holds the back game, on checkers back and pips, and on the
  // phased categories; BLEND_MOVER and BLEND_OPPONENT stand for blended evaluations.
  const Case cases[] = {
      {"19: two anchors", 19, false, kTwoAnchors210Seven, 17},
      {"19: opponent's back game", 19, false, flip(kTwoAnchors210Seven), 18},
      {"21: two anchors, 190 pips", 21, false, kTwoAnchors190, 17},
      {"21: two anchors, 210 pips, seven back", 21, false, kTwoAnchors210Seven, BackgameAwarePairStrategy::BLEND_MOVER},
      {"21: two anchors, 210 pips, six back", 21, false, kTwoAnchors210Six, 17},
      {"21: three anchors", 21, false, kThreeAnchors180, BackgameAwarePairStrategy::BLEND_MOVER},
      {"21: opponent, three anchors", 21, false, flip(kThreeAnchors180), BackgameAwarePairStrategy::BLEND_OPPONENT},
      {"21: opponent, six back", 21, false, flip(kTwoAnchors210Six), 18},
      {"20: category double", 20, false, kTwoAnchors190, 19},
      {"20: category middle", 20, false, kThreeAnchors180, 18},
      {"20: category middle, opponent", 20, false, flip(kThreeAnchors180), 18},
      {"22: snake and containment", 22, true, kSnakeContainment, 21},
      {"23: snake and containment", 23, true, kSnakeContainment, 22},
      {"24: snake and containment", 24, true, kSnakeContainment, 22},
      {"24: massive", 24, true, kThreeAnchors180, 23},
      {"23: massive is a category", 23, true, kThreeAnchors180, 18},
      {"22: phase two", 22, true, kPhaseTwo, 20},
      {"19: no back game", 19, false, starting_board(), 16},
  };
  for (const Case& c : cases) EXPECT_EQ(backgame(c.n, c.phased).select_nn_idx(c.board), c.expected) << c.name;
  // A race picks network 0 in every layout.
  for (int n : {19, 20, 21, 22, 23, 24}) EXPECT_EQ(backgame(n, n > 21).select_nn_idx(kRace), 0) << n;
}

TEST(BackgameAwarePairStrategy, RootPins) {
  ::unsetenv("SELVANE_NO_ROOT_ROUTING");
  // Only the phased 23 and 24 layouts pin network 22 at the root by default; the unset environment
  // variable makes this the starting point.
  EXPECT_EQ(backgame(23, true).root_pinned(), std::vector<int>{22});
  EXPECT_EQ(backgame(24, true).root_pinned(), std::vector<int>{22});
  EXPECT_TRUE(backgame(22, true).root_pinned().empty());
  EXPECT_TRUE(backgame(21, false).root_pinned().empty());

  BackgameAwarePairStrategy s = backgame(23, true);
  EXPECT_EQ(s.root_pin_for(kSnakeContainment), 22);
  EXPECT_EQ(s.root_pin_for(starting_board()), -1);
  // Clearing the pins removes the root pin, and a new list pins only the boards that select a
  // listed network.
  s.set_root_pinned({});
  EXPECT_EQ(s.root_pin_for(kSnakeContainment), -1);
  s.set_root_pinned({0});
  EXPECT_EQ(s.root_pin_for(kRace), 0);
  EXPECT_EQ(s.root_pin_for(starting_board()), -1);

  for (const char* value : {"", "1"}) {
    ::setenv("SELVANE_NO_ROOT_ROUTING", value, 1);
    const BackgameAwarePairStrategy off = backgame(23, true);
    EXPECT_TRUE(off.root_pinned().empty()) << '"' << value << '"';
    EXPECT_EQ(off.root_pin_for(kSnakeContainment), -1);
  }
  ::unsetenv("SELVANE_NO_ROOT_ROUTING");
}

TEST(BackgameAwarePairStrategy, BlendWeights) {
  struct Case {
    int pips, anchors;
    float expected;
  };
  // As the cases show, the pip part is 0.5 at 170 pips or fewer, rises by 1/120 per pip, and
  // reaches 1 at 230. It is then scaled by 0.6 for up to two anchors, 0.7 for three and 0.8 for
  // four or more. For example, 200 pips and 3 anchors give fma(30, 1/120, 0.5) * 0.7 = 0.75 * 0.7.
  const Case cases[] = {
      {170, 2, 0.5f * 0.6f}, {120, 1, 0.5f * 0.6f},  {200, 3, std::fma(30.0f, 0.008333334f, 0.5f) * 0.7f},
      {229, 4, std::fma(59.0f, 0.008333334f, 0.5f) * 0.8f}, {230, 4, 1.0f * 0.8f}, {300, 6, 0.8f},
  };
  for (const Case& c : cases) {
    // Exact equality pins down the fma form of the computation.
    EXPECT_EQ(BackgameAwarePairStrategy::blend_weight(c.pips, c.anchors), c.expected) << c.pips << "/" << c.anchors;
  }
  EXPECT_NEAR(BackgameAwarePairStrategy::blend_weight(200, 3), 0.75f * 0.7f, 1e-6);
}

TEST(BackgameAwarePairStrategy, BlendedEvaluations) {
  const BackgameAwarePairStrategy s = backgame(21, false);
  const auto& nns = s.nns();
  auto blend = [&](const Board& b, int first, int second, float w) {
    const auto in = compute_extended_contact_inputs(b);
    const Probs p1 = nns[first]->forward(in.data()), p2 = nns[second]->forward(in.data());
    Probs out;
    // The blend is p1 + w*(p2 - p1), fused so it rounds exactly as the strategy's own computation
    // does.
    for (int k = 0; k < 5; ++k) out[k] = std::fma(w, p2[k] - p1[k], p1[k]);
    return out;
  };
  const Board mover = kThreeAnchors180;  // 180 pips, three anchors
  const Board opponent = flip(kTwoAnchors210Seven);  // opponent: 210 pips, two anchors
  // The mover's blend uses networks 17 and 19, and the opponent's uses 18 and 20, each weighted by
  // its own pips and anchors.
  const Probs mover_blend = blend(mover, 17, 19, BackgameAwarePairStrategy::blend_weight(180, 3));
  const Probs opponent_blend = blend(opponent, 18, 20, BackgameAwarePairStrategy::blend_weight(210, 2));
  EXPECT_EQ(s.blended_backgame_probs(mover, true), mover_blend);
  EXPECT_EQ(s.blended_backgame_probs(opponent, false), opponent_blend);
  EXPECT_EQ(s.evaluate_probs(mover, false), mover_blend);
  // Indices 1001 and 1234, which are not network indices, still give the blend the board selects.
  EXPECT_EQ(s.probs_with_nn(opponent, 1001), opponent_blend);
  EXPECT_EQ(s.probs_with_nn(opponent, 1234), opponent_blend);

  // Every candidate of a blended position is blended on itself.
  const Boards plays = possible_boards(mover, 5, 3);
  std::vector<double> eq(plays.size());
  std::vector<Probs> probs(plays.size());
  Probs best{};
  // The batch call returns the index of the best candidate.
  const int i13 = s.batch_evaluate_candidates_equity_probs(plays, mover, eq.data(), probs.data());
  int expected_best = 0;
  for (size_t i = 0; i < plays.size(); ++i) {
    // Each candidate is blended on its own pips and anchors, not on those of the position before
    // the move.
    const Probs p = s.blended_backgame_probs(plays[i], true);
    EXPECT_EQ(probs[i], p);
    EXPECT_EQ(eq[i], cubeless_equity_of(p));
    if (eq[i] > eq[expected_best]) expected_best = static_cast<int>(i);
    EXPECT_EQ(s.evaluate_probs(plays[i], mover), p);
  }
  EXPECT_EQ(i13, expected_best);
  EXPECT_EQ(s.batch_evaluate_candidates_equity(plays, mover, eq.data()), expected_best);
  EXPECT_EQ(s.batch_evaluate_candidates_best_prob(plays, mover, nullptr, &best), expected_best);
  EXPECT_EQ(best, probs[expected_best]);
  EXPECT_EQ(s.best_move_index(plays, mover), expected_best);

  // The race flag alone never blends.
  EXPECT_EQ(s.best_move_index(Boards{mover, mover}, false), 0);
}

// With every candidate at equity 2, the tie must go to the first in the list.
TEST(BackgameAwarePairStrategy, BlendPassesKeepListOrderOnTies) {
  // The back-game networks answer exactly a gammon win, equity 2, like kGammonWin.
  std::vector<std::string> paths = files(21);
  for (int i = 17; i <= 20; ++i) {
    // These saturated back-game networks need 8 hidden units, which the sizes below give.
    paths[i] = saturated_network(244, {true, true, false, false, false}, "sat" + std::to_string(i));
  }
  std::vector<int> sizes(21, 4);
  for (int i = 17; i <= 20; ++i) sizes[i] = 8;
  const BackgameAwarePairStrategy s(paths, sizes, false);
  const Board pre = kThreeAnchors180;
  ASSERT_EQ(s.select_nn_idx(pre), BackgameAwarePairStrategy::BLEND_MOVER);
  const Boards plays = {kThreeAnchors180, kGammonWin};
  double eq[2];
  Probs probs[2];
  EXPECT_EQ(s.batch_evaluate_candidates_equity(plays, pre, eq), 0);
  EXPECT_EQ(s.batch_evaluate_candidates_equity_probs(plays, pre, eq, probs), 0);
  EXPECT_EQ(eq[0], 2.0);
  // The second candidate still gets the saturated probabilities, so losing the tie does not come
  // from a lower value.
  EXPECT_EQ(probs[1], (Probs{1, 1, 0, 0, 0}));
}

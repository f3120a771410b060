// Networks whose outputs are NaN (weights that overflowed in training): every
// strategy still names one of the candidates, and the TD game loop never
// indexes past its candidate list.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "engine/train/td_loop.h"
#include "tests/engine/td_fixture.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// A network whose every output is NaN: the output biases are NaN.
std::shared_ptr<NeuralNetwork> nan_network(int n_inputs) {
  // Four hidden units are enough because only the output layer is replaced. Every value in it, not
  // just the biases, is overwritten with NaN, so each output is NaN whatever the hidden
  // activations.
  auto nn = std::make_shared<NeuralNetwork>(4, n_inputs, 0.1f, 1);
  std::vector<float> w2 = nn->output_layer();
  for (float& w : w2) w = std::numeric_limits<float>::quiet_NaN();
  // The input layer is passed back unchanged; set_layers takes both layers together, so the
  // existing one has to be supplied.
  nn->set_layers(nn->input_layer(), w2);
  return nn;
}

// The first network takes 196 inputs and the other four take 244, matching the input widths this
// strategy is built with.
std::shared_ptr<GamePlanStrategy> nan_gameplan() {
  return std::make_shared<GamePlanStrategy>(nan_network(196), nan_network(244), nan_network(244), nan_network(244),
                                            nan_network(244));
}

std::shared_ptr<GamePlanPairStrategy> nan_pair() {
  GamePlanPairStrategy::Networks nns;
  // Entry 0 gets 196 inputs and every later entry 244; GAME_PLAN_PAIR_COUNT decides how many
  // entries are filled.
  for (int i = 0; i < GAME_PLAN_PAIR_COUNT; ++i) nns[i] = nan_network(i == 0 ? 196 : 244);
  return std::make_shared<GamePlanPairStrategy>(nns);
}

// Pairs a label for failure messages with a factory, so each test builds its own strategy from
// fresh NaN networks.
struct NanStrategy {
  const char* name;
  std::function<std::shared_ptr<Strategy>()> make;
};

// Covers four strategy types, each wired only to NaN networks; MultiNNStrategy takes its two
// 244-input networks before the 196-input one.
const NanStrategy kNanStrategies[] = {
    {"NNStrategy", [] { return std::make_shared<NNStrategy>(nan_network(196)); }},
    {"MultiNNStrategy",
     [] { return std::make_shared<MultiNNStrategy>(nan_network(244), nan_network(244), nan_network(196)); }},
    {"GamePlanStrategy", [] { return nan_gameplan(); }},
    {"GamePlanPairStrategy", [] { return nan_pair(); }},
};

// Positions with several candidates: the opening, a contact middle game and
// a race.
struct Roll {
  Board board;
  int d1, d2;
};
// Each row is a position and its two dice; the test asserts that each row offers more than one
// legal play.
const Roll kRolls[] = {
    {starting_board(), 3, 1},
    {{0, -2, 0, 0, 0, 0, 4, 0, 3, 0, 0, 0, -5, 4, 0, 0, 0, -3, 0, -5, 0, 2, 0, 0, 2, 0}, 6, 4},
    {{0, 0, 3, 0, 3, 0, 4, 0, 3, 0, 2, 0, 0, 0, 0, -2, 0, -3, 0, -4, 0, -3, 0, -3, 0, 0}, 6, 4},
};

}  // namespace

// Every strategy is checked on every position.
TEST(NanOutputs, EveryStrategyNamesACandidate) {
  for (const NanStrategy& s : kNanStrategies) {
    const std::shared_ptr<Strategy> strategy = s.make();
    for (const Roll& r : kRolls) {
      const Boards candidates = possible_boards(r.board, r.d1, r.d2);
      // With a single candidate, index 0 would pass trivially, so each position must offer at
      // least two.
      ASSERT_GT(candidates.size(), 1u);
      const int n = static_cast<int>(candidates.size());
      std::vector<double> equities(candidates.size());
      // Four entry points return an index: the choice given the pre-move board, the choice given
      // only the race flag, and the two equity paths, which also fill equities.
      const int answers[] = {
          strategy->best_move_index(candidates, r.board),
          strategy->best_move_index(candidates, is_race(r.board)),
          strategy->evaluate_candidates_equity(candidates, r.board, equities.data()),
          strategy->batch_evaluate_candidates_equity(candidates, r.board, equities.data()),
      };
      // Each answer must lie in [0, n), even though every evaluation is NaN.
      for (int a : answers) {
        EXPECT_GE(a, 0) << s.name;
        EXPECT_LT(a, n) << s.name;
      }
    }
  }
}

namespace {

// A learner over the game-plan networks: choose is the strategy's, or a
// fixed answer when one is set.
struct NanLearner {
  std::shared_ptr<GamePlanStrategy> strategy = nan_gameplan();
  std::shared_ptr<NeuralNetwork> nn = nan_network(244);
  std::optional<int> answer;
  // Every position is handed the same NaN 244-input network.
  td::NetChoice network_for(const Board&) const { return {nn.get(), false, -1}; }
  int choose(const Boards& candidates, const Board& pre) const {
    // A set answer bypasses the strategy, which lets a test inject an index outside the candidate
    // list.
    return answer ? *answer : strategy->best_move_index(candidates, pre);
  }
};

}  // namespace

using NanTraining = TrainingTest;

TEST_F(NanTraining, GamesOfNetworksAnsweringNaNEnd) {
  const std::string name = "m";
  const std::string folder = dir();
  td::TdRun run({20, 0.1f, 0.1f, 5, 20, folder, name}, ".weights", {});
  NanLearner learner;
  // Each of twenty games driven by NaN evaluations must finish with a nonzero result.
  for (int game = 0; game < 20; ++game) {
    const td::GameEnd end = run.play_standard_game(learner);
    EXPECT_NE(end.result, 0) << game;
  }
}

TEST_F(NanTraining, AChoiceOutsideTheCandidatesIsAnError) {
  const std::string name = "m";
  const std::string folder = dir();
  td::TdRun run({1, 0.1f, 0.1f, 5, 1, folder, name}, ".weights", {});
  // Three out-of-range choices: a negative value, a moderate positive value and the largest int.
  for (int answer : {-1, 32, std::numeric_limits<int>::max()}) {
    // A fresh learner for each answer keeps one injected value from carrying into the next game.
    NanLearner learner;
    learner.answer = answer;
    const std::string message = error_of<std::runtime_error>([&] { run.play_standard_game(learner); });
    // rfind with position 0 tests for a prefix: the message must start with the rejected index,
    // and the text after "of " is not checked.
    EXPECT_EQ(message.rfind("move choice named candidate " + std::to_string(answer) + " of ", 0), 0u) << message;
  }
}

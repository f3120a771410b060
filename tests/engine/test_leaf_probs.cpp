/*
 * Checks batch_leaf_probs and leaf_probs_1ply against each strategy's own evaluation of single
 * boards. Twenty-one seeded networks are built, saved once per process and shared between two pair
 * strategies, and a bear-off database is generated once. Leaf lists are every unfinished play from
 * six positions under three rolls. The tests cover the pair strategies sharing one batched pass, a
 * pinned network taking only contact leaves, and bear-off wrappers, single or nested, that answer
 * their own positions and pass the rest through unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/bearoff_db.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/search/leaf_probs.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

std::vector<std::string> network_paths(int n) {
  // The static lambda builds and saves the networks once. The first takes 196 inputs and the rest
  // 244, with seeds 300 to 320.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 21; ++i) {
      out.push_back(saved_network(*seeded_network(i == 0 ? 196 : 244, 300 + i, 6), "leaf" + std::to_string(i)));
    }
    return out;
  }();
  // Returns the first n saved files; n must not exceed 21.
  return {files.begin(), files.begin() + n};
}

std::shared_ptr<GamePlanPairStrategy> pair_strategy() {
  return std::make_shared<GamePlanPairStrategy>(network_paths(17), std::vector<int>(17, 6));
}

// The 21-network layout, whose long back games take blended evaluations.
std::shared_ptr<BackgameAwarePairStrategy> backgame_strategy() {
  return std::make_shared<BackgameAwarePairStrategy>(network_paths(21), std::vector<int>(21, 6), false);
}

const BearoffDB& generated_db() {
  static const auto db = [] {
    auto d = std::make_unique<BearoffDB>();
    d->generate();
    return d;
  }();
  return *db;
}

// The unfinished plays of one roll of contact, back-game, race and bear-off
// positions: what one batch of the recursion evaluates.
std::vector<Boards> leaf_lists() {
  const Board positions[] = {
      contact_position(),
      starting_board(),
      {0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, -3, -3, -3, -2, -2, 2, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 0, 4, 2, 0},
      {0, 2, 2, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -3, -3, -2, -2, 0, 0},
      {0, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -2, -3, 0, 0},
  };
  std::vector<Boards> out;
  for (const Board& p : positions) {
    for (const auto& [d1, d2] : {std::pair{6, 5}, std::pair{3, 1}, std::pair{2, 2}}) {
      Boards plays;
      for (const Board& b : possible_boards(p, d1, d2)) {
        // Finished games are dropped, leaving only plays that need an evaluation. Six positions
        // times three rolls give 18 lists.
        if (check_game_over(b) == 0) plays.push_back(b);
      }
      out.push_back(plays);
    }
  }
  return out;
}

std::vector<Probs> batch(const Strategy& s, const Boards& boards, int pin) {
  std::vector<int> idx(boards.size());
  std::iota(idx.begin(), idx.end(), 0);
  // Entries start at -1, so any board left unwritten shows up as a mismatch.
  std::vector<Probs> probs(boards.size(), Probs{-1, -1, -1, -1, -1});
  batch_leaf_probs(s, boards, idx.data(), static_cast<int>(idx.size()), probs.data(), pin);
  return probs;
}

void expect_near(const Probs& a, const Probs& b, const std::string& what) {
  // The tolerance lets a batched pass differ from a single evaluation in the last bits.
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(a[j], b[j], 2e-5) << what << " output " << j;
}

}  // namespace

TEST(LeafProbs, PairStrategiesShareTheFirstLayerWithinANetwork) {
  const auto pair = pair_strategy();
  const auto backgame = backgame_strategy();
  int blended = 0;
  for (const Boards& boards : leaf_lists()) {
    const std::vector<Probs> from_pair = batch(*pair, boards, -1);
    const std::vector<Probs> from_backgame = batch(*backgame, boards, -1);
    for (size_t i = 0; i < boards.size(); ++i) {
      expect_near(from_pair[i], pair->evaluate_probs(boards[i], is_race(boards[i])), "pair " + std::to_string(i));
      const int idx = backgame->select_nn_idx(boards[i]);
      // Indices from 1000 up are the blended cases, which must match exactly.
      if (idx >= 1000) {
        ++blended;
        EXPECT_EQ(from_backgame[i], backgame->probs_with_nn(boards[i], idx));  // never a network pass of its own
      } else {
        expect_near(from_backgame[i], backgame->probs_with_nn(boards[i], idx), "backgame " + std::to_string(i));
      }
    }
  }
  // At least one leaf must be blended, or the exact branch never ran.
  EXPECT_GT(blended, 0);
}

TEST(LeafProbs, PinnedNetworkEvaluatesContactLeavesOnly) {
  const auto backgame = backgame_strategy();
  const int pin = 5;
  for (const Boards& boards : leaf_lists()) {
    const std::vector<Probs> pinned = batch(*backgame, boards, pin);
    for (size_t i = 0; i < boards.size(); ++i) {
      const bool race = is_race(boards[i]);
      // Race leaves keep the strategy's own choice of network, and only contact leaves take the
      // pin.
      const int idx = race ? backgame->select_nn_idx(boards[i]) : pin;
      expect_near(pinned[i], backgame->probs_with_nn(boards[i], idx), std::to_string(i));
      EXPECT_EQ(leaf_probs_1ply(*backgame, boards[i], race, pin),
                race ? backgame->evaluate_probs(boards[i], true) : backgame->probs_with_nn(boards[i], pin));
    }
  }
  // Other strategies ignore the pin.
  const auto pair = pair_strategy();
  const Board b = contact_plays()[0];
  // A pair strategy given the same pin returns its plain evaluation.
  EXPECT_EQ(leaf_probs_1ply(*pair, b, false, pin), pair->evaluate_probs(b, false));
}

TEST(LeafProbs, BearoffLayersAnswerTheirPositionsAndHandOnTheRest) {
  const BearoffDB& db = generated_db();
  const auto backgame = backgame_strategy();
  const auto five = small_five_networks();
  for (const std::shared_ptr<Strategy>& inner : {std::shared_ptr<Strategy>(backgame), std::shared_ptr<Strategy>(five)}) {
    const BearoffStrategy wrapped(inner, &db);
    const BearoffStrategy twice(std::make_shared<BearoffStrategy>(inner, &db), &db);
    for (int pin : {-1, 5}) {
      int looked_up = 0;
      for (const Boards& boards : leaf_lists()) {
        const std::vector<Probs> once = batch(wrapped, boards, pin);
        const std::vector<Probs> plain = batch(*inner, boards, pin);
        // Wrapping twice must give the same batch as wrapping once.
        EXPECT_EQ(batch(twice, boards, pin), once);
        for (size_t i = 0; i < boards.size(); ++i) {
          if (!db.is_bearoff(boards[i])) {
            // Positions outside the database must come back exactly as the inner strategy gives
            // them.
            EXPECT_EQ(once[i], plain[i]) << i;
            continue;
          }
          ++looked_up;
          EXPECT_EQ(once[i], db.lookup_probs(boards[i], true));
          EXPECT_EQ(leaf_probs_1ply(wrapped, boards[i], is_race(boards[i]), pin), db.lookup_probs(boards[i], true));
        }
      }
      // Each pin setting must reach at least one database position.
      EXPECT_GT(looked_up, 0);
    }
  }
  // Through the wrapper the pinned network still reaches contact leaves.
  const BearoffStrategy wrapped(backgame, &db);
  const Board b = contact_plays()[0];
  // The pin passes through the bear-off wrapper to the inner back-game strategy.
  EXPECT_EQ(leaf_probs_1ply(wrapped, b, false, 5), backgame->probs_with_nn(b, 5));
}

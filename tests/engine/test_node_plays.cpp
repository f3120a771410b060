// The plays a node of the cubeful recursion evaluated for one roll, kept for
// its other rolls: the table itself, and that a search which shares them
// gives the values of one that evaluates every list whole.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/board/moves.h"
#include "engine/cube/cube.h"
#include "engine/search/candidate_memo.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/cubeful.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/leaf_probs.h"
#include "engine/search/node_plays.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using tavrin::search_detail::NodePlays;
using tavrin::search_detail::play_hash;

namespace {

// The plays of every roll of a middle game: many boards, some alike.
Boards many_plays() {
  Boards all;
  for (int d1 = 1; d1 <= 6; ++d1) {
    for (int d2 = d1; d2 <= 6; ++d2) {
      const Boards plays = possible_boards(tavrin::testing::contact_position(), d1, d2);
      all.insert(all.end(), plays.begin(), plays.end());
    }
  }
  return all;
}

Probs probs_of(int i) { return {0.001f * static_cast<float>(i), 0.5f, 0.25f, 0.125f, 0.0625f}; }

// The same five networks, but not of the type whose values the recursion
// shares between the rolls of a node.
class OtherTypeOfFiveNetworks : public GamePlanStrategy {
 public:
  using GamePlanStrategy::GamePlanStrategy;
};

}  // namespace

TEST(NodePlays, FindsWhatWasRecordedUntilCleared) {
  const Boards boards = many_plays();
  NodePlays plays;
  plays.clear();
  // Under their own hashes, and under one hash for all: whole boards decide.
  for (const bool one_hash : {false, true}) {
    SCOPED_TRACE(one_hash ? "one hash" : "own hashes");
    auto hash = [&](const Board& b) { return one_hash ? uint64_t{42} : play_hash(b); };
    const int n = one_hash ? 200 : static_cast<int>(boards.size());
    for (int i = 0; i < n; ++i) {
      if (plays.find(boards[i], hash(boards[i])) == nullptr) plays.insert(boards[i], hash(boards[i]), probs_of(i));
    }
    for (int i = 0; i < n; ++i) {
      // A board listed twice keeps the value of its first listing.
      int first = 0;
      while (boards[first] != boards[i]) ++first;
      const Probs* p = plays.find(boards[i], hash(boards[i]));
      ASSERT_NE(p, nullptr) << i;
      EXPECT_EQ(*p, probs_of(first)) << i;
    }
    plays.clear();
    for (int i = 0; i < n; ++i) ASSERT_EQ(plays.find(boards[i], hash(boards[i])), nullptr) << i;
  }
}

TEST(NodePlays, AFullTableKeepsWhatItHasAndTakesNoMore) {
  NodePlays plays;
  plays.clear();
  Board b{};
  auto board_of = [&](int i) {
    b[1] = i;
    return b;
  };
  for (int i = 0; i < 5000; ++i) plays.insert(board_of(i), play_hash(board_of(i)), probs_of(i));
  int kept = 0;
  for (int i = 0; i < 5000; ++i) {
    if (const Probs* p = plays.find(board_of(i), play_hash(board_of(i)))) {
      EXPECT_EQ(*p, probs_of(i));
      EXPECT_EQ(i, kept) << "the first ones are kept";
      ++kept;
    }
  }
  EXPECT_GT(kept, 1000);
  EXPECT_LT(kept, 5000);
}

TEST(NodePlays, SharedPlaysChangeNoValueOfTheSearch) {
  // A strategy whose plays a node shares between its rolls and one whose
  // plays it evaluates roll by roll, over the same networks: the same values
  // bit for bit, with and without a candidate memo, on one thread and many.
  std::shared_ptr<NeuralNetwork> nets[5];
  for (int i = 0; i < 5; ++i) nets[i] = std::make_shared<NeuralNetwork>(8, i == 0 ? 196 : 244, 0.5f, 21 + i);
  const GamePlanStrategy shared(nets[0], nets[1], nets[2], nets[3], nets[4]);
  const OtherTypeOfFiveNetworks whole(nets[0], nets[1], nets[2], nets[3], nets[4]);
  ASSERT_TRUE(leaf_probs_per_board(shared));
  ASSERT_FALSE(leaf_probs_per_board(whole));
  const Board race = tavrin::testing::short_race();
  const Board bar = {1, 0, 0, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -3, -3, -2, -2, 0, 2, 1};
  CubeInfo money(1, CENTERED);
  money.jacoby = true;
  CubeInfo match(2, PLAYER);
  match.away1 = 5;
  match.away2 = 3;
  for (const Board& b : {tavrin::testing::contact_position(), race, bar}) {
    for (int plies : {2, 3}) {
      for (int threads : {1, 4}) {
        for (bool memo : {false, true}) {
          SCOPED_TRACE("plies " + std::to_string(plies) + " threads " + std::to_string(threads) +
                       (memo ? " memo" : ""));
          for (const CubeInfo& c : {money, match}) {
            std::optional<CandidateMemoScope> scope;
            if (memo) scope.emplace();
            clear_cubeful_eval_cache();
            const CubeDecision a = cube_decision_nply(b, c, shared, plies, MoveFilter{}, threads, nullptr);
            const Probs pa = cubeful_probs_nply(b, c, shared, plies, MoveFilter{}, threads, nullptr);
            clear_cubeful_eval_cache();
            const CubeDecision w = cube_decision_nply(b, c, whole, plies, MoveFilter{}, threads, nullptr);
            const Probs pw = cubeful_probs_nply(b, c, whole, plies, MoveFilter{}, threads, nullptr);
            EXPECT_EQ(a.equity_nd, w.equity_nd);
            EXPECT_EQ(a.equity_dt, w.equity_dt);
            EXPECT_EQ(a.optimal_equity, w.optimal_equity);
            EXPECT_EQ(pa, pw);
          }
        }
      }
    }
  }
}

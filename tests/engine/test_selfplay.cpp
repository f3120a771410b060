/*
 * Tests the self-play series code: dice drawn from an mt19937, the GameStats tally and its
 * points-per-game average, single games, and seeded series on one or many threads. Three local
 * strategies wrap PubEval or throw, so the tests can see which choices a game asks for, make
 * choices slow, or make evaluation fail. Threaded series are checked against plain play_games runs
 * of per-thread shares and seeds. Stop checks and strategy errors must reach the caller, in both
 * cases before a long series plays on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/train/selfplay.h"
#include "tests/engine/network_files.h"

using namespace tavrin;

namespace {

// The public evaluator, recording the pre-move board and candidate count of
// every choice it is asked for (single-threaded use only).
class Recording : public Strategy {
 public:
  double evaluate(const Board& post, bool race) const override { return pe_.evaluate(post, race); }
  // Logs the board and candidate count before deferring to the base class's pick, so the choice
  // itself is unchanged.
  int best_move_index(const Boards& candidates, const Board& pre) const override {
    calls.emplace_back(pre, candidates.size());
    return Strategy::best_move_index(candidates, pre);
  }
  using Strategy::best_move_index;

  // A plain vector with no locking, which is why Recording must stay on one thread.
  mutable std::vector<std::pair<Board, size_t>> calls;

 private:
  PubEval pe_;
};

class Failing : public Strategy {
 public:
  // Every evaluation throws, so any move choice that reaches evaluate fails and the error must
  // leave play_games_parallel from either seat.
  double evaluate(const Board&, bool) const override { throw std::runtime_error("evaluation failed"); }
};

// The public evaluator, slow to choose: a game takes far longer than a stop interval.
class SlowChooser : public Strategy {
 public:
  double evaluate(const Board& post, bool race) const override { return pe_.evaluate(post, race); }
  int best_move_index(const Boards& candidates, const Board& pre) const override {
    choices.fetch_add(1);
    // The 20 ms sleep per choice makes a game far longer than a stop interval, so a stop lands a
    // few choices into a game instead of at its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Strategy::best_move_index(candidates, pre);
  }
  using Strategy::best_move_index;

  // Atomic because one SlowChooser serves both seats on every thread.
  mutable std::atomic<int> choices{0};

 private:
  PubEval pe_;
};

// An empty type thrown by stop checks, so the tests tell a requested stop apart from any other
// exception.
struct StopRequested {};

}  // namespace

namespace tavrin {
// Failure messages show the seven counters.
void PrintTo(const GameStats& s, std::ostream* os) {
  *os << "{" << s.n_games << ", " << s.p1_wins << ", " << s.p1_gammons << ", " << s.p1_backgammons << ", "
      << s.p2_wins << ", " << s.p2_gammons << ", " << s.p2_backgammons << "}";
}
}  // namespace tavrin

TEST(SelfPlay, DieKeepsTheLowThreeBitsAndRedrawsSixAndSeven) {
  for (unsigned seed : {1u, 42u, 5489u}) {
    // raw replays the same stream as rng: take the low three bits, redraw 6 and 7, add one. For
    // example, a draw whose low bits are 3 gives a die of 4. Equality over 2000 draws shows
    // roll_die uses exactly one raw value per try.
    std::mt19937 rng(seed), raw(seed);
    std::vector<int> seen(7, 0);
    for (int k = 0; k < 2000; ++k) {
      uint32_t v;
      do v = raw() & 7u;
      while (v >= 6u);
      const int d = roll_die(rng);
      ASSERT_EQ(d, static_cast<int>(v) + 1) << "seed " << seed << " draw " << k;
      ++seen[d];
    }
    for (int d = 1; d <= 6; ++d) EXPECT_GT(seen[d], 0) << d;
  }
}

TEST(SelfPlay, GameStatsBucketsAreExclusive) {
  struct Case {
    GameResult r;
    GameStats expected;
  };
  // Results 1 to 3 are a single win, gammon and backgammon for player 1, and their negatives are
  // the same for player 2. Results 0 and 4 count a game but fill no bucket.
  const Case cases[] = {
      {1, {1, 1, 0, 0, 0, 0, 0}},  {2, {1, 0, 1, 0, 0, 0, 0}},  {3, {1, 0, 0, 1, 0, 0, 0}},
      {-1, {1, 0, 0, 0, 1, 0, 0}}, {-2, {1, 0, 0, 0, 0, 1, 0}}, {-3, {1, 0, 0, 0, 0, 0, 1}},
      {0, {1, 0, 0, 0, 0, 0, 0}},  {4, {1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    GameStats s;
    s.record(c.r);
    EXPECT_EQ(s, c.expected) << "result " << c.r;
  }
  GameStats a{2, 1, 1, 0, 0, 0, 0}, b{3, 0, 0, 1, 1, 0, 1};
  a.merge(b);
  EXPECT_EQ(a, (GameStats{5, 1, 1, 1, 1, 0, 1}));
}

TEST(SelfPlay, AveragePointsPerGame) {
  // With no games the average is 0 rather than a division by zero.
  EXPECT_EQ(GameStats{}.avg_ppg(), 0.0);
  // (5 - 3) + 2 * 1 - 3 * 1 over 10 games.
  EXPECT_DOUBLE_EQ((GameStats{10, 5, 1, 0, 3, 0, 1}).avg_ppg(), 0.1);
  // 4 + 2 * 1 - 5 = 1 point over 10 games, which is also 0.1.
  EXPECT_DOUBLE_EQ((GameStats{10, 4, 1, 0, 5, 0, 0}).avg_ppg(), 0.1);
  // Sums beyond 32 bits stay exact.
  EXPECT_DOUBLE_EQ((GameStats{INT_MAX, 0, 0, INT_MAX, 0, 0, 0}).avg_ppg(), 3.0);
}

TEST(SelfPlay, HigherOpeningDieMovesFirstAndOnlyRealChoicesAreAsked) {
  for (unsigned seed = 0; seed < 30; ++seed) {
    // dice replays the opening rolls, drawing pairs until they differ, so the test knows which
    // seat has the higher die and must move first from the starting board.
    std::mt19937 rng(seed), dice(seed);
    int d1, d2;
    do {
      d1 = roll_die(dice);
      d2 = roll_die(dice);
    } while (d1 == d2);
    Recording p1, p2;
    const GameResult r = play_game(p1, p2, rng);
    EXPECT_TRUE(r != 0 && r >= -3 && r <= 3) << r;
    const Recording& opener = d1 > d2 ? p1 : p2;
    ASSERT_FALSE(opener.calls.empty());
    EXPECT_EQ(opener.calls.front().first, starting_board()) << "seed " << seed;
    for (const Recording* s : {&p1, &p2}) {
      for (const auto& [pre, n] : s->calls) {
        // Positions with a single legal play, or none, are never put to a strategy, and no choice
        // is asked for once the game is over.
        EXPECT_GT(n, 1u);
        EXPECT_EQ(check_game_over(pre), 0);
      }
    }
  }
}

TEST(SelfPlay, OneStrategyCanTakeBothSeats) {
  PubEval pe;
  const GameStats s = play_games(pe, pe, 20, 3);
  EXPECT_EQ(s.n_games, 20);
  // The six buckets summing to 20 means every game ended with a decided result.
  EXPECT_EQ(s.p1_wins + s.p1_gammons + s.p1_backgammons + s.p2_wins + s.p2_gammons + s.p2_backgammons, 20);
}

TEST(SelfPlay, SeriesRepeatForASeed) {
  PubEval a(PubEval::TESAURO), b(PubEval::LISTNET);
  EXPECT_EQ(play_games(a, b, 40, 11), play_games(a, b, 40, 11));
  EXPECT_EQ(play_games_parallel(a, b, 40, 11, 3), play_games_parallel(a, b, 40, 11, 3));
  // A different seed gives a different series.
  EXPECT_NE(play_games(a, b, 40, 11), play_games(a, b, 40, 12));
}

TEST(SelfPlay, NoGamesGiveZeros) {
  PubEval pe;
  for (int n : {0, -5}) {
    EXPECT_EQ(play_games(pe, pe, n, 1), GameStats{});
    EXPECT_EQ(play_games_parallel(pe, pe, n, 1, 4), GameStats{});
    EXPECT_EQ(play_games_parallel(pe, pe, n, 1, 0), GameStats{});
  }
}

TEST(SelfPlay, ThreadCount) {
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  // Fewer than 2 hardware threads gives 1, and 17 or more gives half the count, so 32 gives 16.
  // Zero or a negative request uses this count, and any request is capped by the number of games.
  const int hw_used = hw < 2 ? 1 : (hw >= 17 ? hw / 2 : hw);
  struct Case {
    int n_games, n_threads, expected;
  };
  const Case cases[] = {{10, 4, 4}, {3, 8, 3}, {1, 8, 1}, {0, 4, 0}, {1000, 0, hw_used}, {1000, -2, hw_used}};
  for (const Case& c : cases) {
    EXPECT_EQ(series_thread_count(c.n_games, c.n_threads), c.expected) << c.n_games << " games, " << c.n_threads;
  }
}

TEST(SelfPlay, ThreadedSeriesIsTheSumOfSeededShares) {
  const PubEval tesauro(PubEval::TESAURO), listnet(PubEval::LISTNET);
  const GamePlanStrategy networks(tavrin::testing::seeded_network(196, 1), tavrin::testing::seeded_network(244, 2),
                                  tavrin::testing::seeded_network(244, 3), tavrin::testing::seeded_network(244, 4),
                                  tavrin::testing::seeded_network(244, 5));
  struct Case {
    int n_games, n_threads;
    unsigned seed;
    std::vector<int> shares;
  };
  // Games are split with the remainder going to the first threads, so 10 games over 4 threads
  // gives shares of 3, 3, 2 and 2.
  const Case cases[] = {
      {10, 4, 7u, {3, 3, 2, 2}},
      {7, 3, 0xFFFFFFF0u, {3, 2, 2}},  // seeds wrap around 2^32
      {1, 8, 9u, {1}},                 // one game: the calling thread, as play_games
      {5, 1, 3u, {5}},
  };
  const std::pair<const Strategy*, const Strategy*> pairings[] = {{&tesauro, &listnet}, {&networks, &tesauro}};
  for (const auto& [a, b] : pairings) {
    for (const Case& c : cases) {
      GameStats expected;
      for (size_t i = 0; i < c.shares.size(); ++i) {
        // Share i uses seed + i * 1000003 in unsigned arithmetic, so seeds near 2^32 wrap around.
        expected.merge(play_games(*a, *b, c.shares[i], c.seed + static_cast<unsigned>(i) * 1000003u));
      }
      EXPECT_EQ(play_games_parallel(*a, *b, c.n_games, c.seed, c.n_threads), expected)
          << c.n_games << " games on " << c.n_threads << " threads";
    }
  }
}

TEST(SelfPlay, StopCheckEndsALongSeries) {
  PubEval pe;
  for (int threads : {1, 4}) {
    int checks = 0;
    const StopCheck stop = [&checks] {
      if (++checks == 2) throw StopRequested{};
    };
    EXPECT_THROW(play_games_parallel(pe, pe, INT_MAX, 1, threads, stop), StopRequested) << threads;
    EXPECT_EQ(checks, 2);
  }
  int checks = 0;
  // A stop check that never throws leaves the totals equal to those of a run without one.
  const GameStats s = play_games_parallel(pe, pe, 200, 1, 4, [&checks] { ++checks; });
  EXPECT_EQ(s, play_games_parallel(pe, pe, 200, 1, 4));
}

TEST(SelfPlay, AStopEndsTheGamesBetweenMoves) {
  // A game holds some thirty choices of each side; the stop comes after the
  // first interval, a few choices in.
  for (int threads : {1, 2}) {
    const SlowChooser slow;
    const StopCheck stop = [] { throw StopRequested{}; };
    EXPECT_THROW(play_games_parallel(slow, slow, 10, 1, threads, stop), StopRequested) << threads;
    // Each thread makes at most six choices before the thrown stop ends its game.
    EXPECT_LE(slow.choices.load(), 6 * threads) << threads;
  }
}

TEST(SelfPlay, StrategyFailureReachesTheCaller) {
  PubEval pe;
  Failing bad;
  for (int threads : {1, 4}) {
    EXPECT_THROW(play_games_parallel(bad, pe, 50, 1, threads), std::runtime_error) << threads;
    EXPECT_THROW(play_games_parallel(pe, bad, 50, 1, threads), std::runtime_error) << threads;
  }
}

// The batch frame (threads started per call) and the ordering of scored plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "network_files.h"
#include "search_fixtures.h"
#include "python/adapters/batch_frame.h"
#include "python/adapters/batch_items.h"

using namespace tavrin;
using namespace tavrin::adapters;

namespace {

// Starts real threads until `allowed` have started, then fails as the system
// does when it cannot create one more.
BatchThreadStarter failing_after(int allowed, std::atomic<int>& started) {
  // Counts the threads that actually start. Once `allowed` is reached it throws the
  // std::system_error code that std::thread reports when no thread can be created, without
  // incrementing the count.
  return [allowed, &started](std::function<void()> body) {
    if (started.load() >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    started.fetch_add(1);
    return std::thread(std::move(body));
  };
}

using Results = std::vector<std::vector<ScoredMove>>;

// Compares every field with exact equality, floats included, so results must be bit-identical
// whatever the thread count.
void expect_same_moves(const Results& got, const Results& expected, int n_threads) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), expected[i].size()) << i << " on " << n_threads << " threads";
    for (size_t k = 0; k < got[i].size(); ++k) {
      EXPECT_EQ(got[i][k].board, expected[i][k].board) << i << " " << k;
      EXPECT_EQ(got[i][k].probs, expected[i][k].probs) << i << " " << k;
      EXPECT_EQ(got[i][k].cubeless_equity, expected[i][k].cubeless_equity) << i << " " << k;
      EXPECT_EQ(got[i][k].equity, expected[i][k].equity) << i << " " << k;
      EXPECT_EQ(got[i][k].evaluated_at_nply, expected[i][k].evaluated_at_nply) << i << " " << k;
    }
  }
}

}  // namespace

TEST(BatchFrame, ThreadCount) {
  const int hw = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  struct Case {
    int n_threads, n, expected;
  };
  // A positive n_threads is capped at n, e.g. 16 threads for 3 items gives 3. Zero or negative
  // means hardware concurrency capped at n, and n = 0 gives 0.
  for (const Case c : {Case{1, 10, 1}, Case{4, 10, 4}, Case{16, 3, 3}, Case{0, 1000, std::min(hw, 1000)},
                       Case{-5, 1000, std::min(hw, 1000)}, Case{0, 1, 1}, Case{3, 0, 0}}) {
    EXPECT_EQ(batch_thread_count(c.n_threads, c.n), c.expected) << c.n_threads << " " << c.n;
  }
}

TEST(BatchFrame, RunsEveryItemOnce) {
  struct Case {
    int n, n_threads;
  };
  // Includes no items, more threads than items, and 0 threads (the hardware count).
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{100, 3}, Case{5, 16}, Case{300, 0}}) {
    std::vector<std::atomic<int>> hits(std::max(c.n, 1));
    run_batch(c.n, c.n_threads, [&](int i) { hits[i].fetch_add(1); });
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(hits[i].load(), 1) << "n=" << c.n << " threads=" << c.n_threads;
  }
}

// With one thread, items run on the caller in index order, with no thread started.
TEST(BatchFrame, OneThreadRunsTheItemsInOrderOnTheCaller) {
  std::vector<int> order;
  std::set<std::thread::id> threads;
  run_batch(6, 1, [&](int i) {
    order.push_back(i);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(BatchFrame, ThreadsThatCannotStartLeaveTheItemsToTheOthers) {
  // None, one or three of four threads start; every item still runs once.
  for (const int allowed : {0, 1, 3}) {
    std::atomic<int> started{0};
    std::vector<std::atomic<int>> hits(200);
    run_batch(200, 4, [&](int i) { hits[i].fetch_add(1); }, {}, failing_after(allowed, started));
    EXPECT_EQ(started.load(), allowed);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(hits[i].load(), 1) << "allowed=" << allowed << " i=" << i;
  }
}

TEST(BatchFrame, RethrowsTheLowestFailingItemAfterAllStop) {
  for (const int n_threads : {1, 2, 4, 8}) {
    std::atomic<int> running{0};
    try {
      // The 50 µs sleep keeps several items in flight at once. Items 17 and 40 both throw, and
      // item 17's error must come back on any thread count.
      run_batch(100, n_threads, [&](int i) {
        running.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        running.fetch_sub(1);
        if (i == 17 || i == 40) throw std::runtime_error("item " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception with " << n_threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 17") << n_threads << " threads";
    }
    // A count of zero shows every body had finished before the exception reached the caller.
    EXPECT_EQ(running.load(), 0);
  }
}

TEST(BatchFrame, AnInterruptionStopsBeforeTheNextItems) {
  for (const int n_threads : {1, 3}) {
    std::atomic<int> done{0};
    const auto start = std::chrono::steady_clock::now();
    // The stop callback always answers true. 10,000 items of 1 ms would take about 10 s on one
    // thread, so finishing under 2 s with fewer items done shows the batch stopped early.
    run_batch(
        10'000, n_threads,
        [&](int) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          done.fetch_add(1);
        },
        [] { return true; });
    EXPECT_LT(done.load(), 10'000) << n_threads << " threads";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << n_threads << " threads";
  }
}

// Equity sorts descending, then cubeless equity descending, then the smaller board. For the three
// 0.3 entries, cubeless 0.2 with entry -1 comes first, then 0.2 with 9, then 0.1 with 9. The two
// 0.1 entries tie on cubeless 0, so entry 2 precedes 5.
TEST(BatchItems, SortOrderIsEquityThenCubelessThenSmallerBoard) {
  auto move = [](float equity, float cubeless, int first_entry) {
    ScoredMove m;
    m.equity = equity;
    m.cubeless_equity = cubeless;
    m.board[0] = first_entry;
    return m;
  };
  std::vector<ScoredMove> moves = {move(0.1f, 0.0f, 5), move(0.3f, 0.1f, 9), move(0.3f, 0.2f, 9),
                                   move(0.3f, 0.2f, -1), move(-0.2f, 0.5f, 0), move(0.1f, 0.0f, 2)};
  sort_scored_moves(moves);
  const std::vector<std::pair<float, int>> expected = {{0.3f, -1}, {0.3f, 9}, {0.3f, 9}, {0.1f, 2}, {0.1f, 5},
                                                       {-0.2f, 0}};
  ASSERT_EQ(moves.size(), expected.size());
  for (size_t k = 0; k < moves.size(); ++k) {
    EXPECT_EQ(moves[k].equity, expected[k].first) << k;
    EXPECT_EQ(moves[k].board[0], expected[k].second) << k;
  }
  EXPECT_EQ(moves[1].cubeless_equity, 0.2f);
  EXPECT_EQ(moves[2].cubeless_equity, 0.1f);
}

TEST(BatchItems, CheckerPlayIsTheSameOnAnyNumberOfThreads) {
  using tavrin::testing::seeded_network;
  // One Tesauro-input network and four extended-input ones, each with its own seed, so outputs
  // differ between networks.
  const GamePlanStrategy s(seeded_network(TESAURO_INPUTS, 1), seeded_network(EXTENDED_INPUTS, 2),
                           seeded_network(EXTENDED_INPUTS, 3), seeded_network(EXTENDED_INPUTS, 4),
                           seeded_network(EXTENDED_INPUTS, 5));
  // Every play of the six doubles from the start, answered with six rolls and all three owners.
  std::vector<CheckerPlayRequest> requests;
  for (int d = 1; d <= 6; ++d) {
    for (const Board& b : possible_boards(starting_board(), d, d)) {
      for (int r = 0; r < 6; ++r) {
        CheckerPlayRequest q;
        // Flipping the played board gives the opponent's turn to move. r pairs the dice 1-6, 2-5 …
        // 6-1 and cycles the owner through 0, 1, 2.
        q.board = flip(b);
        q.die1 = 1 + r;
        q.die2 = 6 - r;
        q.cube_value = 1;
        q.cube_owner = r % 3;
        requests.push_back(q);
      }
    }
  }
  const int n = static_cast<int>(requests.size());
  auto run = [&](int n_threads) {
    Results out(requests.size());
    run_batch(n, n_threads, [&](int i) { checker_play_1ply(s, requests[i], true, true, out[i]); });
    return out;
  };
  // The one-thread run is the reference. Each result must hold one entry per legal play of its
  // roll.
  const auto expected = run(1);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(expected[i].size(), possible_boards(requests[i].board, requests[i].die1, requests[i].die2).size());
  }
  // 0 threads means the hardware count.
  for (const int n_threads : {2, 5, 0}) {
    expect_same_moves(run(n_threads), expected, n_threads);
  }
}

TEST(BatchItems, NplySurvivorsAreTheLeadingPlaysWithinTheThreshold) {
  // Builds plays whose only differing field is the equity, listed best first.
  auto sorted = [](std::initializer_list<float> equities) {
    std::vector<ScoredMove> moves;
    for (float e : equities) moves.push_back(ScoredMove{Board{}, Probs{}, 0.0f, e});
    return moves;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ScoredMove> moves;
    MoveFilter filter;
    int expected;
  };
  const Case cases[] = {
      {"within the threshold", sorted({0.5f, 0.45f, 0.43f, 0.3f}), {5, 0.08f}, 3},
      {"at most max_moves", sorted({0.5f, 0.5f, 0.5f, 0.5f}), {2, 0.08f}, 2},
      {"a gap equal to the threshold ends the count", sorted({0.5f, 0.25f}), {5, 0.25f}, 1},
      {"max_moves 0 keeps the best", sorted({0.5f, 0.5f}), {0, 0.08f}, 1},
      {"negative max_moves keeps the best", sorted({0.5f, 0.5f}), {-4, 0.08f}, 1},
      {"threshold 0 keeps the best", sorted({0.5f, 0.5f}), {5, 0.0f}, 1},
      {"a wide filter keeps every play", sorted({0.5f, -1.0f, -2.0f}), {100, 10.0f}, 3},
      {"a NaN equity ends the count", sorted({0.5f, nan, 0.5f}), {5, 0.08f}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(nply_survivor_count(c.moves, c.filter), c.expected) << c.name;
}

// The cube value always becomes 1 and PLAYER and OPPONENT swap while CENTERED stays. The away
// scores swap, e.g. 3, 5 becomes 5, 3. A money game (both away 0) drops the crawford flag, but a
// match with either score set keeps it.
TEST(BatchItems, TheRescoringCubeIsTheOpponentsAtOne) {
  struct Case {
    const char* name;
    CheckerPlayRequest request;
    CubeOwner owner;
    int away1, away2;
    bool crawford;
  };
  auto request = [](int32_t cube_value, int32_t owner, int32_t away1, int32_t away2, bool crawford) {
    CheckerPlayRequest r;
    r.cube_value = cube_value;
    r.cube_owner = owner;
    r.away1 = away1;
    r.away2 = away2;
    r.is_crawford = crawford;
    return r;
  };
  const Case cases[] = {
      {"money, centred", request(4, CENTERED, 0, 0, false), CENTERED, 0, 0, false},
      {"money drops the crawford flag", request(2, PLAYER, 0, 0, true), OPPONENT, 0, 0, false},
      {"match swaps the away scores", request(2, OPPONENT, 3, 5, false), PLAYER, 5, 3, false},
      {"one away score is a match", request(1, CENTERED, 0, 4, true), CENTERED, 4, 0, true},
  };
  for (const Case& c : cases) {
    for (const bool flags : {false, true}) {
      // jacoby and beaver come straight from the two flags, tried in both combinations. The
      // cube_x_override is -1 and max_cube_value 0.
      const CubeInfo cube = opponent_cube(c.request, flags, !flags);
      EXPECT_EQ(cube.cube_value, 1) << c.name;
      EXPECT_EQ(cube.owner, c.owner) << c.name;
      EXPECT_EQ(cube.away1, c.away1) << c.name;
      EXPECT_EQ(cube.away2, c.away2) << c.name;
      EXPECT_EQ(cube.is_crawford, c.crawford) << c.name;
      EXPECT_EQ(cube.jacoby, flags) << c.name;
      EXPECT_EQ(cube.beaver, !flags) << c.name;
      EXPECT_EQ(cube.cube_x_override, -1.0f) << c.name;
      EXPECT_EQ(cube.max_cube_value, 0) << c.name;
    }
  }
}

TEST(BatchItems, NplyCheckerPlayConcurrentIsTheSameAsOnOneThread) {
  const auto base = tavrin::testing::small_five_networks();
  // The search runs at 2 plies with filter {5, 0.08}. Rescoring keeps up to 3 plays within 0.2.
  const MultiPlyStrategy search(base, 2, MoveFilter{5, 0.08f}, false, false, 0);
  const NplyRescoring rescoring{*base, search, 2, MoveFilter{3, 0.2f}};
  // Replies to four openings 3-1, with four rolls and all three owners, one in a match.
  std::vector<CheckerPlayRequest> requests;
  const Boards openings = possible_boards(starting_board(), 3, 1);
  for (size_t o = 0; o < 4; ++o) {
    const Board& b = openings[o];
    for (int r = 0; r < 4; ++r) {
      CheckerPlayRequest q;
      q.board = flip(b);
      q.die1 = 1 + r;
      // r gives the rolls 1-6, 2-4, 3-6 and 4-4 with owners 0, 1, 2, 0. Only the 4-4 request is a
      // match, at 3 and 5 away.
      q.die2 = 6 - 2 * (r % 2);
      q.cube_value = 1;
      q.cube_owner = r % 3;
      if (r == 3) q.away1 = 3, q.away2 = 5;
      requests.push_back(q);
    }
  }
  const int n = static_cast<int>(requests.size());
  auto run = [&](int n_threads) {
    Results out(requests.size());
    run_batch(n, n_threads, [&](int i) { checker_play_nply(rescoring, requests[i], true, true, out[i]); });
    // Clearing the search cache after each run keeps a later run from reusing entries computed by
    // an earlier one, so each run starts from an empty cache.
    search.clear_cache();
    return out;
  };
  const auto expected = run(1);
  for (int i = 0; i < n; ++i) {
    const auto& moves = expected[i];
    ASSERT_FALSE(moves.empty());
    EXPECT_TRUE(moves[0].evaluated_at_nply) << i;
    if (moves.size() > 1) {
      EXPECT_TRUE(moves[1].evaluated_at_nply) << i;
    }
    // Every play, promoted or not, carries its rescored equity.
    const CubeInfo opponent = opponent_cube(requests[i], true, true);
    // Each returned equity must equal a direct rescore of that play with the opponent's cube.
    for (const ScoredMove& m : moves) EXPECT_EQ(m.equity, rescore_move_nply(rescoring, m.board, opponent)) << i;
  }
  for (const int n_threads : {3, 0}) {
    expect_same_moves(run(n_threads), expected, n_threads);
  }
}

TEST(BatchItems, NplyCheckerPlayStopsWhenAsked) {
  const auto base = tavrin::testing::small_five_networks();
  const MultiPlyStrategy search(base, 2, MoveFilter{5, 0.08f}, false, false, 0);
  const NplyRescoring rescoring{*base, search, 2, MoveFilter{5, 0.08f}};
  CheckerPlayRequest r;
  r.board = tavrin::testing::contact_position();
  r.die1 = r.die2 = 1;
  r.cube_value = 1;
  int asked = 0;
  std::vector<ScoredMove> out;
  // The callback returns true on its third call. Exactly three calls and an empty result show the
  // search stopped at once and kept no partial plays.
  checker_play_nply(rescoring, r, true, true, out, [&asked] { return ++asked >= 3; });
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(out.empty());
}

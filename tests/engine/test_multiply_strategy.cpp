/*
 * Checks the multi-ply search strategy in each of its three modes: construction normalisation,
 * thread counts, bear-off wrapping, strategy lifetimes, and equality with the base at depth one or
 * below. `make_search` builds a searcher for a `Config`. Every searcher gets the public evaluator
 * as its pre-filter, which the full-depth recursion uses to thin out large reply lists. Searchers
 * share one global node cache, reached through `MultiPlyStrategy::get_cache()`; keys mix in a salt
 * that follows the base strategy, so searchers over one base share entries. For that reason, tests
 * that count hits or compare cold values call `clear_cache()` first. Results are required to match
 * exactly across thread counts, warm and cold caches, nesting, and a hand-written full-depth
 * reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/bearoff_db.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/search/cubeful.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/multiply_strategy.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/game_positions.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Selects both the constructor used (`filter`: with or without a second strategy) and the
// full-depth flag passed to it. At most one flag is set in `kConfigs`.
struct Config {
  const char* name;
  bool filter;      // a filter strategy: the own recursion
  bool full_depth;  // every reply searched: the own recursion
};

// The three ways a searcher evaluates: the cubeless tree, the own recursion
// with a chooser, the own recursion over every reply.
const Config kConfigs[] = {{"cubeless tree", false, false}, {"filter strategy", true, false}, {"full depth", false, true}};

// Each call with the default `base` creates a new network set, so its searcher gets a fresh cache
// salt and meets no entries left by earlier searchers. Passing one `base` to several calls makes
// them share entries.
std::shared_ptr<MultiPlyStrategy> make_search(const Config& c, int plies, bool parallel = false, int threads = 0,
                                              std::shared_ptr<Strategy> base = small_five_networks()) {
  auto s = c.filter ? std::make_shared<MultiPlyStrategy>(base, small_five_networks(21), plies, MOVE_FILTER_TINY,
                                                         c.full_depth, parallel, threads)
                    : std::make_shared<MultiPlyStrategy>(base, plies, MOVE_FILTER_TINY, c.full_depth, parallel,
                                                         threads);
  // Assigned after construction. The full-depth reference test below reads it to rank replies.
  s->prefilter = tesauro_pubeval();
  return s;
}

// Generated on the first call only; the function-local static makes later calls, including
// concurrent ones, reuse the same database until program exit.
const BearoffDB& generated_db() {
  static const auto db = [] {
    auto d = std::make_unique<BearoffDB>();
    d->generate();
    return d;
  }();
  return *db;
}

// A bear-off with both sides home.
Board bearoff_position() {
  // Index 0 is the opponent's bar and 25 the player's; positive counts are the player's checkers.
  // The player has 8 checkers on points 1–5 and the opponent 10 on points 19–23, so every checker
  // of both sides is home.
  return {0, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -2, -3, 0, 0};
}

}  // namespace

// Depths below 1 become 1 with an empty filter chain. From depth 2, the first chain step prunes at
// ply 1 with the given filter. From depth 4, a second, tighter step prunes at ply n−1: for
// example, {8, 0.16} gives {3, 3, 0.04}, and {20, 0.44} at depth 5 gives {4, 8, 0.11}. A filter
// with a max below 1 or a negative or NaN threshold is stored as {1, 0}.
TEST(MultiPlyStrategy, ConstructionNormalisesSettingsAndBuildsTheFilterChain) {
  struct Case {
    int n;
    MoveFilter filter;
    int plies;
    MoveFilter stored;
    std::vector<FilterChainStep> chain;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0, {8, 0.16f}, 1, {8, 0.16f}, {}},
      {1, {8, 0.16f}, 1, {8, 0.16f}, {}},
      {-3, {8, 0.16f}, 1, {8, 0.16f}, {}},
      {2, {8, 0.16f}, 2, {8, 0.16f}, {{1, 8, 0.16f}}},
      {3, {5, 0.08f}, 3, {5, 0.08f}, {{1, 5, 0.08f}}},
      {4, {8, 0.16f}, 4, {8, 0.16f}, {{1, 8, 0.16f}, {3, 3, 0.04f}}},
      {5, {5, 0.08f}, 5, {5, 0.08f}, {{1, 5, 0.08f}, {4, 2, 0.02f}}},
      {4, {20, 0.02f}, 4, {20, 0.02f}, {{1, 20, 0.02f}, {3, 8, 0.01f}}},
      {5, {20, 0.44f}, 5, {20, 0.44f}, {{1, 20, 0.44f}, {4, 8, 0.11f}}},
      {2, {0, -0.5f}, 2, {1, 0.0f}, {{1, 1, 0.0f}}},
      {2, {-4, nan}, 2, {1, 0.0f}, {{1, 1, 0.0f}}},
  };
  for (const Case& c : cases) {
    const MultiPlyStrategy s(small_five_networks(), c.n, c.filter, false, false, 0);
    SCOPED_TRACE(c.n);
    EXPECT_EQ(s.n_plies(), c.plies);
    EXPECT_EQ(s.move_filter().max_moves, c.stored.max_moves);
    EXPECT_EQ(s.move_filter().threshold, c.stored.threshold);
    ASSERT_EQ(s.filter_chain().size(), c.chain.size());
    for (size_t i = 0; i < c.chain.size(); ++i) {
      EXPECT_EQ(s.filter_chain()[i].ply, c.chain[i].ply);
      EXPECT_EQ(s.filter_chain()[i].max_moves, c.chain[i].max_moves);
      EXPECT_EQ(s.filter_chain()[i].threshold, c.chain[i].threshold);
    }
    // Every construction starts with a pre-filter threshold of 20, a keep of 15, and the cache on.
    EXPECT_EQ(s.prefilter_threshold(), 20);
    EXPECT_EQ(s.prefilter_keep(), 15);
    EXPECT_TRUE(s.cache_enabled());
  }
}

// The hardware count is floored at 1 because `hardware_concurrency()` may return 0.
TEST(MultiPlyStrategy, ParallelThreadCount) {
  const int hw = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  struct Case {
    bool parallel;
    int cap;
    int n;
    int expected;
  };
  // Without parallelism the count is 1. With a zero cap the count grows with the depth argument (4
  // at 2, 8 at 3, 16 at 5) up to the hardware count; depth 1 gets the full hardware count. A
  // nonzero cap limits the count, and a cap above the hardware counts as the hardware.
  const Case cases[] = {
      {false, 0, 2, 1},
      {false, 0, 5, 1},
      {true, 0, 2, std::min(4, hw)},
      {true, 0, 3, std::min(8, hw)},
      {true, 0, 5, std::min(16, hw)},
      {true, 64, 5, std::min(16, hw)},  // a cap above the hardware counts as the hardware
      {true, 3, 2, std::min(3, hw)},
      {true, 3, 6, std::min(3, hw)},
      {true, 0, 1, hw},
  };
  for (const Case& c : cases) {
    const MultiPlyStrategy s(small_five_networks(), 3, MOVE_FILTER_TINY, false, c.parallel, c.cap);
    EXPECT_EQ(s.parallel_thread_count(c.n), c.expected) << c.parallel << " " << c.cap << " " << c.n;
  }
}

// The first non-null `set_bearoff_db` wraps both the base and the filter strategy in
// `BearoffStrategy`. Later calls, including one with null, change only the stored pointer: the
// wrappers keep the first database. The cache salt stays the same throughout.
TEST(MultiPlyStrategy, BearoffDatabaseWrapsTheStrategiesOnce) {
  auto db1 = std::make_shared<BearoffDB>(), db2 = std::make_shared<BearoffDB>();
  const auto base = small_five_networks();
  MultiPlyStrategy s(base, small_five_networks(21), 2, MOVE_FILTER_TINY, false, false, 0);
  const uint64_t salt = s.cache_salt();
  s.set_bearoff_db(db1.get());
  const auto* wrapper = dynamic_cast<const BearoffStrategy*>(s.base().get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->base(), base);
  ASSERT_NE(dynamic_cast<const BearoffStrategy*>(s.filter_strategy().get()), nullptr);
  s.set_bearoff_db(db2.get());  // stored, but the first wrapper stays
  EXPECT_EQ(s.bearoff_db(), db2.get());
  EXPECT_EQ(s.base().get(), wrapper);
  EXPECT_EQ(wrapper->db(), db1.get());
  s.set_bearoff_db(nullptr);
  EXPECT_EQ(s.bearoff_db(), nullptr);
  EXPECT_EQ(s.base().get(), wrapper);
  EXPECT_EQ(s.cache_salt(), salt);

  // The shared form keeps the database alive through the strategy.
  std::weak_ptr<BearoffDB> watch;
  {
    auto owned = std::make_shared<BearoffDB>();
    watch = owned;
    MultiPlyStrategy t(base, 2, MOVE_FILTER_TINY, false, false, 0);
    t.set_bearoff_db(std::shared_ptr<const BearoffDB>(owned));
    owned.reset();
    EXPECT_FALSE(watch.expired());
    t.set_bearoff_db(std::shared_ptr<const BearoffDB>());
    EXPECT_FALSE(watch.expired());  // the wrapper still holds it
  }
  EXPECT_TRUE(watch.expired());
}

// The searcher alone must keep its base, filter and pre-filter alive: the local `shared_ptr`s are
// gone before it searches.
TEST(MultiPlyStrategy, KeepsItsStrategiesAlive) {
  std::weak_ptr<Strategy> base, filter, prefilter;
  {
    std::shared_ptr<MultiPlyStrategy> s;
    {
      auto b = small_five_networks(), f = small_five_networks(21);
      auto p = tesauro_pubeval();
      base = b;
      filter = f;
      prefilter = p;
      s = std::make_shared<MultiPlyStrategy>(b, f, 2, MOVE_FILTER_TINY, false, false, 0);
      s->prefilter = p;
    }
    EXPECT_FALSE(base.expired() || filter.expired() || prefilter.expired());
    const Boards plays = contact_plays();
    EXPECT_GE(s->best_move_index(plays, contact_position()), 0);
  }
  EXPECT_TRUE(base.expired() && filter.expired() && prefilter.expired());
}

TEST(MultiPlyStrategy, DepthOneAnswersAsTheBase) {
  const auto base = small_five_networks();
  const Board pre = contact_position();
  const Boards plays = contact_plays();
  const CubeInfo cubes[2] = {CubeInfo(), CubeInfo(2, PLAYER)};
  for (int n : {1, 0, -2}) {
    // Full-depth and parallel flags are set too, so depth ≤ 1 must pass every query straight to
    // the base, whatever the other settings.
    const MultiPlyStrategy s(base, n, MOVE_FILTER_TINY, true, true, 0);
    EXPECT_EQ(s.evaluate(plays[0], false), base->evaluate(plays[0], false));
    EXPECT_EQ(s.evaluate_probs(plays[0], true), base->evaluate_probs(plays[0], true));
    EXPECT_EQ(s.evaluate_probs(plays[0], pre), base->evaluate_probs(plays[0], pre));
    EXPECT_EQ(s.best_move_index(plays, false), base->best_move_index(plays, false));
    EXPECT_EQ(s.best_move_index(plays, pre), base->best_move_index(plays, pre));
    EXPECT_EQ(s.best_move_index_cubeful(plays, pre, cubes[1], 0.68f),
              base->best_move_index_cubeful(plays, pre, cubes[1], 0.68f));
    int mine[2] = {-1, -1}, theirs[2] = {-1, -1};
    s.best_move_index_cubeful_multi(plays, pre, cubes, 2, 0.68f, mine);
    base->best_move_index_cubeful_multi(plays, pre, cubes, 2, 0.68f, theirs);
    EXPECT_EQ(mine[0], theirs[0]);
    EXPECT_EQ(mine[1], theirs[1]);
  }
}

TEST(MultiPlyStrategy, FinishedGamesAndBearoffsAtAnyDepth) {
  // `won` has only opponent checkers, so the terminal result is returned at any depth in every
  // mode.
  const Board won = make_board({{7, -15}});  // the mover is off, the opponent has none off: a gammon
  auto db = std::make_shared<BearoffDB>();
  db->generate();
  for (const Config& c : kConfigs) {
    for (int plies : {2, 3}) {
      auto s = make_search(c, plies);
      EXPECT_EQ(s->evaluate_probs(won, won), terminal_probs(2)) << c.name << plies;
      s->set_bearoff_db(std::shared_ptr<const BearoffDB>(db));
      // The bear-off answer is the database's exact probabilities after impossible outcomes are
      // zeroed for this position, not a search result.
      Probs exact = db->lookup_probs(bearoff_position(), true);
      clear_impossible_outcomes(exact, bearoff_position());
      EXPECT_EQ(s->evaluate_probs(bearoff_position(), bearoff_position()), exact) << c.name << plies;
    }
  }
}

// Only the own recursion is tested, since both configs used here search with it. With the cache
// off, the one depth-2 node counts as a miss and is not stored. Once the cache is back on, the
// node is stored and a repeat is a hit returning the identical value. `clear_cache()` empties the
// entries and resets both counters.
TEST(MultiPlyStrategy, OwnRecursionCachesNodesOfDepthTwoAndMore) {
  const Board b = contact_plays()[0];
  for (const Config& c : {kConfigs[1], kConfigs[2]}) {
    auto s = make_search(c, 2);
    s->clear_cache();
    s->set_cache_enabled(false);
    EXPECT_FALSE(s->cache_enabled());
    const Probs cold = s->evaluate_probs(b, b);
    EXPECT_EQ(s->cache_misses(), 1u) << c.name;  // one node of depth 2, nothing stored
    EXPECT_EQ(s->cache_size(), 0u);

    s->set_cache_enabled(true);
    EXPECT_EQ(s->evaluate_probs(b, b), cold);
    EXPECT_EQ(s->cache_size(), 1u);
    const uint64_t hits = s->cache_hits();
    EXPECT_EQ(s->evaluate_probs(b, b), cold);
    EXPECT_EQ(s->cache_hits(), hits + 1) << c.name;

    s->clear_cache();
    EXPECT_EQ(s->cache_size(), 0u);
    EXPECT_EQ(s->cache_hits(), 0u);
    EXPECT_EQ(s->cache_misses(), 0u);
  }
}

// A key depends on the board, the depth, the pre-filter parameters and the salt. Restoring the
// parameters (20, 15) restores the key.
TEST(MultiPlyStrategy, CacheKeysSeparateSettingsThatChangeValues) {
  const Config c = kConfigs[2];
  auto s = make_search(c, 2);
  const Board b = contact_plays()[1];
  const uint64_t key = s->cache_key_for(b, 2);
  EXPECT_NE(s->cache_key_for(b, 3), key);
  s->set_prefilter_params(5, 3);
  EXPECT_NE(s->cache_key_for(b, 2), key);
  s->set_prefilter_params(20, 15);
  EXPECT_EQ(s->cache_key_for(b, 2), key);
  // Two searchers over the same base share entries; a new base never meets old ones.
  auto same_base = std::make_shared<MultiPlyStrategy>(s->base(), 2, MOVE_FILTER_TINY, true, false, 0);
  same_base->prefilter = s->prefilter;
  EXPECT_EQ(same_base->cache_salt(), s->cache_salt());
  EXPECT_EQ(same_base->cache_key_for(b, 2), key);
  EXPECT_NE(make_search(c, 2)->cache_salt(), s->cache_salt());
}

// `eval_id` follows the pre-filter parameters and returns to its old value when they are restored.
// After a change, the cubeful result from warm caches must equal the one computed after clearing
// both the cubeful cache and the searcher's cache, and must differ from the old setting's value.
TEST(MultiPlyStrategy, SearchesOverASearchSeeItsSettingChanges) {
  // A cubeful search that evaluates with a searcher caches nodes under the
  // searcher's identity: changing the searcher's pre-filter must not let the
  // warm cache answer with values of the old setting.
  auto inner = make_search(kConfigs[2], 2);  // full depth: reads the pre-filter's threshold and keep
  const Board b = short_race();
  auto cubeful = [&] {
    float v = 0.0f;
    const CubeInfo cube(1, CENTERED);
    cubeful_equity_nply_multi(b, &cube, 1, *inner, 2, &v, MOVE_FILTER_TINY, 1, nullptr, false, nullptr, false,
                              nullptr);
    return v;
  };
  const float before = cubeful();
  const uint64_t id = inner->eval_id();
  inner->set_prefilter_params(0, 1);
  EXPECT_NE(inner->eval_id(), id);
  const float warm = cubeful();
  clear_cubeful_eval_cache();
  inner->clear_cache();
  EXPECT_EQ(warm, cubeful());
  EXPECT_NE(warm, before);
  inner->set_prefilter_params(20, 15);
  EXPECT_EQ(inner->eval_id(), id);
}

// Searches random-game plays for a race position whose depth-2 and depth-3 keys collide once the
// lowest bit is dropped. It then checks that a stored depth-3 value is never returned for depth 2,
// nor the reverse.
TEST(MultiPlyStrategy, CacheKeepsTheDepthsOfOneBoardApart) {
  // The keys of a board at depths 2 and 3 may differ in their lowest bit
  // only, which the stored form drops: the depth must still tell them apart
  // (a move choice searches its survivors at depth n - 1, then at n).
  for (const Config& c : {kConfigs[1], kConfigs[2]}) {
    auto s = make_search(c, 3);
    Board b{};
    bool found = false;
    for (const auto& problem : random_game_problems(600, 5)) {
      for (const Board& play : possible_boards(problem.board, problem.die1, problem.die2)) {
        if (is_race(play) && stored_key(s->cache_key_for(play, 2)) == stored_key(s->cache_key_for(play, 3))) {
          b = play;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    ASSERT_TRUE(found);
    s->clear_cache();
    const Probs deep = s->evaluate_probs_nply(b, b, 3);
    s->clear_cache();
    EXPECT_NE(s->evaluate_probs_nply(b, b, 2), deep) << c.name;
    EXPECT_EQ(s->evaluate_probs_nply(b, b, 3), deep) << c.name;
  }
}

// With `clear` false, the searcher starts from entries the reference stored, since the same `base`
// gives the same salt. Both warm and cold starts, at each thread count, must match the cold
// single-threaded values exactly.
TEST(MultiPlyStrategy, ResultsDoNotDependOnThreadsParallelismOrCaches) {
  const Board pre = contact_position();
  const Boards plays = contact_plays();
  for (const Config& c : kConfigs) {
    const auto base = small_five_networks();
    auto reference = make_search(c, 3, false, 0, base);
    reference->clear_cache();
    const Probs cold = reference->evaluate_probs(plays[2], pre);
    const int cold_choice = reference->best_move_index(plays, pre);
    EXPECT_EQ(reference->evaluate_probs(plays[2], pre), cold) << c.name << " warm";
    EXPECT_EQ(reference->best_move_index(plays, pre), cold_choice) << c.name << " warm";
    for (int threads : {1, 2, 8, 64}) {
      for (bool clear : {true, false}) {
        auto s = make_search(c, 3, true, threads, base);
        if (clear) s->clear_cache();
        EXPECT_EQ(s->evaluate_probs(plays[2], pre), cold) << c.name << " threads " << threads;
        EXPECT_EQ(s->best_move_index(plays, pre), cold_choice) << c.name << " threads " << threads;
      }
    }
  }
}

// Full depth runs at 3 plies and the cubeless tree at 4. The two cubeful calls at the end differ
// only in passing 1 or 64, and each starts from a cleared cubeful cache, so their results must be
// identical.
TEST(MultiPlyStrategy, FourPliesWithMoreThreadsThanTheHardware) {
  // Full-depth replies start loops inside the root's loop; a 4-ply cubeless
  // tree with 64 threads runs the nodes below its root in parallel too.
  const Board pre = contact_position();
  const Board b = contact_plays()[0];
  for (const Config& c : {kConfigs[0], kConfigs[2]}) {
    const auto base = small_five_networks();
    auto one = make_search(c, c.full_depth ? 3 : 4, false, 0, base);
    auto many = make_search(c, c.full_depth ? 3 : 4, true, 64, base);
    one->clear_cache();
    const Probs expected = one->evaluate_probs(b, pre);
    many->clear_cache();
    EXPECT_EQ(many->evaluate_probs(b, pre), expected) << c.name;
  }
  const auto base = small_five_networks();
  float one = 0, many = 0;
  clear_cubeful_eval_cache();
  cubeful_equity_nply_multi(contact_position(), &DEAD_CUBE, 1, *base, 4, &one, MOVE_FILTER_TINY, 1, nullptr, false,
                            nullptr, true, nullptr);
  clear_cubeful_eval_cache();
  cubeful_equity_nply_multi(contact_position(), &DEAD_CUBE, 1, *base, 4, &many, MOVE_FILTER_TINY, 64, nullptr,
                            false, nullptr, true, nullptr);
  EXPECT_EQ(many, one);
}

TEST(MultiPlyStrategy, SearchOverASearchKeepsEachLevelsScratch) {
  // The inner search runs on the outer search's thread and reuses its kinds
  // of scratch; running it on threads of its own must give the same values.
  const Board pre = contact_position();
  const Boards plays = contact_plays();
  for (const Config& c : kConfigs) {
    auto inner = make_search(c, 2);
    auto nested = make_search(c, 2, false, 0, inner);
    auto hopped = make_search(c, 2, false, 0, std::make_shared<ThreadHop>(inner));
    EXPECT_EQ(nested->evaluate_probs(plays[1], pre), hopped->evaluate_probs(plays[1], pre)) << c.name;
  }
  // Bearoff wrappers over bearoff wrappers hand their candidates down level by level.
  const Board race = {0, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -2, -3, -3, -2, 0, 0};
  const BearoffDB* db = &generated_db();
  auto once = std::make_shared<BearoffStrategy>(small_five_networks(), db);
  auto twice = std::make_shared<BearoffStrategy>(std::make_shared<BearoffStrategy>(small_five_networks(), db), db);
  const Boards race_plays = possible_boards(race, 6, 5);
  for (int plies : {2, 3}) {
    auto a = make_search(kConfigs[0], plies, false, 0, once);
    auto b = make_search(kConfigs[0], plies, false, 0, twice);
    EXPECT_EQ(a->evaluate_probs(race_plays[0], race), b->evaluate_probs(race_plays[0], race)) << plies;
  }
}

// A keep of 0 is stored unchanged but searches exactly as a keep of 1 does.
TEST(MultiPlyStrategy, PrefilterKeepBelowOneKeepsOneReply) {
  const Board b = contact_plays()[0];
  for (const Config& c : {kConfigs[1], kConfigs[2]}) {
    auto zero = make_search(c, 3);
    zero->set_prefilter_params(0, 0);
    EXPECT_EQ(zero->prefilter_keep(), 0);  // stored as given
    auto one = make_search(c, 3);
    one->set_prefilter_params(0, 1);
    EXPECT_EQ(zero->evaluate_probs(b, b), one->evaluate_probs(b, b)) << c.name;
  }
}

// Parallel with a zero cap, so the thread count follows the depth. Only the ranges of the results
// are checked.
TEST(MultiPlyStrategy, DeepSearchesFinish) {
  // Seven plies: the deepest whose cube states fit a node's stack buffers,
  // in a race short enough to end within the search.
  const Board pre = short_race();
  const Boards plays = possible_boards(pre, 2, 1);
  for (const Config& c : kConfigs) {
    auto s = make_search(c, 7, true, 0);
    const Probs p = s->evaluate_probs(plays[0], pre);
    for (float x : p) EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << c.name;
    const int i = s->best_move_index(plays, pre);
    EXPECT_TRUE(i >= 0 && i < static_cast<int>(plays.size()));
  }
}

// Recomputes one full-depth node by hand. For each of the 21 rolls, weighted to sum to 36, the
// opponent's replies are generated on the flipped board. When there are more than 20, only the 15
// the pre-filter rates highest are kept, with finished games first. Each reply is searched at
// depth 2, and the reply worst for the player is taken. The weighted sum is divided by 36, and
// impossible outcomes are cleared. The searcher must reproduce this bit for bit.
TEST(MultiPlyStrategy, FullDepthTakesEachRollsWorstReply) {
  const auto s = make_search(kConfigs[2], 3);
  const Board b = contact_plays()[3];
  const Board f = flip(b);
  double sums[5] = {0, 0, 0, 0, 0};
  for (const DiceRoll& r : MultiPlyStrategy::ALL_ROLLS) {
    Boards replies = possible_boards(f, r.die1, r.die2);
    if (replies.size() > 20) {  // the pre-filter keeps the 15 the public evaluator likes best
      std::vector<std::pair<double, int>> ranked;
      for (int j = 0; j < static_cast<int>(replies.size()); ++j) {
        // Negating the score makes an ascending sort put the best first. Ties fall back to the
        // reply index, so the order is fixed.
        ranked.push_back({-(check_game_over(replies[j]) ? 1e30 : s->prefilter->evaluate(replies[j], is_race(f))), j});
      }
      std::sort(ranked.begin(), ranked.end());
      Boards kept;
      for (int j = 0; j < 15; ++j) kept.push_back(replies[ranked[j].second]);
      replies = kept;
    }
    Probs worst{};
    double worst_eq = 1e30;
    for (const Board& reply : replies) {
      const Probs q = s->evaluate_probs_nply_impl(reply, f, 2, false);
      // Turns the opponent's view into the player's: the player's win chance is 1 − q[0], the
      // player's gammons and backgammons are the opponent's losing ones q[3] and q[4], and the
      // reverse.
      const Probs mine = {1 - q[0], q[3], q[4], q[1], q[2]};
      if (nply_equity(mine) < worst_eq) {
        worst_eq = nply_equity(mine);
        worst = mine;
      }
    }
    // Each product is formed in float and summed in double. The exact equality at the end depends
    // on this accumulation order.
    for (int j = 0; j < 5; ++j) sums[j] += static_cast<double>(static_cast<float>(r.weight) * worst[j]);
  }
  Probs expected;
  for (int j = 0; j < 5; ++j) expected[j] = static_cast<float>(sums[j] * (1.0 / 36.0));
  clear_impossible_outcomes(expected, b);
  s->clear_cache();
  EXPECT_EQ(s->evaluate_probs(b, b), expected);
  EXPECT_EQ(s->evaluate(b, false), nply_equity(expected));
}

// Ranked by score: play 1 (0.50), play 3 (0.45), play 2 (0.30), play 0 (0.10). {8, 0.16} keeps
// those within 0.16 of 0.50, so 1 and 3. {2, 0.5} admits all four but the count limit keeps 1 and
// 3. {5, 0.0} keeps only 1. {8, 0.45} keeps all four. Probing the global cache at depth 2 shows
// which plays were searched.
TEST(MultiPlyStrategy, MoveChoiceSearchesOnlyTheSurvivors) {
  // One-ply scores 0.50, 0.45, 0.30, 0.10 for the first four plays; the
  // own recursion at depth 2 stores exactly the candidates it searched.
  const Board pre = contact_position();
  const Boards all = contact_plays();
  const Boards plays(all.begin(), all.begin() + 4);
  auto table = std::make_shared<ScoreTable>();
  const double scores[4] = {0.10, 0.50, 0.30, 0.45};
  for (int i = 0; i < 4; ++i) table->scores[plays[i]] = scores[i];
  struct Case {
    MoveFilter filter;
    std::vector<int> searched;
  };
  const Case cases[] = {
      {{8, 0.16f}, {1, 3}},
      {{2, 0.5f}, {1, 3}},
      {{5, 0.0f}, {1}},
      {{8, 0.45f}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Covers both overloads: the race flag and the pre-move board.
    for (bool race_slot : {false, true}) {
      auto s = std::make_shared<MultiPlyStrategy>(table, 2, c.filter, true, false, 0);
      s->clear_cache();
      const int choice = race_slot ? s->best_move_index(plays, false) : s->best_move_index(plays, pre);
      std::vector<int> searched;
      for (int i = 0; i < 4; ++i) {
        if (MultiPlyStrategy::get_cache().probe(s->cache_key_for(plays[i], 2), 2, plays[i]) != nullptr) {
          searched.push_back(i);
        }
      }
      if (c.searched.size() == 1) {
        EXPECT_EQ(choice, c.searched[0]);
        EXPECT_TRUE(searched.empty());  // a single survivor is returned without a search
      } else {
        EXPECT_EQ(searched, c.searched) << c.filter.max_moves << " " << c.filter.threshold;
        EXPECT_NE(std::find(c.searched.begin(), c.searched.end(), choice), c.searched.end());
      }
    }
  }
}

TEST(MultiPlyStrategy, CubefulChoice) {
  const Board pre = contact_position();
  const Boards plays = contact_plays();
  // A single candidate writes 0 into every slot without evaluating, and an empty list leaves `out`
  // untouched.
  auto s = make_search(kConfigs[0], 2);
  // One candidate: zeros without any evaluation; no candidates: nothing written.
  int out[3] = {7, 7, 7};
  const CubeInfo cubes[3] = {CubeInfo(), CubeInfo(2, PLAYER), CubeInfo(2, OPPONENT)};
  s->best_move_index_cubeful_multi({plays[0]}, pre, cubes, 3, 0.68f, out);
  EXPECT_EQ(out[0] + out[1] + out[2], 0);
  out[0] = 7;
  s->best_move_index_cubeful_multi({}, pre, cubes, 3, 0.68f, out);
  EXPECT_EQ(out[0], 7);

  // One state through slot 9 is slot 10's answer; a state repeated gives one answer.
  s->best_move_index_cubeful_multi(plays, pre, cubes, 3, 0.68f, out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s->best_move_index_cubeful(plays, pre, cubes[k], 0.68f), out[k]);

  // Beyond 64 states nothing is searched: the base's one-ply cubeless equity decides.
  std::vector<CubeInfo> many(66, CubeInfo());
  std::vector<int> choice(66, -1);
  s->best_move_index_cubeful_multi(plays, pre, many.data(), 66, 0.68f, choice.data());
  EXPECT_EQ(choice[0], out[0]);
  EXPECT_EQ(choice[63], out[0]);
  EXPECT_GE(choice[64], 0);
  EXPECT_EQ(choice[64], choice[65]);
}

TEST(MultiPlyStrategy, FourPlyChoicesDoNotDependOnThreads) {
  // At four plies the filter chain prunes a second time at depth 3, in the
  // cubeless and in the cubeful choice.
  const Board pre = contact_position();
  const Boards plays = contact_plays();
  const CubeInfo cubes[2] = {CubeInfo(), CubeInfo(2, OPPONENT)};
  const auto base = small_five_networks();
  auto one = make_search(kConfigs[0], 4, false, 0, base);
  auto many = make_search(kConfigs[0], 4, true, 64, base);
  // At four plies the chain holds two steps, so both the cubeless and the cubeful choice prune
  // again at depth 3.
  ASSERT_EQ(one->filter_chain().size(), 2u);
  EXPECT_EQ(many->best_move_index(plays, pre), one->best_move_index(plays, pre));
  int a[2] = {-1, -1}, b[2] = {-1, -1};
  one->best_move_index_cubeful_multi(plays, pre, cubes, 2, 0.68f, a);
  many->best_move_index_cubeful_multi(plays, pre, cubes, 2, 0.68f, b);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_TRUE(a[0] >= 0 && a[0] < static_cast<int>(plays.size()));
}

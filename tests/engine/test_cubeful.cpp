#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "engine/search/cubeful.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/cubeful_recursion.h"
#include "engine/search/dice_rolls.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/cube_states.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using namespace tavrin::testing;
using search_detail::expand_cube_states;

namespace {

// Counts the one-ply evaluations that reach the wrapped strategy.
class Counting : public Strategy {
 public:
  explicit Counting(std::shared_ptr<Strategy> inner) : inner_(std::move(inner)) {}
  double evaluate(const Board& post, bool race) const override {
    ++calls;
    return inner_->evaluate(post, race);
  }
  Probs evaluate_probs(const Board& post, bool race) const override {
    ++calls;
    return inner_->evaluate_probs(post, race);
  }
  Probs evaluate_probs(const Board& post, const Board& pre) const override {
    ++calls;
    return inner_->evaluate_probs(post, pre);
  }
  mutable std::atomic<int> calls{0};

 private:
  std::shared_ptr<Strategy> inner_;
};

CubeInfo money(int value, CubeOwner owner, bool jacoby = false, bool beaver = false, int max_cube = 0) {
  CubeInfo c(value, owner);
  c.jacoby = jacoby;
  c.beaver = beaver;
  c.max_cube_value = max_cube;
  return c;
}

struct Result {
  std::vector<float> values;
  Probs probs{};
};

Result search(const Board& b, const std::vector<CubeInfo>& states, const Strategy& s, int plies, int threads,
              const Strategy* filter = nullptr, bool deep = false) {
  Result r;
  r.values.assign(states.size(), 0.0f);
  cubeful_equity_nply_multi(b, states.data(), static_cast<int>(states.size()), s, plies, r.values.data(),
                            MOVE_FILTER_TINY, threads, filter, false, &r.probs, deep, nullptr);
  return r;
}

}  // namespace

TEST(CubeStateFingerprint, HashesStatesInOrder) {
  EXPECT_EQ(cube_state_fingerprint(nullptr, 0), 0xcbf29ce484222325ULL);
  const CubeInfo a = money(1, CENTERED), b = match_state(3, 5, 2, PLAYER);
  const CubeInfo ab[2] = {a, b}, ba[2] = {b, a};
  EXPECT_NE(cube_state_fingerprint(ab, 2), cube_state_fingerprint(ba, 2));
  CubeInfo x1 = a, x2 = a, x3 = a;
  x1.cube_x_override = 0.50001f;
  x2.cube_x_override = 0.50002f;  // 4096 x truncates to 2048 for both
  x3.cube_x_override = 0.6f;
  EXPECT_EQ(cube_state_fingerprint(&x1, 1), cube_state_fingerprint(&x2, 1));
  EXPECT_NE(cube_state_fingerprint(&x1, 1), cube_state_fingerprint(&x3, 1));
  x1.cube_x_override = 1e30f;  // saturates instead of overflowing
  EXPECT_NE(cube_state_fingerprint(&x1, 1), cube_state_fingerprint(&a, 1));
}

// Node keys hash the entries in unsigned arithmetic: entries at either end of
// the 32-bit range give keys (no overflow for the sanitizer to stop at), and
// boards that differ only there give different ones.
TEST(CubefulNodeKey, EntriesAtTheEndsOfTheRangeGiveDistinctKeys) {
  const CubeInfo state = money(1, CENTERED);
  auto key = [&](const Board& b) { return search_detail::eval_cache_key(b, &state, 1, 7, 2, false).key; };
  const Board boards[] = {
      make_board({{13, INT32_MAX}}), make_board({{13, INT32_MAX - 31}}), make_board({{13, INT32_MIN}}),
      make_board({{0, INT32_MIN}, {25, INT32_MAX}}), make_board({{0, INT32_MAX}, {25, INT32_MIN}}),
  };
  std::vector<uint64_t> keys;
  for (const Board& b : boards) {
    EXPECT_EQ(key(b), key(b));
    EXPECT_NE(key(b), 0u);
    keys.push_back(key(b));
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

TEST(ExpandCubeStates, DoubleTakeTwinsAndTheOtherSidesView) {
  struct Case {
    const char* name;
    CubeInfo in;
    bool nd_only;
    bool twin;
  };
  const Case cases[] = {
      {"centered money", money(1, CENTERED), false, true},
      {"player's cube", money(2, PLAYER), false, true},
      {"opponent's cube", money(2, OPPONENT), false, false},
      {"dead cube", money(2, CENTERED, false, false, 2), false, false},
      {"nd_only", money(1, CENTERED), true, false},
      {"empty slot", money(0, CENTERED), false, false},
      {"match, may double", match_state(5, 3, 1, CENTERED), false, true},
      {"match, 1-away each", match_state(1, 1, 1, CENTERED), false, false},
      {"match, Crawford", match_state(4, 1, 1, CENTERED, true), false, false},
      {"cube at the int limit", money(1 << 30, CENTERED), false, false},
  };
  for (const Case& c : cases) {
    for (bool flip : {false, true}) {
      CubeInfo out[2];
      expand_cube_states(&c.in, 1, c.nd_only, out, flip);
      SCOPED_TRACE(std::string(c.name) + (flip ? " flipped" : ""));
      EXPECT_EQ(out[1].cube_value > 0, c.twin);
      if (c.in.cube_value <= 0) {
        EXPECT_EQ(out[0].cube_value, -1);
        continue;
      }
      EXPECT_EQ(out[0].cube_value, c.in.cube_value);
      EXPECT_EQ(out[0].away1, flip ? c.in.away2 : c.in.away1);
      const CubeOwner turned = c.in.owner == PLAYER ? OPPONENT : c.in.owner == OPPONENT ? PLAYER : CENTERED;
      EXPECT_EQ(out[0].owner, flip ? turned : c.in.owner);
      if (c.twin) {
        EXPECT_EQ(out[1].cube_value, 2 * c.in.cube_value);
        EXPECT_EQ(out[1].owner, flip ? PLAYER : OPPONENT);  // the taker owns the cube
        EXPECT_EQ(out[1].away1, flip ? c.in.away2 : c.in.away1);
      }
    }
  }
}

TEST(CubefulRecursion, OnePlyIsJanowskiOnTheOnePlyProbabilities) {
  const auto s = small_five_networks();
  const Board b = contact_position();
  Probs p = s->evaluate_probs(flip(b), false);
  p = {1 - p[0], p[3], p[4], p[1], p[2]};
  clear_impossible_outcomes(p, b);
  const auto [mine, theirs] = pip_counts(b);
  const float x = cube_efficiency(p, false, mine, theirs);
  // Jacoby counts with a live and with a dead cube at one ply.
  for (const CubeInfo& state : {money(1, CENTERED, true), money(1, CENTERED, true, false, 1)}) {
    const Result r = search(b, {state}, *s, 1, 1);
    EXPECT_EQ(r.values[0], cl2cf_money(p, CENTERED, x, true));
    EXPECT_EQ(r.probs, p);
  }
  const CubeInfo m = match_state(5, 3, 1, CENTERED);
  EXPECT_EQ(search(b, {m}, *s, 1, 1).values[0], mwc2eq(cl2cf_match(p, m, x), 5, 3, 1, false));
}

TEST(CubefulRecursion, FinishedGameGivesItsTerminalValueAtEveryDepth) {
  // The opponent has borne off everything while the player still has all 15 checkers: a gammon loss.
  const Board lost = make_board({{6, 15}});
  const auto s = small_five_networks();
  for (int plies : {1, 2, 3}) {
    SCOPED_TRACE(plies);
    EXPECT_EQ(search(lost, {money(1, CENTERED)}, *s, plies, 1).values[0], -2.0f);
    // Jacoby with a centred cube ignores the gammon: at one ply whatever the cube, deeper only while it lives.
    EXPECT_EQ(search(lost, {money(1, CENTERED, true)}, *s, plies, 1).values[0], -1.0f);
    EXPECT_EQ(search(lost, {money(1, CENTERED, true, false, 1)}, *s, plies, 1).values[0], plies == 1 ? -1.0f : -2.0f);
    EXPECT_EQ(search(lost, {money(1, CENTERED)}, *s, plies, 1).probs, (Probs{0, 0, 0, 1, 0}));
  }
}

TEST(CubefulRecursion, ValuesDoNotDependOnTheThreadBudget) {
  const auto s = small_five_networks();
  const auto pubeval = tesauro_pubeval();
  const std::vector<CubeInfo> states = {money(1, CENTERED), money(2, PLAYER, false, true), money(2, OPPONENT),
                                        money(1, CENTERED, true)};
  const std::vector<CubeInfo> match = {match_state(5, 3, 1, CENTERED), match_state(2, 4, 2, PLAYER)};
  for (int plies : {3, 4}) {
    for (const auto* list : {&states, &match}) {
      // 64 threads is more than the hardware has; from 22 on, nodes below the root run in parallel too.
      // Each search starts with this thread's cache empty; the pool threads keep theirs.
      clear_cubeful_eval_cache();
      const Result one = search(contact_position(), *list, *s, plies, 1, pubeval.get(), true);
      for (int threads : {2, 8, 64}) {
        clear_cubeful_eval_cache();
        const Result many = search(contact_position(), *list, *s, plies, threads, pubeval.get(), true);
        EXPECT_EQ(many.values, one.values) << "plies " << plies << " threads " << threads;
        EXPECT_EQ(many.probs, one.probs) << "plies " << plies << " threads " << threads;
      }
    }
  }
}

TEST(CubefulRecursion, ManyStatesUseHeapBuffersWithTheSameValues) {
  // 64 states at 3 plies expand to 512 below the root: past the nodes' stack buffers.
  const auto s = small_five_networks();
  const CubeInfo state = money(1, CENTERED, false, true);
  const float single = search(short_race(), {state}, *s, 3, 1).values[0];
  const Result many = search(short_race(), std::vector<CubeInfo>(64, state), *s, 3, 1);
  for (float v : many.values) EXPECT_EQ(v, single);
  // Beyond 64 states only the first 64 are written.
  std::vector<float> out(70, 9.0f);
  const std::vector<CubeInfo> seventy(70, state);
  cubeful_equity_nply_multi(short_race(), seventy.data(), 70, *s, 2, out.data(), MOVE_FILTER_TINY, 1, nullptr,
                            false, nullptr, false, nullptr);
  EXPECT_EQ(out[63], search(short_race(), {state}, *s, 2, 1).values[0]);
  EXPECT_EQ(out[64], 9.0f);
}

TEST(CubefulRecursion, NodeCacheIsPerThreadAndPerSearch) {
  auto counting = std::make_shared<Counting>(small_five_networks());
  const auto pubeval = tesauro_pubeval();
  const Board b = contact_position();
  const std::vector<CubeInfo> one = {money(1, CENTERED)};
  clear_cubeful_eval_cache();
  const Result first = search(b, one, *counting, 2, 1);
  EXPECT_GT(counting->calls.load(), 0);

  counting->calls = 0;
  EXPECT_EQ(search(b, one, *counting, 2, 1).values, first.values);
  EXPECT_EQ(counting->calls.load(), 0);  // the root came from this thread's cache

  std::thread([&] { search(b, one, *counting, 2, 1); }).join();
  EXPECT_GT(counting->calls.load(), 0);  // another thread has a cache of its own

  counting->calls = 0;
  search(b, one, *counting, 2, 1, pubeval.get());  // another reply pre-filter is another search
  EXPECT_GT(counting->calls.load(), 0);

  counting->calls = 0;
  clear_cubeful_eval_cache();
  EXPECT_EQ(search(b, one, *counting, 2, 1).values, first.values);
  EXPECT_GT(counting->calls.load(), 0);
}

TEST(CubefulRecursion, WarmCacheGivesTheColdValues) {
  // Every play after every roll of a 3-ply root is also searched as a 2-ply
  // root with the states the 3-ply search hands it: with the deep pre-filter
  // the two are different searches, and a warm cache must not mix them.
  const auto s = small_five_networks();
  const Board root = contact_position();
  const CubeInfo dead = DEAD_CUBE;
  CubeInfo below[2];
  expand_cube_states(&dead, 1, false, below, true);
  const std::vector<CubeInfo> child_states(below, below + 2);
  std::vector<Board> children;
  for (const DiceRoll& r : ALL_ROLLS) {
    for (const Board& play : possible_boards(root, r.die1, r.die2)) children.push_back(flip(play));
  }
  std::vector<Result> cold;
  for (const Board& c : children) {
    clear_cubeful_eval_cache();
    cold.push_back(search(c, child_states, *s, 2, 1, nullptr, true));
  }
  clear_cubeful_eval_cache();
  search(root, {dead}, *s, 3, 1, nullptr, true);
  for (size_t i = 0; i < children.size(); ++i) {
    const Result warm = search(children[i], child_states, *s, 2, 1, nullptr, true);
    ASSERT_EQ(warm.values, cold[i].values) << i;
    ASSERT_EQ(warm.probs, cold[i].probs) << i;
  }
}

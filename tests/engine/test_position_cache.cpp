/*
 * Tests PosCache, a table of Probs found by key, ply and board, and SharedPosCache, where a thread
 * claims a slot, fills it with complete or gives it up with release, and later claims read the
 * filled slot as a hit. The tests pin down hit and miss counting, an eight-slot search window that
 * wraps at the table's end, the wipe once kWipeAt entries are stored, and wipes by generation.
 * They also cover the per-thread table and shared-cache pointer, and the bounded wait when a claim
 * is never completed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/search/position_cache.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Distinct boards: a checker count on point 1.
Board numbered(int i) { return make_board({{1, i % 15 + 1}, {2, i / 15}}); }

// Only the first probability is set, so the tests compare entry 0.
Probs probs_of(float w) { return {w, 0.0f, 0.0f, 0.0f, 0.0f}; }

// Snapshot of the process-wide counters; tests compare differences because other tests also move
// them.
struct Counters {
  uint64_t hits = PosCache::global_hits.load();
  uint64_t misses = PosCache::global_misses.load();
};

}  // namespace

TEST(PositionCache, HashBoardMixesEveryEntryWithItsSign) {
  Board a{};
  // Reference value from the same shift-and-xor mixing step applied once per each of the 26
  // entries.
  EXPECT_EQ(hash_board(a), [] {
    uint64_t h = 0;
    for (int i = 0; i < 26; ++i) h ^= 0x9e3779b9ULL + (h << 6) + (h >> 2);
    return h;
  }());
  Board b = a, c = a;
  b[3] = 1;
  c[3] = -1;
  // The sign of an entry is mixed in: +1 and -1 on the same point must hash differently.
  EXPECT_NE(hash_board(b), hash_board(c));
  EXPECT_NE(hash_board(b), hash_board(a));
}

TEST(PositionCache, ProbeCountsAndMatchesKeyPlyAndBoard) {
  auto cache = std::make_unique<PosCache>();
  const Counters before;
  EXPECT_EQ(cache->probe(40, 0, numbered(0)), nullptr);  // empty table: one miss
  EXPECT_EQ(PosCache::global_misses.load() - before.misses, 1u);

  cache->store(40, 0, numbered(0), probs_of(0.25f));
  EXPECT_EQ(cache->count(), 1u);
  // 2n and 2n+1 share the stored form; ply and board must match too.
  ASSERT_NE(cache->probe(41, 0, numbered(0)), nullptr);
  // The probe with key 41 just above is the first hit; this one is the second.
  EXPECT_EQ((*cache->probe(40, 0, numbered(0)))[0], 0.25f);
  EXPECT_EQ(cache->probe(40, 2, numbered(0)), nullptr);
  EXPECT_EQ(cache->probe(40, 0, numbered(1)), nullptr);

  cache->store(40, 0, numbered(0), probs_of(0.5f));  // replaces, count unchanged
  EXPECT_EQ(cache->count(), 1u);
  EXPECT_EQ((*cache->probe(40, 0, numbered(0)))[0], 0.5f);
  // Hits are the probes at keys 41 and 40 and the one after the replacement; misses are the
  // empty-table probe and the two probes with a wrong ply or board.
  EXPECT_EQ(PosCache::global_hits.load() - before.hits, 3u);
  EXPECT_EQ(PosCache::global_misses.load() - before.misses, 3u);
}

TEST(PositionCache, EightSlotsFromTheStartSlotWrappingAtTheEnd) {
  struct Case {
    const char* name;
    uint64_t start;
  };
  // Keys differ by multiples of kSlots, so all nine start at the same slot; starting three slots
  // before the end makes the window wrap to the table's front.
  for (const Case c : {Case{"middle", 1001}, Case{"three before the end", PosCache::kSlots - 3}}) {
    auto cache = std::make_unique<PosCache>();
    for (int i = 0; i < 9; ++i) cache->store(c.start + i * PosCache::kSlots, 0, numbered(i), probs_of(i * 0.1f));
    EXPECT_EQ(cache->count(), 8u) << c.name;  // the ninth finds its neighbourhood full
    for (int i = 0; i < 8; ++i) {
      const Probs* p = cache->probe(c.start + i * PosCache::kSlots, 0, numbered(i));
      ASSERT_NE(p, nullptr) << c.name << " " << i;
      EXPECT_EQ((*p)[0], i * 0.1f);
    }
    EXPECT_EQ(cache->probe(c.start + 8 * PosCache::kSlots, 0, numbered(8)), nullptr) << c.name;
  }
}

TEST(PositionCache, StoreWipesTheTableAtThreeQuarters) {
  auto cache = std::make_unique<PosCache>();
  // Odd keys 1, 3, 5 and so on give exactly kWipeAt distinct entries, one short of triggering the
  // wipe.
  for (uint64_t k = 0; k < PosCache::kWipeAt; ++k) cache->store(2 * k + 1, 0, numbered(0), probs_of(0.5f));
  EXPECT_EQ(cache->count(), PosCache::kWipeAt);
  cache->store(1, 0, numbered(0), probs_of(0.75f));  // wipes first, even for a stored position
  EXPECT_EQ(cache->count(), 1u);
  // Key 3 was stored before the wipe and is gone after it.
  EXPECT_EQ(cache->probe(3, 0, numbered(0)), nullptr);
  EXPECT_EQ((*cache->probe(1, 0, numbered(0)))[0], 0.75f);
}

TEST(PositionCache, EachThreadHasItsOwnTable) {
  // thread_pos_cache gives each thread its own table, so this entry is invisible to the threads
  // below.
  thread_pos_cache().store(7, 0, numbered(3), probs_of(0.5f));
  const uint64_t mine = thread_pos_cache().count();
  uint64_t other = 99;
  std::thread([&] { other = thread_pos_cache().count(); }).join();
  EXPECT_EQ(other, 0u);
  // A wipe in another thread clears only that thread's table.
  std::thread([] { thread_pos_cache().wipe(); }).join();
  EXPECT_EQ(thread_pos_cache().count(), mine);
  thread_pos_cache().wipe();
  EXPECT_EQ(thread_pos_cache().count(), 0u);
}

TEST(SharedPositionCache, ClaimCompleteAndPublish) {
  auto shared = std::make_unique<SharedPosCache>();
  SharedPosCache::Claim c = shared->claim(10, 0, numbered(1));
  ASSERT_NE(c.claimed, nullptr);
  EXPECT_EQ(c.hit, nullptr);
  SharedPosCache::complete(c.claimed, probs_of(0.5f));
  // Key 11 shares the stored form of key 10, so this claim finds the completed entry.
  c = shared->claim(11, 0, numbered(1));
  ASSERT_NE(c.hit, nullptr);
  EXPECT_EQ((*c.hit)[0], 0.5f);

  shared->publish(10, 0, numbered(1), probs_of(0.9f));  // an existing entry stays
  EXPECT_EQ((*shared->claim(10, 0, numbered(1)).hit)[0], 0.5f);
  shared->publish(20, 3, numbered(2), probs_of(0.25f));
  EXPECT_EQ((*shared->claim(20, 3, numbered(2)).hit)[0], 0.25f);
  // Inserts are the completed claim and the publish at key 20; publishing over the existing entry
  // adds none. Hits are the three claims that found an entry.
  EXPECT_EQ(shared->inserts(), 2u);
  EXPECT_EQ(shared->hits(), 3u);
  EXPECT_EQ(shared->misses(), 0u);

  shared->wipe();
  EXPECT_EQ(shared->inserts(), 0u);
  EXPECT_EQ(shared->hits(), 0u);
  // After a wipe the position can be claimed afresh.
  EXPECT_NE(shared->claim(10, 0, numbered(1)).claimed, nullptr);
}

TEST(SharedPositionCache, WaitForAnUnfinishedClaimIsBounded) {
  auto shared = std::make_unique<SharedPosCache>();
  ASSERT_NE(shared->claim(10, 0, numbered(1)).claimed, nullptr);  // never completed
  // The first claim is never completed, so this claim returns neither a hit nor a slot and counts
  // a miss; the test ending shows the wait is bounded.
  const SharedPosCache::Claim c = shared->claim(10, 0, numbered(1));
  EXPECT_EQ(c.hit, nullptr);
  EXPECT_EQ(c.claimed, nullptr);
  EXPECT_EQ(shared->misses(), 1u);
}

TEST(SharedPositionCache, ConcurrentClaimsOfOnePositionLeaveOneWriter) {
  auto shared = std::make_unique<SharedPosCache>();
  constexpr int kThreads = 4;
  std::atomic<int> claims{0}, hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const SharedPosCache::Claim c = shared->claim(10, 0, numbered(1));
      if (c.claimed != nullptr) {
        claims.fetch_add(1);
        SharedPosCache::complete(c.claimed, probs_of(0.5f));
      } else if (c.hit != nullptr) {
        hits.fetch_add(1);
        EXPECT_EQ((*c.hit)[0], 0.5f);
      }
    });
  }
  for (auto& t : threads) t.join();
  // A thread that finds the first slot claimed but not yet written takes the next one.
  EXPECT_GE(claims.load(), 1);
  // Each thread ends with a claim, a hit or a miss.
  EXPECT_EQ(claims.load() + hits.load() + static_cast<int>(shared->misses()), kThreads);
}

TEST(SharedPositionCache, ThreadPointerIsPerThread) {
  auto shared = std::make_unique<SharedPosCache>();
  // Sets only this thread's pointer; the reset at the end keeps the pointer from outliving shared
  // for later tests on this thread.
  set_thread_shared_cache(shared.get());
  SharedPosCache* other = shared.get();
  std::thread([&] { other = thread_shared_cache(); }).join();
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(thread_shared_cache(), shared.get());
  set_thread_shared_cache(nullptr);
}

// A wipe starts a new generation: every earlier entry reads as empty and its
// slot takes new entries, through many wipes in a row.
TEST(PositionCache, WipesByGeneration) {
  auto cache = std::make_unique<PosCache>();
  auto shared = std::make_unique<SharedPosCache>();
  // Fifty wipes in a row, each followed by a store and a claim on the same slot.
  for (int round = 0; round < 50; ++round) {
    const float v = 0.01f * static_cast<float>(round);
    EXPECT_EQ(cache->probe(5, 1, numbered(4)), nullptr) << round;
    cache->store(5, 1, numbered(4), probs_of(v));
    ASSERT_NE(cache->probe(5, 1, numbered(4)), nullptr);
    EXPECT_EQ((*cache->probe(5, 1, numbered(4)))[0], v);
    cache->wipe();
    EXPECT_EQ(cache->count(), 0u);

    SharedPosCache::Claim c = shared->claim(5, 1, numbered(4));
    ASSERT_NE(c.claimed, nullptr) << round;
    SharedPosCache::complete(c.claimed, probs_of(v));
    EXPECT_EQ((*shared->claim(5, 1, numbered(4)).hit)[0], v);
    shared->wipe();
  }
}

// A claim given up (its computation failed) leaves an empty slot: the next
// claim of the position gets it at once instead of waiting.
TEST(SharedPositionCache, ReleasedClaimIsFreeAgain) {
  auto shared = std::make_unique<SharedPosCache>();
  SharedPosCache::Claim c = shared->claim(10, 0, numbered(1));
  ASSERT_NE(c.claimed, nullptr);
  // Releasing frees the slot, so the next claim gets it without waiting for the unfinished claim.
  SharedPosCache::release(c.claimed);
  c = shared->claim(10, 0, numbered(1));
  ASSERT_NE(c.claimed, nullptr);
  SharedPosCache::complete(c.claimed, probs_of(0.5f));
  EXPECT_EQ((*shared->claim(10, 0, numbered(1)).hit)[0], 0.5f);
}

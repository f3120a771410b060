/*
 * Tests the worker pool's parallel-for and parallel-run helpers with GoogleTest. Every index must
 * run exactly once for a range of item and participant counts, and loops that end up with a single
 * participant must run inline on the calling thread in index order. Items must be split by a fixed
 * stride, and nested loops must finish even when outer participants outnumber pool threads. An
 * exception thrown by a callback must reach the caller only after every participant has stopped.
 * Trace records which thread ran each index, and the callbacks write it concurrently under its
 * mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/search/worker_pool.h"

using namespace tavrin;

namespace {

// Which thread ran each index, and in which order the caller ran its own.
struct Trace {
  // Guards both vectors, since callbacks from several threads write them at once.
  std::mutex m;
  // Sized to n up front so callbacks assign by index without resizing.
  std::vector<std::thread::id> thread_of;
  std::vector<int> caller_order;
  explicit Trace(int n) : thread_of(n) {}
};

}  // namespace

TEST(WorkerPool, ParallelForRunsEveryIndexOnce) {
  struct Case {
    int n, k;
  };
  for (const Case c : {Case{0, 8}, Case{1, 8}, Case{5, 1}, Case{10, 4}, Case{3, 16}, Case{21, 8}, Case{200, 64}}) {
    // At least one slot, so the n = 0 case can still check that slot 0 was never touched.
    std::vector<std::atomic<int>> hits(std::max(c.n, 1));
    multipy_parallel_for(c.n, c.k, [&](int i) { hits[i].fetch_add(1); });
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(hits[i].load(), 1) << "n=" << c.n << " k=" << c.k << " i=" << i;
    if (c.n == 0) {
      EXPECT_EQ(hits[0].load(), 0);
    }
  }
}

TEST(WorkerPool, InlineLoopsRunInOrderOnTheCaller) {
  struct Case {
    int n, k;
  };
  // One item, one participant, or k = 0 are all expected to run inline on the caller.
  for (const Case c : {Case{1, 8}, Case{5, 1}, Case{4, 0}}) {
    Trace t(c.n);
    const auto me = std::this_thread::get_id();
    multipy_parallel_for(c.n, c.k, [&](int i) {
      std::lock_guard<std::mutex> lock(t.m);
      t.thread_of[i] = std::this_thread::get_id();
      t.caller_order.push_back(i);
    });
    std::vector<int> expected(c.n);
    for (int i = 0; i < c.n; ++i) expected[i] = i;
    EXPECT_EQ(t.caller_order, expected);
    for (auto id : t.thread_of) EXPECT_EQ(id, me);
  }
}

TEST(WorkerPool, ItemsAreAssignedByFixedStride) {
  // n = 10, k = 4: the caller takes 0, 4, 8 and the others 1 5 9 / 2 6 / 3 7.
  Trace t(10);
  const auto me = std::this_thread::get_id();
  multipy_parallel_for(10, 4, [&](int i) {
    std::lock_guard<std::mutex> lock(t.m);
    t.thread_of[i] = std::this_thread::get_id();
  });
  for (int i : {0, 4, 8}) EXPECT_EQ(t.thread_of[i], me) << i;
  // For each other share j, indices j+4, j+8 must match j's thread; for example, j = 1 checks 5
  // and 9.
  for (int j = 1; j < 4; ++j)
    for (int i = j + 4; i < 10; i += 4) EXPECT_EQ(t.thread_of[i], t.thread_of[j]) << i;
}

TEST(WorkerPool, ParallelRunCallsTheCallableKTimes) {
  for (int k : {0, 1, 4, 33}) {
    std::atomic<int> calls{0};
    multipy_parallel_run(k, [&] { calls.fetch_add(1); });
    // k = 0 still expects one call.
    EXPECT_EQ(calls.load(), std::max(k, 1)) << k;
  }
  EXPECT_GE(multipy_pool_threads(), 1);
}

TEST(WorkerPool, NestedLoopsFinishWhenEveryWorkerIsBusy) {
  // Far more outer participants than pool threads, each starting inner loops
  // and runs of their own: pool threads must never wait on the full pool.
  const int outer = 4 * std::max(2, multipy_pool_threads());
  std::vector<long> sums(outer, 0);
  multipy_parallel_for(outer, outer, [&](int o) {
    std::vector<long> inner(21, 0);
    multipy_parallel_for(21, 8, [&](int i) {
      std::atomic<int> deep{0};
      multipy_parallel_run(4, [&] { deep.fetch_add(1); });
      inner[i] = i * deep.load();
    });
    for (long v : inner) sums[o] += v;
  });
  // Each inner slot holds i * 4, and i from 0 to 20 sums to 210, giving 840 per outer index.
  for (int o = 0; o < outer; ++o) EXPECT_EQ(sums[o], 4 * 210) << o;
}

TEST(WorkerPool, ExceptionsReachTheCallerAfterAllParticipantsStop) {
  std::atomic<int> running{0};
  try {
    multipy_parallel_for(64, 8, [&](int i) {
      running.fetch_add(1);
      if (i == 5) {
        // Decremented before throwing so the count can return to zero.
        running.fetch_sub(1);
        throw std::runtime_error("item " + std::to_string(i));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      running.fetch_sub(1);
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 5");
  }
  // Zero means no participant was still inside a callback when the exception reached the caller.
  EXPECT_EQ(running.load(), 0);

  std::atomic<int> calls{0};
  EXPECT_THROW(multipy_parallel_run(6,
                                    [&] {
                                      if (calls.fetch_add(1) == 2) throw std::logic_error("share");
                                    }),
               std::logic_error);
  EXPECT_GE(calls.load(), 3);  // later shares may be skipped once one has failed
  EXPECT_LE(calls.load(), 6);
}

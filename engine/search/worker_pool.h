// The process-wide worker pool behind every parallel loop of the search, the
// cubeful recursions, the rollouts and the benchmark scorers.
//
// A loop with k participants runs participant 0 on the calling thread and
// queues k-1 tasks; participant j takes the indices j, j+e, j+2e, ... (e the
// participant count), fixed before any item runs, so which thread computes an
// index never decides its result. A loop started on a pool thread runs inline
// on that thread: a pool task never blocks waiting for other pool tasks, so a
// pool full of waiting participants cannot happen.
//
// An exception thrown by an item stops that participant's remaining items and
// makes the others stop before their next item; once every participant has
// finished, the caller rethrows the exception of the lowest item index.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

// Calls fn(i) once for every i in 0..n-1 with at most k participants (the
// caller and up to k-1 pool threads); returns when all calls are done.
void multipy_parallel_for(int n, int k, const std::function<void(int)>& fn);

// Calls fn() k times at once (the caller and k-1 pool threads) and returns
// when all have finished; k <= 1 calls it once on the caller. All calls share
// the one callable; on a pool thread the k calls run one after another, so fn
// must not wait for its sibling calls (take shares from an atomic counter).
void multipy_parallel_run(int k, const std::function<void()>& fn);

// Number of threads of the pool (building it if needed), at least 1; 0 only
// when no worker thread could be started, in which case loops run inline.
int multipy_pool_threads();

// True on the pool's own worker threads.
bool on_pool_thread();

namespace detail {

// Completion record of one loop, on the starting thread's stack.
class LoopLatch {
 public:
  explicit LoopLatch(int participants) : participants_(participants) {}
  void count_down();
  void wait();

  // Records an exception of item index i; the lowest index wins.
  void fail(int index, std::exception_ptr e);
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  void rethrow_if_failed();

 private:
  const int participants_;
  std::atomic<int> done_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> failed_{false};
  int failed_index_ = 0;
  std::exception_ptr error_;
};

class MultiPlyThreadPool {
 public:
  explicit MultiPlyThreadPool(int n);
  ~MultiPlyThreadPool();
  MultiPlyThreadPool(const MultiPlyThreadPool&) = delete;
  MultiPlyThreadPool& operator=(const MultiPlyThreadPool&) = delete;

  int n_threads() const { return n_threads_; }

  // f(i) for every i in 0..n-1 by fixed stride over min(n, k) participants.
  template <class F>
  void parallel_for(int n, int k, F&& f);

  void parallel_run(int k, const std::function<void()>& fn);

 private:
  void enqueue(std::function<void()> task);
  void worker_loop();
  bool run_inline(int k) const;

  int n_threads_ = 0;
  std::vector<std::thread> workers_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
};

// The one pool, built on first use with one thread per hardware thread.
MultiPlyThreadPool& ensure_thread_pool();

// Runs participant j's share of an n-item loop with e participants.
template <class F>
void run_stride(F& f, int j, int e, int n, LoopLatch& latch) {
  for (int i = j; i < n; i += e) {
    if (latch.failed()) break;
    try {
      f(i);
    } catch (...) {
      latch.fail(i, std::current_exception());
      break;
    }
  }
  latch.count_down();
}

template <class F>
void MultiPlyThreadPool::parallel_for(int n, int k, F&& f) {
  if (n <= 0) return;
  if (n == 1 || run_inline(k)) {
    for (int i = 0; i < n; ++i) f(i);
    return;
  }
  const int e = n < k ? n : k;
  LoopLatch latch(e);
  for (int j = 1; j < e; ++j)
    enqueue([&f, &latch, j, e, n] { run_stride(f, j, e, n, latch); });
  run_stride(f, 0, e, n, latch);
  latch.wait();
  latch.rethrow_if_failed();
}

}  // namespace detail
}  // namespace tavrin

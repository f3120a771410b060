/*
 * Runs the pool's fan-out: a loop queues k-1 tasks on a shared deque that worker threads drain,
 * runs participant 0 on the caller, waits on a LoopLatch until every participant counts down, then
 * rethrows the recorded exception. Workers set a thread-local flag, so a loop started inside a
 * task runs inline. The pool is a function-local static built by the first call of any public
 * entry point.
 */
#include "engine/search/worker_pool.h"

#include <system_error>

namespace tavrin {
namespace detail {
namespace {

// Set only by worker_loop; run_inline reads it so a pool task never queues work and then blocks on
// it.
thread_local bool t_pool_thread = false;

}  // namespace

void LoopLatch::count_down() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the last participant notifies: with 3 participants, the third call sees 2+1 == 3;
  // counting under the mutex keeps wait from missing that notify.
  if (done_.fetch_add(1) + 1 == participants_) cv_.notify_one();
}

void LoopLatch::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return done_.load() == participants_; });
}

void LoopLatch::fail(int index, std::exception_ptr e) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps the lowest index: failures at 7 then 3 keep 3, and so do 3 then 7.
  if (!error_ || index < failed_index_) {
    error_ = std::move(e);
    failed_index_ = index;
  }
  failed_.store(true, std::memory_order_relaxed);
}

void LoopLatch::rethrow_if_failed() {
  // Read without the lock; meaningful only after wait returns, since each participant calls fail
  // before its count_down.
  if (error_) std::rethrow_exception(error_);
}

MultiPlyThreadPool::MultiPlyThreadPool(int n) {
  n = n < 1 ? 1 : n;
  workers_.reserve(n);
  // A thread that cannot start leaves the pool with those that did; with
  // none at all every loop runs inline on its caller.
  for (int i = 0; i < n; ++i) {
    try {
      workers_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  n_threads_ = static_cast<int>(workers_.size());
}

MultiPlyThreadPool::~MultiPlyThreadPool() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_ = true;
  }
  queue_cv_.notify_all();
  for (auto& w : workers_) w.join();
}

bool MultiPlyThreadPool::run_inline(int k) const { return k <= 1 || n_threads_ == 0 || t_pool_thread; }

void MultiPlyThreadPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    tasks_.push_back(std::move(task));
  }
  queue_cv_.notify_one();
}

void MultiPlyThreadPool::worker_loop() {
  t_pool_thread = true;
  for (;;) {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    queue_cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    // Returns only once the queue is empty, so queued tasks still run after stop_ is set.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked before running, so other workers can dequeue and the task itself can enqueue.
    lock.unlock();
    task();
  }
}

void MultiPlyThreadPool::parallel_run(int k, const std::function<void()>& fn) {
  if (run_inline(k)) {
    // Sequential calls on one thread: each takes what shares remain.
    const int calls = k < 1 ? 1 : k;
    for (int c = 0; c < calls; ++c) fn();
    return;
  }
  LoopLatch latch(k);
  // The reference captures stay valid because latch.wait keeps this frame alive until every share
  // has counted down.
  auto share = [&fn, &latch](int j) {
    if (!latch.failed()) {
      try {
        fn();
      } catch (...) {
        latch.fail(j, std::current_exception());
      }
    }
    latch.count_down();
  };
  for (int j = 1; j < k; ++j) enqueue([&share, j] { share(j); });
  share(0);
  latch.wait();
  latch.rethrow_if_failed();
}

MultiPlyThreadPool& ensure_thread_pool() {
  static MultiPlyThreadPool pool([] {
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when unknown; 0 and 1 both give one worker.
    return hw < 2 ? 1 : static_cast<int>(hw);
  }());
  return pool;
}

}  // namespace detail

void multipy_parallel_for(int n, int k, const std::function<void(int)>& fn) {
  auto& pool = detail::ensure_thread_pool();
  const std::function<void(int)> body = fn;  // the loop's own copy
  pool.parallel_for(n, k, body);
}

void multipy_parallel_run(int k, const std::function<void()>& fn) {
  auto& pool = detail::ensure_thread_pool();
  if (k <= 1) {
    fn();
    return;
  }
  pool.parallel_run(k, fn);
}

int multipy_pool_threads() { return detail::ensure_thread_pool().n_threads(); }

bool on_pool_thread() { return detail::t_pool_thread; }

}  // namespace tavrin

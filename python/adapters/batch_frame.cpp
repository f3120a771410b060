#include "python/adapters/batch_frame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tavrin::adapters {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The shared state of one run: the counter, the stop flag, the kept failure
// and the count of workers that have finished.
class BatchRun {
 public:
  BatchRun(int n, const std::function<void(int)>& item) : n_(n), item_(item) {}

  // Takes and processes items until none is left or the run is stopped.
  // The calling thread passes its poll, workers pass null.
  void work(const BatchInterrupted* interrupted) {
    Clock::time_point last_poll = Clock::now();
    while (!stop_.load(std::memory_order_relaxed)) {
      const int i = next_.fetch_add(1);
      if (i >= n_) break;
      try {
        item_(i);
      } catch (...) {
        fail(i, std::current_exception());
      }
      if (interrupted != nullptr && *interrupted && Clock::now() - last_poll >= kPollInterval) {
        last_poll = Clock::now();
        if ((*interrupted)()) stop();
      }
    }
  }

  void stop() { stop_.store(true); }

  void worker_done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    cv_.notify_all();
  }

  // Waits until `started` workers have finished, polling while none stops it.
  void wait_workers(int started, const BatchInterrupted& interrupted) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cv_.wait_for(lock, kPollInterval, [&] { return done_ >= started; })) {
      if (!interrupted || stop_.load()) continue;
      lock.unlock();
      const bool stop_now = interrupted();
      lock.lock();
      if (stop_now) stop();
    }
  }

  void rethrow_if_failed() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void fail(int i, std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_ || i < failed_index_) {
      failed_index_ = i;
      error_ = std::move(e);
    }
    stop();
  }

  const int n_;
  const std::function<void(int)>& item_;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  int done_ = 0;
  int failed_index_ = 0;
  std::exception_ptr error_;
};

// Joins every started worker on the way out, also when the calling thread
// leaves by an exception: a joinable thread must never be destroyed.
class Workers {
 public:
  explicit Workers(BatchRun& run) : run_(run) {}
  ~Workers() {
    run_.stop();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts up to count workers; stops at the first that cannot start.
  void start(int count, const BatchThreadStarter& start_thread) {
    threads_.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      std::function<void()> body = [this] {
        run_.work(nullptr);
        run_.worker_done();
      };
      try {
        threads_.push_back(start_thread ? start_thread(std::move(body)) : std::thread(std::move(body)));
      } catch (...) {
        return;
      }
    }
  }

  int started() const { return static_cast<int>(threads_.size()); }

 private:
  BatchRun& run_;
  std::vector<std::thread> threads_;
};

}  // namespace

int batch_thread_count(int n_threads, int n) {
  int t = n_threads;
  if (t < 1) {
    const unsigned hw = std::thread::hardware_concurrency();
    t = hw < 2 ? 1 : static_cast<int>(hw);
  }
  return t < n ? t : n;
}

void run_batch(int n, int n_threads, const std::function<void(int)>& item, const BatchInterrupted& interrupted,
               const BatchThreadStarter& start_thread) {
  if (n <= 0) return;
  BatchRun run(n, item);
  const int t = batch_thread_count(n_threads, n);
  if (t <= 1) {
    run.work(&interrupted);
  } else {
    Workers workers(run);
    workers.start(t, start_thread);
    if (workers.started() < t) run.work(&interrupted);
    run.wait_workers(workers.started(), interrupted);
  }
  run.rethrow_if_failed();
}

}  // namespace tavrin::adapters

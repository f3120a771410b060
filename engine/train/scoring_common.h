// What the two scorers share (benchmark_scoring.cpp, performance_rating.cpp):
// the checks of their input records and how a set is cut into contiguous
// slices spread over the worker pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/worker_pool.h"
#include "engine/train/stop_check.h"

namespace tavrin::detail {

// "" for dice 1..6, else what is wrong with them.
inline std::string dice_problem(int die1, int die2) {
  for (int d : {die1, die2}) {
    if (d < 1 || d > 6) return "die values must be between 1 and 6, got " + std::to_string(d);
  }
  return {};
}

// "" when a list of values holds an entry for every listed board.
inline std::string values_problem(const char* values, size_t n_values, size_t n_boards, const char* boards) {
  if (n_values >= n_boards) return {};
  return std::string(values) + " holds " + std::to_string(n_values) + " entries for " + std::to_string(n_boards) +
         " " + boards;
}

// std::invalid_argument "<what> i: <problem>" for the first item with a problem.
template <class T, class Problem>
void check_each(const std::vector<T>& items, const char* what, Problem&& problem_of) {
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string problem = problem_of(items[i]);
    if (!problem.empty()) throw std::invalid_argument(std::string(what) + " " + std::to_string(i) + ": " + problem);
  }
}

// min(max(1, n / slice_size), threads), threads being n_threads or, below 1,
// the hardware thread count (1 when it reports less than 2).
inline int scoring_slice_count(int n, int slice_size, int n_threads) {
  int threads = n_threads;
  if (threads < 1) {
    const unsigned hw = std::thread::hardware_concurrency();
    threads = hw < 2 ? 1 : static_cast<int>(hw);
  }
  int t = n / slice_size;
  if (t < 1) t = 1;
  return t < threads ? t : threads;
}

// body(j, begin, count) for the t contiguous slices of n items (slice j holds
// n / t items, one more for the first n % t): on the calling thread alone when
// t is 1, else as t items of a pool loop with t participants, slice 0 on the
// calling thread. A caller outside the pool that is done with slice 0 runs
// signal's check until the other slices are done, so that a stop reaches them
// also then (on a pool thread the loop runs inline, slice after slice).
template <class Body>
void for_each_slice(int n, int t, StopSignal& signal, Body&& body) {
  const int q = n / t, r = n % t;
  auto run = [&](int j) { body(j, j * q + (j < r ? j : r), q + (j < r ? 1 : 0)); };
  if (t == 1) {
    run(0);
    return;
  }
  const bool beside = !on_pool_thread() && multipy_pool_threads() > 0;
  std::mutex mutex;
  std::condition_variable cv;
  int others_done = 0;
  multipy_parallel_for(t, t, [&](int j) {
    if (j != 0) {
      struct Done {
        std::mutex& m;
        std::condition_variable& cv;
        int& count;
        ~Done() {
          std::lock_guard<std::mutex> lock(m);
          ++count;
          cv.notify_one();
        }
      } done{mutex, cv, others_done};
      run(j);
      return;
    }
    run(0);
    if (!beside) return;
    std::unique_lock<std::mutex> lock(mutex);
    while (!cv.wait_for(lock, STOP_CHECK_INTERVAL, [&] { return others_done == t - 1; })) {
      lock.unlock();
      const bool stop = signal.should_stop();
      lock.lock();
      if (stop) return;  // the others stop before their next item
    }
  });
}

}  // namespace tavrin::detail

// Ctrl-C for engine calls that run rollouts: the call runs on a helper thread
// while the calling thread, interpreter lock released, looks for pending
// signals every 50 ms. A KeyboardInterrupt (or any exception a signal handler
// raised) interrupts the rollout strategy, whose runs on any number of
// threads stop before their next trial or block of trials.
#pragma once

#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "engine/search/rollout/rollout_strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// How often the calling thread looks for Ctrl-C while a rollout runs.
inline constexpr std::chrono::milliseconds kSignalPoll{50};

// Runs f on a helper thread; call with the interpreter lock released. A
// signal's exception interrupts s and is kept in interrupt; f's result or
// exception is then dropped, and s is no longer interrupted on return.
template <class F>
auto run_interruptible(RolloutStrategy& s, F&& f, std::exception_ptr& interrupt) -> decltype(f()) {
  using R = decltype(f());
  std::packaged_task<R()> task(std::forward<F>(f));
  std::future<R> done = task.get_future();
  std::thread worker(std::move(task));
  while (done.wait_for(kSignalPoll) != std::future_status::ready) {
    if (interrupt) continue;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      interrupt = std::make_exception_ptr(py::error_already_set());
      s.interrupt();
    }
  }
  worker.join();
  if (interrupt) {
    s.clear_interrupt();
    try {
      done.get();
    } catch (...) {
    }
    return R{};
  }
  return done.get();
}

}  // namespace tavrin::adapters

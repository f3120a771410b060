// Stopping long engine calls on request. The caller passes a StopCheck that
// throws when the call should end (the Python layer raises the pending
// KeyboardInterrupt). The engine runs it on the calling thread between units
// of work, at most once per interval; once it has thrown, every thread of the
// call stops before its next unit, and the exception leaves the call after
// all of them have finished.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace tavrin {

using StopCheck = std::function<void()>;

// Time between two runs of a StopCheck.
inline constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{50};

// The stop state of one call, shared by its threads.
class StopSignal {
 public:
  // Built on the calling thread; check may be empty (never stops).
  explicit StopSignal(const StopCheck& check)
      : check_(check), caller_(std::this_thread::get_id()), last_(std::chrono::steady_clock::now()) {}

  // True once the call should end. On the calling thread it first runs the
  // check when the interval has passed and records what it throws.
  bool should_stop() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!check_ || std::this_thread::get_id() != caller_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < STOP_CHECK_INTERVAL) return false;
    last_ = now;
    try {
      check_();
    } catch (...) {
      error_ = std::current_exception();
      stopped_.store(true, std::memory_order_relaxed);
      return true;
    }
    return false;
  }

  // Makes every thread stop (a failure elsewhere ends the call).
  void request_stop() { stopped_.store(true, std::memory_order_relaxed); }

  // On the calling thread, after the other threads have finished: rethrows
  // what the check threw.
  void rethrow_if_stopped() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const StopCheck& check_;
  const std::thread::id caller_;
  std::chrono::steady_clock::time_point last_;
  std::atomic<bool> stopped_{false};
  std::exception_ptr error_;
};

}  // namespace tavrin

// The thread frame of the batch analyses: every item of a batch processed
// once, on operating-system threads that the call starts for itself (not the
// engine's worker pool), or on the calling thread.
//
// Workers take item indices from one atomic counter, so items of unequal cost
// balance out; each item writes only its own result slot, which the caller
// sized before the run, so results come back in input order whatever the
// thread count. Nothing here touches Python: the adapters read the items
// before the run and build the results after it.
#pragma once

#include <functional>
#include <thread>

namespace tavrin::adapters {

// Threads for n items: n_threads when at least 1, else the hardware thread
// count (1 when it reports fewer than 2); never more than n.
int batch_thread_count(int n_threads, int n);

// Polled by the calling thread about every 100 ms while the items run; true
// stops the workers before their next item (the caller then reports why).
using BatchInterrupted = std::function<bool()>;

// Starts one worker thread; the frame's default is std::thread itself.
using BatchThreadStarter = std::function<std::thread(std::function<void()>)>;

// Calls item(i) once for every i in 0..n-1 and returns when all are done.
// With batch_thread_count(n_threads, n) <= 1 the calling thread runs the items
// in order; otherwise that many threads take them from the counter while the
// calling thread waits and polls. A thread that cannot be started ends the
// starting: the threads already running finish the items, helped by the
// calling thread (which runs them all when none started).
//
// An exception thrown by an item stops the workers before their next item;
// once all have stopped, the exception of the lowest failing index is
// rethrown (every lower index was taken earlier, so that is the same item
// whatever the thread count). An interruption returns normally and leaves the
// unprocessed slots as they were.
void run_batch(int n, int n_threads, const std::function<void(int)>& item, const BatchInterrupted& interrupted = {},
               const BatchThreadStarter& start_thread = {});

}  // namespace tavrin::adapters

// The two per-call caches of a rollout driver: the move played at move 0 for
// each of the 21 rolls (Move0Cache), and everything move 1 needs for each
// move-0 roll (Move1Cache), with a small cache of move-1 cube decisions.
//
// Claim protocol of every entry: state 0 empty, 1 being filled, 2 ready,
// 3 abandoned. A reader that finds 0 claims the entry by compare-and-swap
// 0 -> 1, fills it and stores 2 (release); others wait, yielding, until they
// read 2 (acquire). A claimer whose filling throws stores 3, and a waiter
// that reads 3 gives up (EntryAbandoned): no thread ever waits for an entry
// that nobody is filling.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

namespace rollout_detail {

inline constexpr int32_t kEmpty = 0;
inline constexpr int32_t kFilling = 1;
inline constexpr int32_t kReady = 2;
inline constexpr int32_t kAbandoned = 3;

// Thrown by a waiter whose entry's claimer failed; the driver reports the
// claimer's own error instead.
struct EntryAbandoned : std::exception {
  const char* what() const noexcept override { return "rollout cache entry abandoned"; }
};

// Waits until state is ready; throws EntryAbandoned when it is abandoned.
inline void wait_ready(const std::atomic<int32_t>& state) {
  for (;;) {
    const int32_t s = state.load(std::memory_order_acquire);
    if (s == kReady) return;
    if (s == kAbandoned) throw EntryAbandoned();
    std::this_thread::yield();
  }
}

// Ready: returns at once. Otherwise claims and runs fill (then publishes), or
// waits for the claimer. fill's exception abandons the entry and propagates.
template <class Fill>
bool fill_if_unclaimed(std::atomic<int32_t>& state, Fill&& fill);

template <class Fill>
void claim_or_wait(std::atomic<int32_t>& state, Fill&& fill) {
  if (state.load(std::memory_order_acquire) == kReady) return;
  if (!fill_if_unclaimed(state, fill)) wait_ready(state);
}

// Claims an empty entry and fills it (then publishes); an entry that someone
// else has claimed or filled is left to them. True when this call filled it.
template <class Fill>
bool fill_if_unclaimed(std::atomic<int32_t>& state, Fill&& fill) {
  int32_t s = kEmpty;
  if (!state.compare_exchange_strong(s, kFilling, std::memory_order_acq_rel)) return false;
  try {
    fill();
  } catch (...) {
    state.store(kAbandoned, std::memory_order_release);
    throw;
  }
  state.store(kReady, std::memory_order_release);
  return true;
}

}  // namespace rollout_detail

struct Move0Cache {
  std::array<std::atomic<int32_t>, 21> state{};
  std::array<Board, 21> board{};
};

struct Move1Cache {
  struct Entry {
    bool race = false;
    float cube_x = 0.0f;
    Probs probs{};
    std::array<Probs, 21> reply_probs{};
    std::array<int32_t, 21> reply_index{};
    double mean_probs[5] = {};
    double mean_equity = 0.0;
    std::array<Board, 21> reply_board{};
    std::array<Probs, 21> board_probs{};
  };

  // The luck reference of move 2 for one pair of move-0 and move-1 rolls:
  // the chosen probabilities and indices of the 21 rolls and their means,
  // with the position and cube states it was computed for. Every trial with
  // those two rolls usually reaches the same position, so the 21 move choices
  // are made once per pair instead of once per trial.
  struct Move2Reference {
    Board board{};
    uint64_t states_fingerprint = 0;
    float cube_x = 0.0f;
    std::array<Probs, 21> probs{};
    std::array<int32_t, 21> index{};
    double mean[5] = {};
    double mean_equity = 0.0;
  };

  std::array<std::atomic<int32_t>, 21> state{};
  std::array<Entry, 21> entries{};
  std::array<std::atomic<int32_t>, 21 * 21> move2_state{};
  std::array<Move2Reference, 21 * 21> move2{};
  std::array<std::atomic<int32_t>, 21> cube_state{};
  std::array<uint8_t, 21> cube_mask{};
  std::array<std::array<uint64_t, 2>, 21> cube_fingerprint{};
  std::array<std::array<CubeDecision, 2>, 21> cube_decision{};
};

}  // namespace tavrin

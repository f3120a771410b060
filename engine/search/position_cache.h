// Hash tables of the cubeless N-ply probabilities of post-move positions.
//
// PosCache: one per thread, private to it, lock-free by construction; used by
// every MultiPlyStrategy that runs on that thread. SharedPosCache: one per
// rollout, shared by its worker threads, filled cooperatively (a thread that
// starts computing a position claims its slot; others wait a bounded time for
// its result instead of computing it again).
//
// Both probe the 8 consecutive slots from key mod size; a slot matches on
// stored key, ply and the whole board. The tables are allocated zeroed
// (untouched pages cost no memory) and never grow: PosCache takes 2^18
// entries of 136 bytes (34 MiB), SharedPosCache 2^21 entries of 144 bytes
// (288 MiB).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/probs.h"
#include "engine/search/zeroed_table.h"

namespace tavrin {

// The position hash of the search caches.
uint64_t hash_board(const Board& b);

// Stored form of a key: the lowest bit set, so 0 always means an empty slot.
constexpr uint64_t stored_key(uint64_t key) { return key | 1; }

class PosCache {
 public:
  static constexpr std::size_t kSlots = std::size_t{1} << 18;
  static constexpr uint64_t kWipeAt = 196608;  // three quarters of the slots
  static constexpr int kProbes = 8;

  struct Entry {
    uint64_t key;  // 0: empty
    int32_t ply;   // the ply, tagged with the generation it was stored in
    Board board;
    Probs probs;
  };

  // Process-wide, over all threads and strategies.
  static std::atomic<uint64_t> global_hits;
  static std::atomic<uint64_t> global_misses;
  static void reset_counters();

  PosCache();

  // The stored probabilities of (key, ply, board), or null. Counts one hit or miss.
  const Probs* probe(uint64_t key, int ply, const Board& board);
  // Stores or replaces; a full neighbourhood drops the position. Wipes the
  // whole table first once kWipeAt slots are filled.
  void store(uint64_t key, int ply, const Board& board, const Probs& probs);
  // All slots empty, count 0: entries of earlier generations count as empty,
  // so a wipe costs nothing (the table is zeroed only when the generation
  // counter wraps).
  void wipe();

  uint64_t count() const { return count_; }

 private:
  int32_t tag(int ply) const { return static_cast<int32_t>((generation_ << 8) | (static_cast<uint32_t>(ply) & 0xffu)); }
  bool current(const Entry& e) const { return e.key != 0 && (static_cast<uint32_t>(e.ply) >> 8) == generation_; }

  search_detail::ZeroedTable<Entry> table_;
  uint64_t count_ = 0;
  uint32_t generation_ = 0;  // below 2^23
};

class SharedPosCache {
 public:
  static constexpr std::size_t kSlots = std::size_t{1} << 21;
  static constexpr uint64_t kWipeAt = 0x17ffff;  // inserts beyond this call for a wipe
  static constexpr int kProbes = 8;
  static constexpr int kWaitTurns = 256;

  // state: the generation (above the two low bits) and 0 empty, 1 claimed
  // (key, ply and board being written), 2 computing (probs being computed by
  // the claimer), 3 ready. An entry of another generation is empty.
  struct Entry {
    int32_t state;
    int32_t ply;
    uint64_t key;
    Board board;
    Probs probs;
  };

  // A lookup's answer: ready probabilities, a slot the caller now owns and
  // must complete, or neither.
  struct Claim {
    const Probs* hit = nullptr;
    Entry* claimed = nullptr;
  };

  SharedPosCache();

  Claim claim(uint64_t key, int ply, const Board& board);
  // Fills a claimed slot and marks it ready.
  static void complete(Entry* entry, const Probs& probs);
  // Gives up a claimed slot without a result (its computation failed):
  // waiting threads stop waiting, and the slot is empty again.
  static void release(Entry* entry);
  // Stores a result the caller holds no claim for; an existing entry stays.
  void publish(uint64_t key, int ply, const Board& board, const Probs& probs);
  // Empties every slot (by starting a new generation) and zeroes the counters.
  void wipe();

  uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
  uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
  uint64_t inserts() const { return inserts_.load(std::memory_order_relaxed); }

 private:
  search_detail::ZeroedTable<Entry> table_;
  std::atomic<int32_t> generation_{0};  // below 2^29
  std::atomic<uint64_t> hits_{0};
  std::atomic<uint64_t> misses_{0};
  std::atomic<uint64_t> inserts_{0};
};

// The calling thread's PosCache, created on first use.
PosCache& thread_pos_cache();
// The calling thread's shared-cache pointer (not owned; null when unset).
void set_thread_shared_cache(SharedPosCache* shared);
SharedPosCache* thread_shared_cache();

}  // namespace tavrin

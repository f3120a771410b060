/*
 * Two position tables keyed by search keys: a per-thread PosCache and a SharedPosCache that many
 * threads use at once. Both probe kProbes consecutive slots and wipe by bumping a generation
 * rather than clearing memory. A shared entry's state holds the generation shifted left by two and
 * a two-bit phase: 0 empty, 1 being written, 2 claimed for computing, 3 ready. A searcher calls
 * claim and then complete or release on the claimed entry, or publish when it computed without a
 * claim.
 */
#include "engine/search/position_cache.h"

#include <new>
#include <thread>

namespace tavrin {

namespace {

std::size_t slot_of(uint64_t stored, int probe, std::size_t slots) {
  return static_cast<std::size_t>((stored + static_cast<uint64_t>(probe)) & (slots - 1));
}

// atomic_ref gives atomic access to plain int32 fields, so the table stays plain memory that can
// be zeroed.
int32_t load_state(int32_t& state) { return std::atomic_ref<int32_t>(state).load(std::memory_order_acquire); }

void store_state(int32_t& state, int32_t value) {
  std::atomic_ref<int32_t>(state).store(value, std::memory_order_release);
}

thread_local SharedPosCache* t_shared_cache = nullptr;

}  // namespace

uint64_t hash_board(const Board& b) {
  uint64_t h = 0;
  for (int i = 0; i < 26; ++i) {
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(b[i]));
    h ^= v + 0x9e3779b9ULL + (h << 6) + (h >> 2);
  }
  return h;
}

std::atomic<uint64_t> PosCache::global_hits{0};
std::atomic<uint64_t> PosCache::global_misses{0};

PosCache::PosCache() : table_(kSlots) {}

void PosCache::reset_counters() {
  global_hits.store(0);
  global_misses.store(0);
}

const Probs* PosCache::probe(uint64_t key, int ply, const Board& board) {
  const uint64_t k = stored_key(key);
  const int32_t t = tag(ply);
  Entry* tab = table_.data();
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = tab[slot_of(k, j, kSlots)];
    // The first non-current slot ends the probe, since a store would have used it.
    if (!current(e)) break;
    // Matching also needs the depth tag and the whole board, so two boards sharing a key never
    // answer for each other.
    if (e.key == k && e.ply == t && e.board == board) {
      global_hits.fetch_add(1, std::memory_order_relaxed);
      return &e.probs;
    }
  }
  global_misses.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

void PosCache::store(uint64_t key, int ply, const Board& board, const Probs& probs) {
  if (count_ >= kWipeAt) wipe();
  const uint64_t k = stored_key(key);
  const int32_t t = tag(ply);
  Entry* tab = table_.data();
  // With all probed slots held by other positions the value is not stored.
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = tab[slot_of(k, j, kSlots)];
    if (!current(e)) {
      e.key = k;
      e.ply = t;
      e.board = board;
      e.probs = probs;
      ++count_;
      return;
    }
    if (e.key == k && e.ply == t && e.board == board) {
      e.probs = probs;
      return;
    }
  }
}

void PosCache::wipe() {
  // An empty table needs no new generation.
  if (count_ == 0) return;
  // On reaching 2^23 the memory is zeroed and counting restarts, so no leftover entry carries a
  // reused generation.
  if (++generation_ >= (1u << 23)) {
    table_.zero();
    generation_ = 0;
  }
  count_ = 0;
}

SharedPosCache::SharedPosCache() : table_(kSlots) {}

namespace {

constexpr int32_t kStateMask = 3;

int32_t with_state(int32_t gen_bits, int32_t s) { return gen_bits | s; }

}  // namespace

SharedPosCache::Claim SharedPosCache::claim(uint64_t key, int ply, const Board& board) {
  const uint64_t k = stored_key(key);
  const int32_t g = generation_.load(std::memory_order_acquire) << 2;
  Entry* t = table_.data();
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = t[slot_of(k, j, kSlots)];
    int32_t state = load_state(e.state);
    // A failed exchange means another thread changed the slot; state then holds the new value and
    // the checks below apply to it.
    if ((state & ~kStateMask) != g || (state & kStateMask) == 0) {
      // Empty, or left by an earlier generation: claim it.
      if (std::atomic_ref<int32_t>(e.state).compare_exchange_strong(state, with_state(g, 1),
                                                                     std::memory_order_acq_rel,
                                                                     std::memory_order_acquire)) {
        e.key = k;
        e.ply = ply;
        e.board = board;
        // Phase 2 is set only after key, ply and board are written, so waiters compare complete
        // fields.
        store_state(e.state, with_state(g, 2));
        inserts_.fetch_add(1, std::memory_order_relaxed);
        return {nullptr, &e};
      }
    }
    if ((state != with_state(g, 2) && state != with_state(g, 3)) || e.key != k || e.ply != ply ||
        e.board != board)
      continue;
    if (state == with_state(g, 3)) {
      hits_.fetch_add(1, std::memory_order_relaxed);
      return {&e.probs, nullptr};
    }
    // Another thread is computing this position: wait a bounded time for it.
    for (int turn = 0; turn < kWaitTurns; ++turn) {
      std::this_thread::yield();
      const int32_t now = load_state(e.state);
      if (now == with_state(g, 3) && e.key == k && e.ply == ply && e.board == board) {
        hits_.fetch_add(1, std::memory_order_relaxed);
        return {&e.probs, nullptr};
      }
      if (now != with_state(g, 2)) break;  // released, or a new generation
    }
    // Waiting gave up: the caller computes without a claim.
    break;
  }
  misses_.fetch_add(1, std::memory_order_relaxed);
  return {};
}

// The probs are written before the release store of phase 3, so a reader that sees 3 also sees
// them; the generation bits are kept.
void SharedPosCache::complete(Entry* entry, const Probs& probs) {
  entry->probs = probs;
  store_state(entry->state, (load_state(entry->state) & ~kStateMask) | 3);
}

void SharedPosCache::release(Entry* entry) {
  // Back to phase 0 within the same generation, so the slot can be claimed again.
  store_state(entry->state, load_state(entry->state) & ~kStateMask);
}

void SharedPosCache::publish(uint64_t key, int ply, const Board& board, const Probs& probs) {
  const uint64_t k = stored_key(key);
  const int32_t g = generation_.load(std::memory_order_acquire) << 2;
  Entry* t = table_.data();
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = t[slot_of(k, j, kSlots)];
    int32_t state = load_state(e.state);
    if (((state & ~kStateMask) != g || (state & kStateMask) == 0) &&
        std::atomic_ref<int32_t>(e.state).compare_exchange_strong(state, with_state(g, 1), std::memory_order_acq_rel,
                                                                  std::memory_order_acquire)) {
      e.key = k;
      e.ply = ply;
      e.board = board;
      e.probs = probs;
      store_state(e.state, with_state(g, 3));
      inserts_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // An entry for the position, computing or ready, is left as it is; with all probes taken
    // nothing is stored.
    if ((state == with_state(g, 2) || state == with_state(g, 3)) && e.key == k && e.ply == ply && e.board == board)
      return;
  }
}

void SharedPosCache::wipe() {
  // Every write counts an insert: a table without inserts is empty already.
  if (inserts_.load(std::memory_order_relaxed) != 0) {
    const int32_t next = generation_.load(std::memory_order_relaxed) + 1;
    // Generations stay below 2^29, so the value shifted left by two still fits a positive int32.
    if (next >= (1 << 29)) {
      table_.zero();
      generation_.store(0, std::memory_order_release);
    } else {
      generation_.store(next, std::memory_order_release);
    }
  }
  hits_.store(0, std::memory_order_relaxed);
  misses_.store(0, std::memory_order_relaxed);
  inserts_.store(0, std::memory_order_relaxed);
}

PosCache& thread_pos_cache() {
  // Created on first use in each thread and kept for the thread's life.
  thread_local std::unique_ptr<PosCache> cache;
  if (!cache) cache = std::make_unique<PosCache>();
  return *cache;
}

// Per thread: each thread that should share values must set it itself, and a null pointer turns
// sharing off for that thread.
void set_thread_shared_cache(SharedPosCache* shared) { t_shared_cache = shared; }

SharedPosCache* thread_shared_cache() { return t_shared_cache; }

}  // namespace tavrin

// Profiling counters of the recursion below the first two plies of the
// detailed N-ply cube decision (cube_decision_details.h): nodes evaluated,
// internal nodes, cache hits, move generations and the candidates they
// produced. Process-wide, atomic, growing until reset; no other search
// touches them.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrin {

struct CubefulCounters {
  int64_t leaf_count = 0;        // evaluated nodes (internal ones included), neither cached nor finished
  int64_t internal_count = 0;    // evaluated nodes that expand the 21 rolls
  int64_t cache_hit_count = 0;   // nodes answered from the cache
  int64_t move_gen_count = 0;    // move generations (one per roll of an internal node)
  int64_t total_candidates = 0;  // plays those generations returned, before any pre-filter
};

// Stores 0 into each counter, one after the other.
void reset_cubeful_counters();
// Each counter read atomically on its own: counts growing meanwhile may be
// seen part way, consistent per counter but not across them.
CubefulCounters get_cubeful_counters();
// The five counters and the mean candidates per generation on standard output.
void print_cubeful_counters();

namespace search_detail {

enum class CubefulCount { LEAF, INTERNAL, CACHE_HIT, MOVE_GEN, CANDIDATES };

inline std::atomic<int64_t> cubeful_count_cells[5] = {};

inline void add_cubeful_count(CubefulCount c, int64_t n = 1) {
  cubeful_count_cells[static_cast<int>(c)].fetch_add(n, std::memory_order_relaxed);
}

}  // namespace search_detail
}  // namespace tavrin

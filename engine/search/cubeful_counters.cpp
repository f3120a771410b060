/*
 * Reads, resets and prints the five process-wide counters kept in cubeful_count_cells, whose slots
 * follow the order of CubefulCount.
 */
#include "engine/search/cubeful_counters.h"

#include <cstdio>

namespace tavrin {

using search_detail::cubeful_count_cells;

void reset_cubeful_counters() {
  for (auto& c : cubeful_count_cells) c.store(0, std::memory_order_relaxed);
}

CubefulCounters get_cubeful_counters() {
  CubefulCounters c;
  // Cell indices 0 to 4 match LEAF through CANDIDATES in CubefulCount, so reordering that enum
  // requires changing these reads.
  c.leaf_count = cubeful_count_cells[0].load(std::memory_order_relaxed);
  c.internal_count = cubeful_count_cells[1].load(std::memory_order_relaxed);
  c.cache_hit_count = cubeful_count_cells[2].load(std::memory_order_relaxed);
  c.move_gen_count = cubeful_count_cells[3].load(std::memory_order_relaxed);
  c.total_candidates = cubeful_count_cells[4].load(std::memory_order_relaxed);
  return c;
}

void print_cubeful_counters() {
  const CubefulCounters c = get_cubeful_counters();
  // With zero generations the average is 0 instead of a division by zero; 40 candidates over 2
  // generations print avg 20.0.
  const double average =
      c.move_gen_count > 0 ? static_cast<double>(c.total_candidates) / static_cast<double>(c.move_gen_count) : 0.0;
  std::printf("  Leaf evaluations: %lld\n", static_cast<long long>(c.leaf_count));
  std::printf("  Internal nodes:   %lld\n", static_cast<long long>(c.internal_count));
  std::printf("  Cache hits:       %lld\n", static_cast<long long>(c.cache_hit_count));
  std::printf("  Move gen calls:   %lld\n", static_cast<long long>(c.move_gen_count));
  std::printf("  Total candidates: %lld (avg %.1f)\n", static_cast<long long>(c.total_candidates), average);
}

}  // namespace tavrin

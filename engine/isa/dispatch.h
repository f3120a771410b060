// For the files that forward a family of functions to the active path's
// copy (in a build with several paths), and that give tests and benchmarks
// any path's copy: each path's copy exposes one table of function pointers.
#pragma once

#include <atomic>

#include "engine/isa/isa.h"

namespace tavrin {

// For a file of a build with several paths: declares each path's table
// `object` of type Table (defined in that path's copy), and names the three
// in Isa order.
#define TAVRIN_DECLARE_PATH_TABLES(Table, object) \
  namespace isa_generic {                         \
  extern const Table object;                      \
  }                                               \
  namespace isa_avx2 {                            \
  extern const Table object;                      \
  }                                               \
  namespace isa_avx512 {                          \
  extern const Table object;                      \
  }
#define TAVRIN_PATH_TABLES(object) \
  { &isa_generic::object, &isa_avx2::object, &isa_avx512::object }

// Of one table per path (in Isa order), the table of path isa; null when the
// build or the CPU lacks that path.
template <class Table>
const Table* available_copy(Isa isa, const Table* const (&tables)[ISA_COUNT]) {
  return isa_available(isa) ? tables[static_cast<int>(isa)] : nullptr;
}

namespace {

// The active path's table, looked up by CopyOf on first use. Each file that
// forwards calls has its own pointer (internal linkage), read directly.
template <class Table, const Table* (*CopyOf)(Isa)>
struct ActiveCopy {
  static const Table& get() {
    const Table* table = pointer.load(std::memory_order_acquire);
    return table != nullptr ? *table : first_use();
  }

 private:
  [[gnu::noinline]] static const Table& first_use() {
    const Table* table = CopyOf(active_isa());
    pointer.store(table, std::memory_order_release);
    return *table;
  }
  static inline std::atomic<const Table*> pointer{nullptr};
};

}  // namespace

}  // namespace tavrin

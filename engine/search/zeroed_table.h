// A fixed-size table of plain entries on anonymous memory pages: it starts
// all zeros, and only the pages that are written use memory. The search
// caches live in such tables, allocated once per thread (or per rollout).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace tavrin::search_detail {

template <class T>
class ZeroedTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit ZeroedTable(std::size_t n) : bytes_(n * sizeof(T)) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
  }
  ~ZeroedTable() { munmap(data_, bytes_); }
  ZeroedTable(const ZeroedTable&) = delete;
  ZeroedTable& operator=(const ZeroedTable&) = delete;

  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

  // Every entry back to zeros; the pages are handed back until written again.
  void zero() {
    if (madvise(data_, bytes_, MADV_DONTNEED) != 0) std::memset(static_cast<void*>(data_), 0, bytes_);
  }

 private:
  std::size_t bytes_;
  T* data_;
};

}  // namespace tavrin::search_detail

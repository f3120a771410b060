// Scratch storage of the search that is reused without allocating and stays
// correct when searches nest on one thread (a search whose base strategy is
// itself a search, a leaf evaluation that starts another search).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tavrin::search_detail {

// A per-thread object of type T for each nesting level: a lease takes the
// calling thread's next free level (creating it on the first visit) and gives
// it back when it ends, so an inner call never touches an outer call's
// scratch. Steady-state leases allocate nothing.
template <class T>
class ScratchLease {
 public:
  ScratchLease() {
    Stack& s = stack();
    if (s.depth == s.levels.size()) s.levels.push_back(std::make_unique<T>());
    item_ = s.levels[s.depth++].get();
  }
  ~ScratchLease() { --stack().depth; }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  T& operator*() const { return *item_; }
  T* operator->() const { return item_; }

 private:
  struct Stack {
    std::vector<std::unique_ptr<T>> levels;
    std::size_t depth = 0;
  };
  static Stack& stack() {
    thread_local Stack s;
    return s;
  }
  T* item_;
};

// n values of a trivially copyable type, uninitialised: in the object (on
// the stack) up to N, otherwise one heap block. Per-node buffers of the
// cubeful recursion, whose sizes double with every ply.
template <class T, std::size_t N>
class NodeBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit NodeBuffer(std::size_t n) {
    if (n <= N) {
      data_ = std::launder(reinterpret_cast<T*>(stack_));
    } else {
      heap_.reset(new T[n]);
      data_ = heap_.get();
    }
  }
  NodeBuffer(const NodeBuffer&) = delete;
  NodeBuffer& operator=(const NodeBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  alignas(alignof(T) > 32 ? alignof(T) : 32) std::byte stack_[N * sizeof(T)];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

}  // namespace tavrin::search_detail

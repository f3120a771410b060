// Per-call scratch of n values: in the object (on the stack) up to N,
// otherwise one value-initialised heap block. Keeps the common sizes free of
// allocation while staying re-entrant, unlike a per-thread buffer.
#pragma once

#include <cstddef>
#include <memory>

namespace tavrin {

template <class T, std::size_t N>
class SmallBuffer {
 public:
  explicit SmallBuffer(std::size_t n) : data_(n <= N ? stack_ : (heap_ = std::make_unique<T[]>(n)).get()) {}
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  alignas(32) T stack_[N];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

}  // namespace tavrin

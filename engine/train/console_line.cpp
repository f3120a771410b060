#include "engine/train/console_line.h"

#include <exception>
#include <iostream>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

// The parts of a stream's state that decide how values are formatted.
void copy_format(std::ios& to, const std::ios& from) {
  to.flags(from.flags());
  to.precision(from.precision());
  to.width(from.width());
  to.fill(from.fill());
}

}  // namespace

ConsoleLine::ConsoleLine() : lock_(console_mutex()), unwinding_at_start_(std::uncaught_exceptions()) {
  buffer_.imbue(std::cout.getloc());
  copy_format(buffer_, std::cout);
}

ConsoleLine::ConsoleLine(ConsoleLine&& other) noexcept
    : lock_(std::move(other.lock_)),
      buffer_(std::move(other.buffer_)),
      unwinding_at_start_(other.unwinding_at_start_) {}

ConsoleLine::~ConsoleLine() {
  if (std::uncaught_exceptions() > unwinding_at_start_) return;
  write();
}

void ConsoleLine::write() {
  if (!lock_.owns_lock()) return;
  // Unformatted writes: the line's text is final, whatever width is pending.
  const std::string_view text = buffer_.view();
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.put('\n');
  std::cout.flush();
  copy_format(std::cout, buffer_);
  lock_.unlock();
}

void reset_console_notation() {
  const std::lock_guard<std::mutex> lock(console_mutex());
  std::cout.unsetf(std::ios::floatfield);
}

}  // namespace tavrin

// Lines of training output on the process's standard output.
//
// Trainers may run on several threads at once (the Python layer releases the
// interpreter lock), while the number format they set on std::cout stays in
// force after they return. So no trainer writes std::cout or changes its
// format directly: a ConsoleLine takes one process-wide lock, formats into
// its own buffer starting from std::cout's current format, and when written
// puts the text, a newline and a flush on std::cout in one piece and leaves
// the buffer's format (notation, precision, adjustment, fill) on std::cout.
// The result is exactly that of writing the line on std::cout itself, and the
// lines of two trainers never interleave.
#pragma once

#include <mutex>
#include <sstream>

namespace tavrin {

class ConsoleLine {
 public:
  // Takes the lock for the line's lifetime: build a line in one go, and
  // meanwhile neither start another ConsoleLine on this thread nor wait for
  // anything another line's owner may hold (such as the Python interpreter
  // lock).
  ConsoleLine();
  // Writes the line unless it was written already or an exception is
  // unwinding through its scope (a line is written whole or not at all).
  ~ConsoleLine();
  ConsoleLine(ConsoleLine&& other) noexcept;
  ConsoleLine(const ConsoleLine&) = delete;
  ConsoleLine& operator=(const ConsoleLine&) = delete;
  ConsoleLine& operator=(ConsoleLine&&) = delete;

  std::ostream& stream() { return buffer_; }
  template <class T>
  ConsoleLine& operator<<(const T& value) {
    buffer_ << value;
    return *this;
  }

  // Writes the line with its newline and a flush, hands its format to
  // std::cout and releases the lock. Later calls do nothing.
  void write();

 private:
  std::unique_lock<std::mutex> lock_;
  std::ostringstream buffer_;
  int unwinding_at_start_ = 0;
};

// Resets std::cout's floating-point notation to the default (fixed and
// scientific cleared, precision untouched), under the lines' lock.
void reset_console_notation();

}  // namespace tavrin

/*
 * Checks ConsoleLine, which gathers one line and puts it on std::cout with a newline when it is
 * destroyed or written, at most once. A line starts from the stream's current flags and precision
 * and leaves its own on the stream afterwards. A moved line prints once, an unwound one not at
 * all, and lines from several threads come out whole. Every test captures stdout and relies on the
 * fixture to put std::cout's format back.
 */
#include "engine/train/console_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/td_fixture.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// std::cout's format, restored after each test: lines leave theirs on it.
class ConsoleLineTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_.copyfmt(std::cout); }
  // Without this restore, the fixed notation and precision the lines leave behind would carry into
  // later tests that print to std::cout.
  void TearDown() override { std::cout.copyfmt(saved_); }

 private:
  // A basic_ios with no stream buffer, used only as storage for std::cout's format state.
  std::ios saved_{nullptr};
};

struct FormatCase {
  const char* name;
  std::function<void(std::ostream&)> before;  // applied to std::cout first
  std::function<void(ConsoleLine&)> line;
  std::string text;
  std::ios::fmtflags flags_after;  // the float field and adjustment left on std::cout
  std::streamsize precision_after;
};

const FormatCase kFormatCases[] = {
    {"the line's notation and precision stay", [](std::ostream&) {},
     [](ConsoleLine& l) { l << std::fixed << std::setprecision(2) << 1.0 / 3; }, "0.33\n",
     std::ios::fixed, 2},
    {"a line starts from the stream's format", [](std::ostream& o) { o << std::fixed << std::setprecision(1); },
     [](ConsoleLine& l) { l << 2.0 / 3; }, "0.7\n", std::ios::fixed, 1},
    {"left adjustment carries over", [](std::ostream& o) { o << std::left; },
     [](ConsoleLine& l) { l << std::setw(4) << 7 << "|"; }, "7   |\n", std::ios::left, 6},
    {"a reset notation prints the default way",
     [](std::ostream& o) {
       o << std::fixed << std::setprecision(0);
       // The reset clears fixed but keeps precision 0, which in default notation means one
       // significant digit: 0.1 stays 0.1 and 2.5 comes out as 2.
       reset_console_notation();
     },
     [](ConsoleLine& l) { l << 0.1 << " " << 2.5; }, "0.1 2\n", std::ios::fmtflags{}, 0},
};

}  // namespace

TEST_F(ConsoleLineTest, WritesWhatStdCoutWouldAndLeavesItsFormatThere) {
  constexpr auto kShown = std::ios::floatfield | std::ios::adjustfield;
  for (const FormatCase& c : kFormatCases) {
    // Every row starts from the same format, so one row's leftover notation cannot decide
    // another's result; precision 6 is what the left-adjustment row expects to find afterwards.
    std::cout.flags(std::ios::dec | std::ios::skipws);
    std::cout.precision(6);
    ::testing::internal::CaptureStdout();
    c.before(std::cout);
    {
      // The end of the block destroys the line, which is what prints it, so the capture is read
      // only after that.
      ConsoleLine line;
      c.line(line);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text) << c.name;
    EXPECT_EQ(std::cout.flags() & kShown, c.flags_after & kShown) << c.name;
    EXPECT_EQ(std::cout.precision(), c.precision_after) << c.name;
  }
}

TEST_F(ConsoleLineTest, WrittenOnceOrNotAtAll) {
  ::testing::internal::CaptureStdout();
  {
    ConsoleLine line;
    line << "explicit";
    // After write() the line is spent: the later text and the destructor add nothing, so
    // "explicit" appears once.
    line.write();
    line << " ignored";
  }
  {
    ConsoleLine first;
    first << "moved";
    // The move hands the text to second, and only one of the two destructors prints it.
    ConsoleLine second(std::move(first));
  }
  try {
    ConsoleLine line;
    line << "unwound";
    // A line destroyed while the exception unwinds prints nothing, as the expected capture shows.
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  ConsoleLine() << "after";  // the unwound line released the lock
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "explicit\nmoved\nafter\n");
}

TEST_F(ConsoleLineTest, ConcurrentLinesStayWholeAndKeepTheirOwnFormat) {
  constexpr int kThreads = 4, kLines = 200;
  // Thread t prints 1/3 with t + 1 decimals, its own precision set anew on
  // every line while the others change the stream's.
  auto expected = [](int t) {
    std::ostringstream text;
    text << "t" << t << " 0." << std::string(t + 1, '3') << " end";
    return text.str();
  };
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Each line sets fixed and its own precision, so a line that picked up another thread's
        // format between its parts would print a different number of 3s.
        ConsoleLine() << "t" << t << " " << std::fixed << std::setprecision(t + 1) << 1.0 / 3 << " end";
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> count(kThreads, 0);
  for (const std::string& line : lines) {
    // The thread index is the single digit after "t", which holds while kThreads stays below 10;
    // any other character fails the check below.
    const int t = line.size() > 1 ? line[1] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads && line == expected(t)) << line;
    ++count[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(count[t], kLines) << t;
}

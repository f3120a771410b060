// What the trainer tests share: a fresh output folder per test, the standard
// stream's format restored afterwards (trainers leave theirs on it), and
// small readers of the files a run writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/network_files.h"

namespace tavrin::testing {

class TrainingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    dir_ = weights_dir() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    flags_ = std::cout.flags();
    precision_ = std::cout.precision();
  }
  void TearDown() override {
    std::cout.flags(flags_);
    std::cout.precision(precision_);
  }

  std::string dir() const { return dir_.string(); }
  std::string path(const std::string& file) const { return (dir_ / file).string(); }

  // Names of the files in the output folder.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  std::string read(const std::string& file) const {
    std::ifstream in(path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path dir_;
  std::ios::fmtflags flags_{};
  std::streamsize precision_ = 6;
};

// The lines of captured output.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace tavrin::testing

// Networks and weight files for the strategy tests. Files go to a
// per-process folder in the system temp directory, removed at exit.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/eval/neural_network.h"

namespace tavrin::testing {

inline const std::filesystem::path& weights_dir() {
  struct Dir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tavrin_weights_" + std::to_string(::getpid()));
    Dir() { std::filesystem::create_directories(path); }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

inline std::string missing_weights() { return (weights_dir() / "no_such_file.bin").string(); }

inline std::shared_ptr<NeuralNetwork> seeded_network(int n_inputs, unsigned seed, int n_hidden = 8) {
  return std::make_shared<NeuralNetwork>(n_hidden, n_inputs, 0.3f, seed);
}

inline std::string saved_network(const NeuralNetwork& nn, const std::string& name) {
  const std::string path = (weights_dir() / (name + ".bin")).string();
  if (!nn.save_weights(path)) throw std::runtime_error("cannot write " + path);
  return path;
}

// A weight file whose network answers exactly the given outputs for every
// input: zero weights and output biases of +-10, past the sigmoid's saturation.
inline std::string saturated_network(int n_inputs, const std::array<bool, 5>& outputs, const std::string& name) {
  constexpr int32_t kHidden = 8;
  const std::string path = (weights_dir() / (name + ".bin")).string();
  std::vector<float> w1(static_cast<size_t>(kHidden) * (n_inputs + 1), 0.0f);
  std::vector<float> w2(5 * (kHidden + 1), 0.0f);
  for (int k = 0; k < 5; ++k) w2[k * (kHidden + 1) + kHidden] = outputs[k] ? 10.0f : -10.0f;
  const int32_t header[3] = {kHidden, n_inputs, 5};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(w1.data()), static_cast<std::streamsize>(w1.size() * sizeof(float)));
  out.write(reinterpret_cast<const char*>(w2.data()), static_cast<std::streamsize>(w2.size() * sizeof(float)));
  return path;
}

inline Probs forward_encoded(const NeuralNetwork& nn, bool tesauro, const Board& b) {
  return tesauro ? nn.forward(compute_tesauro_inputs(b).data())
                 : nn.forward(compute_extended_contact_inputs(b).data());
}

// The message of the E that construct throws, "" when it throws nothing;
// any other exception escapes.
template <class E, class F>
std::string error_of(F&& construct) {
  try {
    construct();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace tavrin::testing

// Networks read straight from their files, and the cache that hands the
// same network to the per-call strategies of callers that opt in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/eval/network_cache.h"
#include "engine/eval/network_loading.h"
#include "tests/engine/network_files.h"

using namespace tavrin;
using tavrin::testing::error_of;
using tavrin::testing::saved_network;
using tavrin::testing::seeded_network;
using tavrin::testing::weights_dir;

namespace {

// The sizes are compared first because memcmp reads as many bytes as a holds. The comparison is
// bitwise, so NaN weights match themselves and -0.0 differs from 0.0.
bool same_layers(const NeuralNetwork& a, const NeuralNetwork& b) {
  return a.input_layer().size() == b.input_layer().size() && a.output_layer().size() == b.output_layer().size() &&
         std::memcmp(a.input_layer().data(), b.input_layer().data(), a.input_layer().size() * sizeof(float)) == 0 &&
         std::memcmp(a.output_layer().data(), b.output_layer().data(), a.output_layer().size() * sizeof(float)) == 0;
}

// A weight file with the given header and n_floats weights of value w.
std::string raw_file(const std::string& name, int32_t n_hidden, int32_t n_inputs, size_t n_floats, float w = 0.25f) {
  const std::string path = (weights_dir() / (name + ".bin")).string();
  // The header is three int32 values: the hidden count, the input count and 5, the same 5 that
  // weights_of multiplies by.
  const int32_t header[3] = {n_hidden, n_inputs, 5};
  // n_floats may differ from what the header implies, which is how truncated or mismatched files
  // are produced.
  const std::vector<float> weights(n_floats, w);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(weights.data()), static_cast<std::streamsize>(n_floats * sizeof(float)));
  return path;
}

// The casts to size_t happen before the products, so large hidden counts do not overflow int.
// Example: 4 hidden units and 10 inputs give 4*11 + 5*5 = 69 floats.
size_t weights_of(int n_hidden, int n_inputs) {
  return static_cast<size_t>(n_hidden) * (n_inputs + 1) + 5 * static_cast<size_t>(n_hidden + 1);
}

// Writes src's bytes over dst's, which keeps dst's inode and size.
void overwrite(const std::string& dst, const std::string& src) {
  std::ifstream in(src, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Opening with in|out does not truncate, so the bytes are written from offset 0 into the
  // existing file. If src were shorter, dst's tail would survive; the callers pass files of equal
  // shape.
  std::fstream out(dst, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// A network built by from_file must match, bit for bit, one constructed and then filled by
// load_weights.
TEST(NetworkFromFile, EqualsAConstructedNetworkAfterLoadWeights) {
  // The cases include a minimal network with one input and one hidden unit.
  for (const auto& [inputs, hidden] : {std::pair{196, 8}, std::pair{244, 33}, std::pair{1, 1}}) {
    const auto source = seeded_network(inputs, 7, hidden);
    const std::string path = saved_network(*source, "from_file" + std::to_string(inputs));
    // Seed 42 gives loaded different starting weights, so equality shows load_weights replaced all
    // of them.
    NeuralNetwork loaded(hidden, inputs, 0.1f, 42);
    ASSERT_TRUE(loaded.load_weights(path));
    const auto direct = NeuralNetwork::from_file(path, hidden, inputs);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(same_layers(*direct, loaded));
    std::vector<float> x(static_cast<size_t>(inputs));
    for (int i = 0; i < inputs; ++i) x[static_cast<size_t>(i)] = static_cast<float>(i % 5) * 0.25f;
    // The outputs are compared exactly, not approximately: identical weights must give identical
    // results.
    EXPECT_EQ(direct->forward(x.data()), loaded.forward(x.data()));
  }
}

TEST(NetworkFromFile, FailsWhereLoadNetworkFailedBefore) {
  // The files are, in order: a NaN weight, one float short, a header saying 5 hidden units, 300
  // inputs, and 300 inputs with only 10 floats.
  const std::string nan_weight = raw_file("nan_weight", 4, 10, weights_of(4, 10), std::numeric_limits<float>::quiet_NaN());
  const std::string short_file = raw_file("short_file", 4, 10, weights_of(4, 10) - 1);
  const std::string other_sizes = raw_file("other_sizes", 5, 10, weights_of(5, 10));
  const std::string wide = raw_file("wide", 2, 300, weights_of(2, 300));
  const std::string wide_short = raw_file("wide_short", 2, 300, 10);
  struct Row {
    std::string path;
    int n_hidden;
    int n_inputs;
    // An empty string here selects the invalid_argument column instead.
    const char* runtime_error;  // "" when another error (or none) is expected
    const char* invalid_argument;
  };
  const std::string missing = tavrin::testing::missing_weights();
  // Only the complete 300-input file reaches the size check and raises invalid_argument. Every
  // other row, including a requested hidden count of 0, fails as a runtime_error whose text is the
  // prefix followed by the path.
  const Row rows[] = {
      {missing, 4, 10, "x: ", ""},
      {nan_weight, 4, 10, "x: ", ""},
      {short_file, 4, 10, "x: ", ""},
      {other_sizes, 4, 10, "x: ", ""},
      {other_sizes, 0, 10, "x: ", ""},
      // The header is read before the sizes are judged, the length before either.
      {wide_short, 2, 300, "x: ", ""},
      {wide, 2, 300, "", "n_inputs must be between 1 and 256, got 300"},
  };
  // Each row runs both without and with a cache scope, so caching must not change which error is
  // raised or its message.
  for (bool cached : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.path + (cached ? " cached" : ""));
      // The optional lets a scope exist only in cached runs; it is destroyed at the end of each
      // iteration, so rows do not share cache entries.
      std::optional<NetworkCacheScope> scope;
      if (cached) scope.emplace();
      const auto load = [&] { load_network(r.path, r.n_hidden, r.n_inputs, "x: "); };
      // Testing the first character detects the empty string.
      if (*r.runtime_error != '\0') {
        EXPECT_EQ(error_of<std::runtime_error>(load), std::string(r.runtime_error) + r.path);
      } else {
        EXPECT_EQ(error_of<std::invalid_argument>(load), r.invalid_argument);
      }
    }
  }
}

TEST(NetworkCache, OnlyCallersInAScopeShareANetwork) {
  const std::string path = saved_network(*seeded_network(244, 3), "shared");
  const auto outside1 = load_network(path, 8, 244, "x: ");
  const auto outside2 = load_network(path, 8, 244, "x: ");
  // Outside a scope, each load builds its own network.
  EXPECT_NE(outside1, outside2);
  const NetworkCacheScope scope;
  const auto inside1 = load_network(path, 8, 244, "x: ");
  const auto inside2 = load_network(path, 8, 244, "x: ");
  EXPECT_EQ(inside1, inside2);
  // A scope does not pick up networks loaded before it began, yet the layers are identical.
  EXPECT_NE(inside1, outside1);
  EXPECT_TRUE(same_layers(*inside1, *outside1));
  // Other sizes are another entry: that file does not hold them.
  EXPECT_EQ(error_of<std::runtime_error>([&] { load_network(path, 9, 244, "x: "); }), "x: " + path);
}

TEST(NetworkCache, AFileRewrittenWithinOneTickOfACoarseClockIsReadAgain) {
  // A file system whose times have a one-second tick: rewrites of the same
  // size within the second keep size, inode and times.
  network_cache_detail::set_time_granularity(1'000'000'000);
  // The two versions come from different seeds and alternate each round. A cache that trusted
  // unchanged size, inode and times would keep returning the previous round's network.
  const std::string path = saved_network(*seeded_network(244, 1), "racy");
  const std::string versions[2] = {saved_network(*seeded_network(244, 1), "racy_a"),
                                   saved_network(*seeded_network(244, 2), "racy_b")};
  const NetworkCacheScope scope;
  for (int round = 0; round < 8; ++round) {
    const std::string& want = versions[round % 2];
    // The rewrite keeps the file's size and inode and lands within the same coarse tick as the
    // previous one.
    overwrite(path, want);
    const auto nn = cached_network(path, 8, 244);
    ASSERT_NE(nn, nullptr);
    // The reference is read straight from the file with from_file, bypassing the cache.
    EXPECT_TRUE(same_layers(*nn, *NeuralNetwork::from_file(want, 8, 244))) << "round " << round;
  }
  // Restores a granularity of 1 for the tests that run after this one.
  network_cache_detail::set_time_granularity(1);
}

TEST(NetworkCache, HoldsAtMostItsLimitDroppingTheLeastRecentlyUsed) {
  // Starting from an empty cache makes the byte and entry counts reflect only this test's files.
  clear_network_cache();
  // Networks of about 3.9 MiB as counted: 16 fit the 64 MiB.
  constexpr int kHidden = 2000;
  std::vector<std::string> paths;
  // Twenty files, more than the cache limit holds.
  for (int i = 0; i < 20; ++i) paths.push_back(raw_file("big" + std::to_string(i), kHidden, 244, weights_of(kHidden, 244)));
  const NetworkCacheScope scope;
  const auto first = cached_network(paths[0], kHidden, 244);
  for (size_t i = 1; i < paths.size(); ++i) {
    cached_network(paths[i], kHidden, 244);
    // Reading paths[0] after every insertion makes it the most recently used, so eviction always
    // picks another entry and the same pointer comes back.
    ASSERT_EQ(cached_network(paths[0], kHidden, 244), first);  // kept by its use
    EXPECT_LE(network_cache_bytes(), kNetworkCacheBytes);
  }
  // Fewer entries than files proves that something was evicted.
  EXPECT_LT(network_cache_entries(), paths.size());
  // paths[1] has not been touched since its insertion early on, so it has been dropped; reading it
  // again must still yield a network.
  EXPECT_NE(cached_network(paths[1], kHidden, 244), nullptr);  // dropped long ago, read again
  clear_network_cache();
  EXPECT_EQ(network_cache_entries(), 0u);
  EXPECT_EQ(network_cache_bytes(), 0u);
  // The files are large, so they are deleted here rather than left in the weights directory.
  for (const std::string& p : paths) std::filesystem::remove(p);
}

TEST(NetworkCache, ConcurrentReadersSeeWholeVersionsWhileAFileIsReplaced) {
  const std::string path = (weights_dir() / "swapped.bin").string();
  const auto a = seeded_network(244, 21), b = seeded_network(244, 22);
  const std::string staged[2] = {saved_network(*a, "swap_a"), saved_network(*b, "swap_b")};
  // The shared path starts as version a.
  std::filesystem::copy_file(staged[0], path, std::filesystem::copy_options::overwrite_existing);
  // This file never changes, which checks that replacing one file does not disturb the other cache
  // entries.
  const std::string steady = saved_network(*seeded_network(196, 23), "steady");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // Each reader holds its own scope for its whole loop.
      const NetworkCacheScope scope;
      while (!stop.load()) {
        const auto nn = load_network(path, 8, 244, "x: ");
        // A network matching neither version would be a mix of the two or a torn read.
        if (!same_layers(*nn, *a) && !same_layers(*nn, *b)) bad.fetch_add(1);
        const auto s = load_network(steady, 8, 196, "x: ");
        if (s->n_inputs() != 196) bad.fetch_add(1);
      }
    });
  }
  // Each replacement copies to a temporary file and then renames it over the path, so readers find
  // either the old file or the new one. With (i + 1) % 2, i = 0 installs b and the final i = 199
  // installs a.
  for (int i = 0; i < 200; ++i) {
    const std::string tmp = path + ".tmp";
    std::filesystem::copy_file(staged[(i + 1) % 2], tmp, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(tmp, path);
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // A new scope is opened after the threads finish, so this load reads the file as it stands now.
  const NetworkCacheScope scope;
  EXPECT_TRUE(same_layers(*load_network(path, 8, 244, "x: "), *a));  // the last copy was version a
}

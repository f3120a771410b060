/*
 * Checks the single-hidden-layer network against a plain double-precision forward pass written
 * here, plus its construction limits, seeded start weights, batched and incremental passes,
 * concurrent first use, weight file format and TD update. Tests see and change weights only
 * through save_weights and load_weights. The helpers read and write that file directly: three
 * int32 header words, then w1 and w2 as raw floats. w1 holds one row per hidden unit, with the
 * input weights first and the bias last. w2 holds five output rows laid out the same way over the
 * hidden units. Each test builds its own networks and removes the temporary files it writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/eval/neural_network.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

// Mirror of one weight file. n_outputs is only written as the third header word, and it defaults
// to 5 so an unchanged Weights makes a valid file. w1 and w2 are flattened row by row, with each
// row's bias at its end.
struct Weights {
  int n_hidden = 0, n_inputs = 0, n_outputs = 5;
  std::vector<float> w1, w2;
};

fs::path temp_path(const std::string& name) {
  // The process id keeps parallel test processes from sharing a file, and the tag keeps different
  // uses within one process apart.
  return fs::temp_directory_path() / ("tavrin_nn_" + std::to_string(::getpid()) + "_" + name);
}

// The bytes are built in native order so they match what the network writes. drop_tail cuts bytes
// off the end to make truncated files, and extra appends zero bytes after the weights.
void write_file(const fs::path& path, const Weights& w, size_t drop_tail = 0, size_t extra = 0) {
  std::vector<char> bytes;
  auto put = [&](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
  };
  const int32_t header[3] = {w.n_hidden, w.n_inputs, w.n_outputs};
  put(header, sizeof header);
  put(w.w1.data(), w.w1.size() * 4);
  put(w.w2.data(), w.w2.size() * 4);
  // Example: a 16x10 network has 16*11 = 176 w1 floats and 5*17 = 85 w2 floats, so the full file
  // is 12 + 261*4 = 1056 bytes, and a drop_tail of 4 leaves it ending inside w2.
  bytes.resize(bytes.size() - drop_tail);
  bytes.resize(bytes.size() + extra, 0);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sizes w1 from the header but always reads five w2 rows, whatever the third header word says. A
// file shorter than that fails the test through the stream check.
Weights read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Weights w;
  in.read(reinterpret_cast<char*>(&w.n_hidden), 4);
  in.read(reinterpret_cast<char*>(&w.n_inputs), 4);
  in.read(reinterpret_cast<char*>(&w.n_outputs), 4);
  // For example, 120 hidden and 196 inputs give 120*197 = 23640 w1 floats.
  w.w1.resize(static_cast<size_t>(w.n_hidden) * (w.n_inputs + 1));
  w.w2.resize(static_cast<size_t>(5) * (w.n_hidden + 1));
  in.read(reinterpret_cast<char*>(w.w1.data()), static_cast<std::streamsize>(w.w1.size() * 4));
  in.read(reinterpret_cast<char*>(w.w2.data()), static_cast<std::streamsize>(w.w2.size() * 4));
  EXPECT_TRUE(in) << path;
  return w;
}

// Reads a network's weights back through its own save path, which is the only way these tests
// inspect them.
Weights weights_of(const NeuralNetwork& nn, const std::string& tag = "dump") {
  const fs::path p = temp_path(tag);
  EXPECT_TRUE(nn.save_weights(p.string()));
  Weights w = read_file(p);
  fs::remove(p);
  return w;
}

// A network with the given weights, loaded from a file.
NeuralNetwork& load_into(NeuralNetwork& nn, const Weights& w) {
  // The load is expected to succeed; callers rely on the network holding exactly w afterwards.
  const fs::path p = temp_path("load");
  write_file(p, w);
  EXPECT_TRUE(nn.load_weights(p.string()));
  fs::remove(p);
  return nn;
}

// Straightforward double-precision evaluation with the exact sigmoid.
Probs reference_forward(const Weights& w, const std::vector<float>& x) {
  // Uses the exact sigmoid in double precision so the tolerances below measure only the network's
  // own approximation and rounding.
  auto sig = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  std::vector<double> a(w.n_hidden);
  for (int h = 0; h < w.n_hidden; ++h) {
    const float* row = &w.w1[static_cast<size_t>(h) * (w.n_inputs + 1)];
    double z = row[w.n_inputs];
    for (int i = 0; i < w.n_inputs; ++i) z += double(row[i]) * x[i];
    a[h] = sig(z);
  }
  Probs p;
  for (int k = 0; k < 5; ++k) {
    const float* row = &w.w2[static_cast<size_t>(k) * (w.n_hidden + 1)];
    double z = row[w.n_hidden];
    for (int h = 0; h < w.n_hidden; ++h) z += row[h] * a[h];
    p[k] = static_cast<float>(sig(z));
  }
  return p;
}

// Sparse 0/1 inputs like the board encodings, with a few fractional values.
std::vector<float> sparse_inputs(int n, std::mt19937& gen) {
  // Each entry is 1 with chance 1/10, 0.5 with chance 1/10, and otherwise 0.
  std::vector<float> x(n, 0.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  for (float& v : x) {
    const int r = pick(gen);
    v = r == 0 ? 1.0f : (r == 1 ? 0.5f : 0.0f);
  }
  return x;
}

// The tolerance is absolute for each of the five outputs.
void expect_probs_near(const Probs& a, const Probs& b, double tol, const std::string& what = "") {
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " output " << k;
}

}  // namespace

// Zero or negative sizes, 257 inputs, one hidden unit more than MAX_HIDDEN and int-overflowing
// products must all throw std::invalid_argument.
TEST(NeuralNetwork, RefusesSizesThePassesCannotHold) {
  struct Case {
    int n_hidden, n_inputs;
  };
  // Weight counts past an int (and far past memory) are refused before anything is allocated.
  for (const Case& c : {Case{0, 196}, Case{-3, 196}, Case{120, 0}, Case{120, -1}, Case{120, 257},
                        Case{NeuralNetwork::MAX_HIDDEN + 1, 1}, Case{std::numeric_limits<int>::max(), 1},
                        Case{std::numeric_limits<int>::max(), NeuralNetwork::MAX_INPUTS}}) {
    EXPECT_THROW(NeuralNetwork(c.n_hidden, c.n_inputs, 0.1f, 42), std::invalid_argument)
        << c.n_hidden << "x" << c.n_inputs;
  }
  NeuralNetwork largest(1, NeuralNetwork::MAX_INPUTS, 0.1f, 1);
  // This confirms that MAX_INPUTS is 256, so 257 above is the first width refused.
  EXPECT_EQ(largest.n_inputs(), 256);
  // The widest network works through every pass (heap scratch, the widest rows).
  NeuralNetwork widest(NeuralNetwork::MAX_HIDDEN, 2, 0.1f, 1);
  const float x[2] = {1.0f, 0.5f};
  // td_update works on the state kept by this call, so the gradient pass must come first.
  widest.forward_with_gradients(x);
  widest.td_update({1, 0, 0, 0, 0}, 0.1f);
  // Sigmoid outputs must stay within [0, 1] even at the largest hidden size.
  for (float v : widest.forward(x)) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
  // A NaN or infinite third constructor argument is refused as well.
  for (float eps : {NAN, INFINITY, -INFINITY}) {
    EXPECT_THROW(NeuralNetwork(4, 4, eps, 42), std::invalid_argument) << eps;
  }
}

TEST(NeuralNetwork, SeededInitialWeightsAreReproducible) {
  // Values of the polar method over mt19937, computed independently: the
  // first of each pair is returned, the second cached, and a value cached at
  // the end of w1 becomes the first weight of w2.
  NeuralNetwork small(1, 2, 1.0f, 7);
  // A 1x2 network has 1*(2+1) = 3 w1 floats and 5*(1+1) = 10 w2 floats, so the 13 expected values
  // run through w1 first and then w2.
  const Weights w = weights_of(small);
  const float expected[13] = {1.0692932605743408f,    -0.6915283799171448f, -0.048677679151296616f,
                              0.3779589831829071f,    1.7390929460525513f,  -0.3456554412841797f,
                              0.2762904465198517f,    -1.6947320699691772f, 0.002366947941482067f,
                              -0.8730049729347229f,   -0.7305550575256348f, -0.13764038681983948f,
                              -0.014391954988241196f};
  ASSERT_EQ(w.w1.size(), 3u);
  ASSERT_EQ(w.w2.size(), 10u);
  for (int k = 0; k < 13; ++k) {
    const float got = k < 3 ? w.w1[k] : w.w2[k - 3];
    // The tolerance is relative, plus a tiny absolute term so that near-zero values such as the
    // ninth do not demand an exact match.
    EXPECT_NEAR(got, expected[k], 1e-6 * std::fabs(expected[k]) + 1e-9) << k;
  }

  // The same seed must give identical weights, and a different seed must give different ones.
  NeuralNetwork a(120, 196, 0.1f, 42), b(120, 196, 0.1f, 42), c(120, 196, 0.1f, 43);
  const Weights wa = weights_of(a);
  const float first[4] = {-0.05169641599059105f, 0.1221921369433403f, 0.07213326543569565f, 0.08696359395980835f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(wa.w1[k], first[k], 1e-7) << k;
  EXPECT_EQ(wa.w1, weights_of(b).w1);
  EXPECT_EQ(wa.w2, weights_of(b).w2);
  EXPECT_NE(wa.w1, weights_of(c).w1);
}

TEST(NeuralNetwork, ForwardMatchesReferenceAcrossHiddenSizes) {
  // 5: all table sigmoid; 12: one block of eight and four table units;
  // 120: all blocks; 600: heap scratch.
  for (int n_hidden : {5, 12, 120, 600}) {
    NeuralNetwork nn(n_hidden, 196, 0.1f, 11);
    const Weights w = weights_of(nn);
    std::mt19937 gen(n_hidden);
    for (int t = 0; t < 5; ++t) {
      const std::vector<float> x = sparse_inputs(196, gen);
      // 2e-6 allows for the table sigmoid in the network against the exact one in the reference.
      expect_probs_near(nn.forward(x.data()), reference_forward(w, x), 2e-6, "hidden " + std::to_string(n_hidden));
    }
  }
}

TEST(NeuralNetwork, OutputSaturationAndZeroInputs) {
  NeuralNetwork nn(8, 4, 0.1f, 3);
  Weights w = weights_of(nn);
  // Outputs: zero weights, biases 8, -8, 0, 9 and -100.
  std::fill(w.w2.begin(), w.w2.end(), 0.0f);
  const float bias[5] = {8.0f, -8.0f, 0.0f, 9.0f, -100.0f};
  // Each w2 row has 8 hidden weights and a bias, so output k's bias sits at index k*9+8.
  for (int k = 0; k < 5; ++k) w.w2[k * 9 + 8] = bias[k];
  load_into(nn, w);
  const float zeros[4] = {};
  const Probs p = nn.forward(zeros);
  // Exact equality shows the pass returns exactly 1 and 0 at ±8 and beyond, and exactly 0.5 at
  // zero.
  EXPECT_EQ(p, (Probs{1.0f, 0.0f, 0.5f, 1.0f, 0.0f}));

  // With all-zero inputs only the hidden biases count.
  Weights v = weights_of(NeuralNetwork(8, 4, 0.5f, 9));
  NeuralNetwork biased(8, 4, 0.1f, 1);
  load_into(biased, v);
  // This changes v after it was loaded, so the network keeps the original input weights. The
  // comparison still holds because every input is zero. The stride is 5 (4 inputs and a bias), and
  // only the first 4 entries of each row are filled.
  for (int h = 0; h < 8; ++h) std::fill_n(&v.w1[h * 5], 4, 123.0f);  // input weights must not matter
  const std::vector<float> zero(4, 0.0f);
  expect_probs_near(biased.forward(zeros), reference_forward(v, zero), 1e-6);
}

TEST(NeuralNetwork, BatchedPassEqualsSeparatePasses) {
  // Batches shorter and longer than the passes' groups of vectors, odd and
  // even, on networks of the sizes in use and small odd ones.
  struct Case {
    int hidden, inputs, count;
  };
  const Case cases[] = {{120, 244, 3}, {250, 244, 17}, {120, 196, 9}, {7, 19, 8}, {513, 244, 11}, {250, 244, 1}};
  std::mt19937 gen(1);
  for (const Case& c : cases) {
    NeuralNetwork nn(c.hidden, c.inputs, 0.1f, 5);
    std::vector<float> xs;
    for (int k = 0; k < c.count; ++k) {
      const auto x = sparse_inputs(c.inputs, gen);
      xs.insert(xs.end(), x.begin(), x.end());
    }
    // One slot more than the count, preset to a marker, catches any write past the batch.
    std::vector<Probs> out(static_cast<size_t>(c.count) + 1);
    const Probs marker{-1, -1, -1, -1, -1};
    std::fill(out.begin(), out.end(), marker);
    nn.forward_batch(xs.data(), out.data(), c.count);
    for (int k = 0; k < c.count; ++k) {
      // The batch must equal the single-vector pass bit for bit, not merely to within a tolerance.
      EXPECT_EQ(out[k], nn.forward(xs.data() + static_cast<size_t>(k) * c.inputs)) << c.hidden << " hidden, vector " << k;
    }
    EXPECT_EQ(out[c.count], marker);
    nn.forward_batch(xs.data(), out.data(), 0);
    // Counts of 0 and -1 must write nothing.
    nn.forward_batch(xs.data(), out.data() + c.count, -1);
    EXPECT_EQ(out[c.count], marker);
  }
}

TEST(NeuralNetwork, IncrementalPassFromABase) {
  NeuralNetwork nn(120, 196, 0.1f, 8);
  std::mt19937 gen(2);
  const std::vector<float> base_x = sparse_inputs(196, gen);
  std::vector<float> base_hidden(120), base_inputs(196);
  // Saving the base first on a fresh network builds the weight copy as forward would.
  const Probs base = nn.forward_save_base(base_x.data(), base_hidden.data(), base_inputs.data());
  EXPECT_EQ(base_inputs, base_x);
  expect_probs_near(base, nn.forward(base_x.data()), 1e-6);
  // With no changes from the base, the incremental pass must reproduce the base outputs exactly.
  EXPECT_EQ(nn.forward_from_base(base_x.data(), base_hidden.data(), base_inputs.data()), base);

  struct Case {
    const char* name;
    int changes;
    int applied;
  };
  for (const Case& c : {Case{"one change", 1, 1}, Case{"exactly 64", 64, 64}, Case{"70 changes", 70, 64}}) {
    std::vector<float> x = base_x, applied = base_x;
    for (int k = 0; k < c.changes; ++k) {
      // Spreads the changed indices over the input. For 70 changes, k = 1 gives 196/70 = 2 and k =
      // 2 gives 392/70 = 5, so no index repeats.
      const int i = k * 196 / c.changes;
      // A 1 or a 0.5 becomes 0, and a 0 becomes 1, so every listed entry really changes.
      x[i] = base_x[i] == 0.0f ? 1.0f : 0.0f;
      // The expected result takes only the first 64 changes in index order; the pass is expected
      // to ignore any beyond that.
      if (k < c.applied) applied[i] = x[i];
    }
    const Probs got = nn.forward_from_base(x.data(), base_hidden.data(), base_inputs.data());
    expect_probs_near(got, nn.forward(applied.data()), 2e-6, c.name);
    if (c.applied < c.changes) {
      const Probs full = nn.forward(x.data());
      double diff = 0;
      for (int k = 0; k < 5; ++k) diff += std::fabs(full[k] - got[k]);
      // This guard keeps the 70-change case meaningful: if the ignored changes made no difference,
      // the check above could not tell them apart.
      EXPECT_GT(diff, 1e-4) << "the ignored changes must matter for this check";
    }
  }
}

// Eight threads make the first forward call on a fresh network at once. All eight, and a later
// call, must give identical outputs. Twenty seeds give the race more chances to show.
TEST(NeuralNetwork, TransposedCopyBuiltOnceUnderConcurrentFirstUse) {
  for (int round = 0; round < 20; ++round) {
    NeuralNetwork nn(120, 196, 0.1f, round);
    std::mt19937 gen(round);
    const auto x = sparse_inputs(196, gen);
    std::vector<Probs> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] { results[t] = nn.forward(x.data()); });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < 8; ++t) EXPECT_EQ(results[t], results[0]);
    EXPECT_EQ(results[0], nn.forward(x.data()));
  }
}

TEST(NeuralNetwork, WeightFileRoundTrip) {
  struct Case {
    int n_hidden, n_inputs;
    uintmax_t bytes;
  };
  // Byte counts are 12 + 4*(120*197 + 5*121) = 96992 and 12 + 4*(120*245 + 5*121) = 120032.
  for (const Case& c : {Case{120, 196, 96992}, Case{120, 244, 120032}}) {
    NeuralNetwork a(c.n_hidden, c.n_inputs, 0.1f, 21);
    const fs::path p = temp_path("roundtrip");
    ASSERT_TRUE(a.save_weights(p.string()));
    EXPECT_EQ(fs::file_size(p), c.bytes);
    // A different seed makes the equality below prove that the load replaced every weight.
    NeuralNetwork b(c.n_hidden, c.n_inputs, 0.1f, 99);
    ASSERT_TRUE(b.load_weights(p.string()));
    const Weights wa = weights_of(a), wb = weights_of(b);
    EXPECT_EQ(wa.w1, wb.w1);
    EXPECT_EQ(wa.w2, wb.w2);
    std::mt19937 gen(4);
    const auto x = sparse_inputs(c.n_inputs, gen);
    EXPECT_EQ(a.forward(x.data()), b.forward(x.data()));
    fs::remove(p);
  }
}

// Every bad file must make load_weights return false and leave both the weights and the outputs
// untouched.
TEST(NeuralNetwork, FailedLoadLeavesTheNetworkUnchanged) {
  NeuralNetwork source(16, 10, 0.1f, 1);
  const Weights good = weights_of(source);
  struct Case {
    const char* name;
    Weights file;
    size_t drop_tail;
  };
  // The 17-hidden file has a header that disagrees with the 16-hidden network.
  Weights other_hidden = weights_of(NeuralNetwork(17, 10, 0.1f, 1));
  Weights three_outputs = good;
  three_outputs.n_outputs = 3;
  Weights nan_in_w1 = good, infinity_in_w2 = good;
  nan_in_w1.w1[5] = NAN;
  infinity_in_w2.w2.back() = -INFINITY;
  // The truncations leave part of w2, all of w1 minus 8 bytes, only the 12-byte header, and 6
  // bytes of header.
  const Case cases[] = {
      {"other hidden count", other_hidden, 0},
      {"third header word 3", three_outputs, 0},
      {"ends inside w2", good, 4},
      {"ends inside w1", good, good.w2.size() * 4 + 8},
      {"header only", good, (good.w1.size() + good.w2.size()) * 4},
      {"short header", good, (good.w1.size() + good.w2.size()) * 4 + 6},
      {"NaN weight", nan_in_w1, 0},
      {"infinite bias", infinity_in_w2, 0},
  };
  std::mt19937 gen(6);
  const auto x = sparse_inputs(10, gen);
  for (const Case& c : cases) {
    NeuralNetwork nn(16, 10, 0.1f, 2);
    const Probs before = nn.forward(x.data());
    const Weights w_before = weights_of(nn);
    const fs::path p = temp_path("bad");
    write_file(p, c.file, c.drop_tail);
    EXPECT_FALSE(nn.load_weights(p.string())) << c.name;
    EXPECT_EQ(nn.forward(x.data()), before) << c.name;
    EXPECT_EQ(weights_of(nn).w1, w_before.w1) << c.name;
    EXPECT_EQ(weights_of(nn).w2, w_before.w2) << c.name;
    fs::remove(p);
  }
  NeuralNetwork nn(16, 10, 0.1f, 2);
  // A file that does not exist also returns false.
  EXPECT_FALSE(nn.load_weights(temp_path("does_not_exist").string()));

  // Bytes after the weights are ignored.
  const fs::path p = temp_path("trailing");
  // Seven zero bytes after a complete file still load.
  write_file(p, good, 0, 7);
  EXPECT_TRUE(nn.load_weights(p.string()));
  EXPECT_EQ(weights_of(nn).w1, good.w1);
  fs::remove(p);
}

TEST(NeuralNetwork, SaveToMissingDirectoryFails) {
  NeuralNetwork nn(4, 4, 0.1f, 1);
  // Saving into a directory that does not exist returns false rather than throwing.
  EXPECT_FALSE(nn.save_weights((temp_path("no_such_dir") / "w.bin").string()));
}

TEST(NeuralNetwork, TdUpdateStepsTowardTheTarget) {
  NeuralNetwork nn(12, 196, 0.1f, 31);
  std::mt19937 gen(3);
  const auto x = sparse_inputs(196, gen);
  const Probs target{1.0f, 0.6f, 0.1f, 0.0f, 0.0f};
  auto sq_error = [&](const Probs& p) {
    double e = 0;
    for (int k = 0; k < 5; ++k) e += (target[k] - p[k]) * (target[k] - p[k]);
    return e;
  };
  const Probs before = nn.forward(x.data());
  const Probs trained = nn.forward_with_gradients(x.data());
  // The gradient pass must give the same outputs as the plain pass.
  expect_probs_near(trained, before, 1e-5);
  nn.td_update(target, 0.1f);
  // The next forward pass sees the new weights (the weight copy is rebuilt).
  const Probs after = nn.forward(x.data());
  // One step with rate 0.1 must lower the squared error against the target.
  EXPECT_LT(sq_error(after), sq_error(before));
  NeuralNetwork reloaded(12, 196, 0.1f, 0);
  load_into(reloaded, weights_of(nn));
  // A network loaded from the saved weights matches exactly, so forward uses no stale copy of the
  // old weights.
  EXPECT_EQ(reloaded.forward(x.data()), after);

  // A target equal to the kept outputs changes nothing.
  const Weights w = weights_of(nn);
  const Probs now = nn.forward_with_gradients(x.data());
  nn.forward(x.data());  // const passes in between do not disturb the kept state
  // A zero error leaves every weight bit for bit the same, which also shows the const forward did
  // not overwrite the state kept for the update.
  nn.td_update(now, 0.5f);
  EXPECT_EQ(weights_of(nn).w1, w.w1);
  EXPECT_EQ(weights_of(nn).w2, w.w2);
}

TEST(NeuralNetwork, SaturatedHiddenUnitKeepsItsWeights) {
  NeuralNetwork nn(3, 6, 0.5f, 4);
  Weights w = weights_of(nn);
  // Rows hold 6 inputs and a bias, so a unit's bias is at h*7+6. A bias of ±40 makes the sigmoid's
  // slope zero in float.
  w.w1[0 * 7 + 6] = 40.0f;   // unit 0 saturates at 1
  w.w1[1 * 7 + 6] = -40.0f;  // unit 1 saturates at 0
  load_into(nn, w);
  const float x[6] = {1, 0, 1, 0.5f, 0, 1};
  nn.forward_with_gradients(x);
  nn.td_update({1, 1, 1, 0, 0}, 0.3f);
  const Weights after = weights_of(nn);
  for (int h = 0; h < 3; ++h) {
    const std::vector<float> row_before(w.w1.begin() + h * 7, w.w1.begin() + h * 7 + 7);
    const std::vector<float> row_after(after.w1.begin() + h * 7, after.w1.begin() + h * 7 + 7);
    if (h < 2) {
      // A zero slope means a zero gradient, so the rows of the saturated units stay exactly as
      // they were.
      EXPECT_EQ(row_after, row_before) << "unit " << h;
    } else {
      EXPECT_NE(row_after, row_before) << "unit " << h;
    }
  }
  // The output layer still learns.
  EXPECT_NE(after.w2, w.w2);
}

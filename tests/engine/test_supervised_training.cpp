/*
 * Tests supervised training of the network on encoded positions from random games with made-up
 * targets, all run inside the TrainingTest fixture's scratch directory. One test replays the
 * expected epochs by hand: a seeded shuffle, then one forward pass and update per sample. It must
 * match the trained weights exactly. Other tests cover batch-size invariance, the printing and
 * saving schedule, keeping the best network by a benchmark, configuration checks and the stop
 * callback. The widening tests check how a 196-input network's weights are laid out in a 244-input
 * one, and that this fails when it should.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/train/accelerated.h"
#include "engine/train/supervised.h"
#include "engine/train/widening.h"
#include "tests/engine/game_positions.h"
#include "tests/engine/td_fixture.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Hidden-unit count shared by every network here; a saved network loaded with a different count
// fails, as the widening failure case with kHidden + 1 shows.
constexpr int kHidden = 6;

// Positions of random games with made-up targets, encoded for n_inputs.
struct Samples {
  std::vector<float> inputs, targets;
  int n = 0;
};

// Builds n rows of n_inputs floats, each followed in targets by five values from a generator
// seeded with 5, in steps of 0.001 from 0 to 0.999.
Samples samples(int n, int n_inputs) {
  Samples s;
  s.n = n;
  s.inputs.assign(static_cast<size_t>(n) * n_inputs, 0.0f);
  std::mt19937 gen(5);
  int i = 0;
  for (const Problem& p : random_game_problems(n, 9)) {
    encode_training_row(p.board, n_inputs, &s.inputs[static_cast<size_t>(i++) * n_inputs]);
    for (int k = 0; k < 5; ++k) s.targets.push_back(static_cast<float>(gen() % 1000) / 1000.0f);
  }
  return s;
}

// Fixed settings so runs are repeatable; print_interval 1 prints every epoch.
SupervisedTrainConfig config(const Samples& s, int n_inputs, int epochs) {
  SupervisedTrainConfig c;
  c.n_hidden = kHidden;
  c.n_inputs = n_inputs;
  c.alpha = 0.05f;
  c.epochs = epochs;
  c.batch_size = 4;
  c.seed = 3;
  c.print_interval = 1;
  c.inputs = s.inputs.data();
  c.targets = s.targets.data();
  c.n = s.n;
  return c;
}

// Builds the network from the config and trains it with stdout captured, so tests can inspect the
// printed lines; both outputs are optional.
SupervisedTrainResult train(const SupervisedTrainConfig& c, std::shared_ptr<NeuralNetwork>* out = nullptr,
                            std::string* printed = nullptr) {
  auto nn = make_supervised_network(c);
  ::testing::internal::CaptureStdout();
  const SupervisedTrainResult r = supervised_train(nn, c);
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (printed) *printed = text;
  if (out) *out = nn;
  return r;
}

// Up to three plays per position, ranked in generation order with errors 0, 0.05 and 0.10.
std::vector<BenchmarkScenario> small_set() {
  std::vector<BenchmarkScenario> set;
  for (const Problem& p : random_game_problems(6, 21)) {
    const Boards plays = possible_boards(p.board, p.die1, p.die2);
    BenchmarkScenario s{p.board, p.die1, p.die2, {}, {}};
    for (size_t j = 0; j < plays.size() && j < 3; ++j) {
      s.ranked_boards.push_back(flip(plays[j]));
      s.ranked_errors.push_back(0.05 * static_cast<double>(j));
    }
    set.push_back(s);
  }
  return set;
}

using Supervised = TrainingTest;

}  // namespace

TEST_F(Supervised, StepsThroughEachEpochInAShuffledOrder) {
  // The epochs written out plainly: a forward Fisher-Yates shuffle of the
  // previous order with masked rejection draws, one step per sample.
  const Samples s = samples(7, 196);
  const SupervisedTrainConfig c = config(s, 196, 3);
  std::shared_ptr<NeuralNetwork> trained;
  train(c, &trained);

  // Same hidden size, input count and seed as the trained network, so both start from the same
  // weights.
  NeuralNetwork expected(kHidden, 196, 0.1f, c.seed);
  std::mt19937 rng(c.seed);
  std::vector<int> order(s.n);
  std::iota(order.begin(), order.end(), 0);
  for (int e = 0; e < c.epochs; ++e) {
    // Stops one short of the end because the last slot has only itself to swap with.
    for (int i = 0; i + 1 < s.n; ++i) {
      const uint32_t r = static_cast<uint32_t>(s.n - i);
      uint32_t mask = 1;
      while (mask < r - 1) mask = mask * 2 + 1;
      uint32_t j;
      do j = rng() & mask;
      while (j >= r);
      std::swap(order[i], order[i + j]);
    }
    // Each sample gets one forward pass and one update, in shuffled order; the order carries into
    // the next epoch's shuffle.
    for (int k : order) {
      expected.forward_with_gradients(&s.inputs[static_cast<size_t>(k) * 196]);
      const float* t = &s.targets[static_cast<size_t>(k) * 5];
      expected.td_update({t[0], t[1], t[2], t[3], t[4]}, c.alpha);
    }
  }
  // Exact equality, so any change to the random draws or to the update order fails here.
  EXPECT_EQ(trained->input_layer(), expected.input_layer());
  EXPECT_EQ(trained->output_layer(), expected.output_layer());
}

TEST_F(Supervised, BatchSizeDoesNotChangeTheResult) {
  const Samples s = samples(9, 244);
  std::vector<std::vector<float>> layers;
  std::vector<std::string> losses;
  // 512 is larger than the nine samples, yet all three sizes must give identical weights.
  for (int batch : {1, 4, 512}) {
    SupervisedTrainConfig c = config(s, 244, 2);
    c.batch_size = batch;
    std::shared_ptr<NeuralNetwork> nn;
    std::string printed;
    train(c, &nn, &printed);
    layers.push_back(nn->input_layer());
    // Only the text before "time=" is kept, since timings vary from run to run.
    losses.push_back(printed.substr(0, printed.find("time=")));
  }
  EXPECT_EQ(layers[0], layers[1]);
  EXPECT_EQ(layers[0], layers[2]);
  EXPECT_EQ(losses[0], losses[2]);
}

TEST_F(Supervised, PrintsAndSavesOnIntervalEpochsAndTheLast) {
  const Samples s = samples(5, 196);
  SupervisedTrainConfig c = config(s, 196, 5);
  c.print_interval = 3;
  c.save_path = path("sl.weights");
  std::string printed;
  const SupervisedTrainResult r = train(c, nullptr, &printed);
  const auto out = lines_of(printed);
  ASSERT_EQ(out.size(), 3u);
  // Interval 3 over five epochs prints epochs 0 and 3 plus the last one, 4; without a benchmark
  // the score prints as -1.00, and best_score and best_epoch keep 1e9 and -1.
  EXPECT_TRUE(std::regex_match(out[0], std::regex(R"(Epoch    0  loss=\d\.\d{6}  score=-1\.00  time=\d+\.\ds)")))
      << out[0];
  EXPECT_EQ(out[1].substr(0, 10), "Epoch    3");
  EXPECT_EQ(out[2].substr(0, 10), "Epoch    4");
  EXPECT_EQ(r.best_score, 1e9);
  EXPECT_EQ(r.best_epoch, -1);
  EXPECT_EQ(r.epochs_completed, 5);
  EXPECT_EQ(r.weights_path, c.save_path);
  EXPECT_EQ(r.best_weights_path, c.save_path + ".best");
  // Without a benchmark set no best-so-far file is written.
  EXPECT_EQ(files(), std::set<std::string>{"sl.weights"});
}

TEST_F(Supervised, KeepsTheBestNetworkByTheBenchmark) {
  const auto set = small_set();
  // Both input widths are run against the same benchmark; each must write a ".best" file and print
  // a score with two decimals.
  for (int n_inputs : {196, 244}) {
    const Samples s = samples(6, n_inputs);
    SupervisedTrainConfig c = config(s, n_inputs, 3);
    c.scenarios = &set;
    c.save_path = path("best" + std::to_string(n_inputs) + ".weights");
    std::string printed;
    const SupervisedTrainResult r = train(c, nullptr, &printed);
    EXPECT_GE(r.best_score, 0.0);
    EXPECT_GE(r.best_epoch, 0);
    EXPECT_TRUE(std::filesystem::exists(c.save_path + ".best")) << n_inputs;
    EXPECT_TRUE(std::regex_search(printed, std::regex(R"(score=\d+\.\d\d)"))) << printed;
  }
}

// Zero epochs: nothing printed, nothing saved, and the result keeps its initial values.
TEST_F(Supervised, NoEpochsTrainNothing) {
  const Samples s = samples(3, 196);
  SupervisedTrainConfig c = config(s, 196, 0);
  c.save_path = path("none.weights");
  std::string printed;
  const SupervisedTrainResult r = train(c, nullptr, &printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(r.epochs_completed, 0);
  EXPECT_EQ(r.best_score, 1e9);
  EXPECT_TRUE(files().empty());
}

// Each case changes one field of a valid config and expects an invalid_argument with that exact
// message; 195 and 257 both fail, bounding the accepted input count at 196 to 256.
TEST_F(Supervised, RefusesSettingsItCannotUse) {
  const Samples s = samples(2, 196);
  const struct {
    const char* name;
    std::function<void(SupervisedTrainConfig&)> change;
    std::string message;
  } cases[] = {
      {"few inputs", [](auto& c) { c.n_inputs = 195; }, "n_inputs must be between 196 and 256, got 195"},
      {"many inputs", [](auto& c) { c.n_inputs = 257; }, "n_inputs must be between 196 and 256, got 257"},
      {"batch", [](auto& c) { c.batch_size = 0; }, "batch_size must be at least 1, got 0"},
      {"print interval", [](auto& c) { c.print_interval = 0; }, "print_interval must not be 0"},
      {"missing folder", [&](auto& c) { c.save_path = path("no/w.bin"); }, "directory does not exist: " + path("no")},
  };
  for (const auto& k : cases) {
    SupervisedTrainConfig c = config(s, 196, 1);
    k.change(c);
    EXPECT_EQ(error_of<std::invalid_argument>([&] { check_supervised_config(c); }), k.message) << k.name;
  }
  SupervisedTrainConfig c = config(s, 196, 1);
  c.weights_path = missing_weights();
  EXPECT_EQ(error_of<std::runtime_error>([&] { make_supervised_network(c); }), "Failed to load weights: " + missing_weights());
}

TEST_F(Supervised, RowsBeyondTheTesauroInputsAreZero) {
  // The row is pre-filled with 9 so any entry the encoder leaves unwritten would show up.
  std::vector<float> row(200, 9.0f);
  encode_training_row(starting_board(), 200, row.data());
  const auto tesauro = compute_tesauro_inputs(starting_board());
  EXPECT_TRUE(std::equal(tesauro.begin(), tesauro.end(), row.begin()));
  EXPECT_EQ(std::vector<float>(row.begin() + 196, row.end()), std::vector<float>(4, 0.0f));
}

// cuda_available is false, and cuda_supervised_train returns zeros, empty paths and the 1e9 / -1
// defaults whatever epochs and save path it is given.
TEST(Accelerated, PlaceholderAnswers) {
  EXPECT_FALSE(cuda_available());
  SupervisedTrainConfig c;
  c.epochs = 50;
  c.save_path = "anything";
  const SupervisedTrainResult r = cuda_supervised_train(c);
  EXPECT_EQ(r.best_score, 1e9);
  EXPECT_EQ(r.best_epoch, -1);
  EXPECT_EQ(r.epochs_completed, 0);
  EXPECT_EQ(r.total_seconds, 0.0);
  EXPECT_EQ(r.weights_path, "");
  EXPECT_EQ(r.best_weights_path, "");
}

using Widening = TrainingTest;

// Source rows are 197 wide and widened rows 245 wide. Inputs 0 to 97 copy directly, 122 to 219
// copy from 24 places earlier (input 150 takes source 126), and 244 takes source slot 196. Inputs
// 98 to 121 and 220 to 243 match a fresh 244-input network seeded with 5.
TEST_F(Widening, CopiesTheSharedInputsTheOutputLayerAndTheBiases) {
  const auto source = seeded_network(196, 17, kHidden);
  const std::string src = saved_network(*source, "widen_src");
  widen_tesauro_to_extended(src, path("wide.bin"), kHidden, 5);
  NeuralNetwork wide(kHidden, 244, 0.1f, 0);
  ASSERT_TRUE(wide.load_weights(path("wide.bin")));
  const NeuralNetwork fresh(kHidden, 244, 0.01f, 5);
  EXPECT_EQ(wide.output_layer(), source->output_layer());
  for (int h = 0; h < kHidden; ++h) {
    const float* from = &source->input_layer()[h * 197];
    const float* got = &wide.input_layer()[h * 245];
    const float* rnd = &fresh.input_layer()[h * 245];
    for (int i = 0; i <= 244; ++i) {
      float want = rnd[i];
      if (i < 98) want = from[i];
      if (i >= 122 && i < 220) want = from[i - 24];
      if (i == 244) want = from[196];
      ASSERT_EQ(got[i], want) << "unit " << h << " input " << i;
    }
  }
  // Same arguments, same bytes.
  widen_tesauro_to_extended(src, path("again.bin"), kHidden, 5);
  // Widening is repeatable: same source and seed produce byte-identical files.
  EXPECT_EQ(read("wide.bin"), read("again.bin"));
}

// A missing source, a hidden count that does not match the saved network, and a missing
// destination folder each raise runtime_error; none of them leaves a file behind.
TEST_F(Widening, Failures) {
  const std::string src = saved_network(*seeded_network(196, 17, kHidden), "widen_src");
  const struct {
    std::string src, dst;
    int n_hidden;
    std::string message;
  } cases[] = {
      {missing_weights(), path("w.bin"), kHidden, "Failed to load source weights: " + missing_weights()},
      {src, path("w.bin"), kHidden + 1, "Failed to load source weights: " + src},
      {src, path("no/w.bin"), kHidden, "Failed to save extended weights: " + path("no/w.bin")},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(error_of<std::runtime_error>([&] { widen_tesauro_to_extended(k.src, k.dst, k.n_hidden, 1); }),
              k.message);
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Supervised, StopEndsTrainingBetweenSamples) {
  struct Stop {};
  const Samples s = samples(4, 196);
  // Epoch count and print interval are so large that only the stop callback can end the run within
  // the test; its exception propagates out of supervised_train, and the count shows it was called
  // once.
  SupervisedTrainConfig c = config(s, 196, 1 << 30);
  c.print_interval = 1 << 30;
  int checks = 0;
  auto nn = make_supervised_network(c);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(supervised_train(nn, c, [&] {
                 ++checks;
                 throw Stop{};
               }),
               Stop);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(checks, 1);
}

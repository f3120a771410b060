// The instruction-set paths: how one is chosen, and every path this machine
// runs against the generic one, bit for bit, on the board functions, the
// vector sigmoid and the network passes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/board/board_copies.h"
#include "engine/board/encoding.h"
#include "engine/eval/network_copies.h"
#include "engine/eval/nn_kernels.h"
#include "engine/isa/isa.h"
#include "game_positions.h"

using namespace tavrin;

namespace {

// ---- Choosing the path -------------------------------------------------------

TEST(IsaPaths, ChoiceFollowsTheRequestWhenThePathIsAvailable) {
  // Availability masks are indexed generic, avx2, avx512, as the cases show: kNoAvx512 clears only
  // the last entry, so a request for avx512 against it falls back to avx2.
  constexpr std::array<bool, ISA_COUNT> kAll = {true, true, true};
  constexpr std::array<bool, ISA_COUNT> kNoAvx512 = {true, true, false};
  constexpr std::array<bool, ISA_COUNT> kGenericOnly = {true, false, false};
  constexpr std::array<bool, ISA_COUNT> kOneWidePath = {false, false, true};  // a build for one CPU
  struct Case {
    const char* name;
    const char* request;
    std::array<bool, ISA_COUNT> available;
    Isa expected;
    const char* warning;  // "" for none
  };
  // In each case the fallback is the widest available path, not the generic one. With
  // kOneWidePath, a request for generic yields avx512 and a warning. A null or empty request picks
  // the widest path silently. An unknown name, including an upper-case spelling, warns with the
  // list of known names.
  const Case cases[] = {
      {"unset: the widest", nullptr, kAll, Isa::AVX512, ""},
      {"empty: the widest", "", kNoAvx512, Isa::AVX2, ""},
      {"avx2 asked", "avx2", kAll, Isa::AVX2, ""},
      {"generic asked", "generic", kAll, Isa::GENERIC, ""},
      {"avx512 asked and present", "avx512", kAll, Isa::AVX512, ""},
      {"avx512 missing", "avx512", kNoAvx512, Isa::AVX2,
       "TAVRIN_ISA=avx512 names a path this build or CPU does not have; running avx2"},
      {"avx2 missing", "avx2", kGenericOnly, Isa::GENERIC,
       "TAVRIN_ISA=avx2 names a path this build or CPU does not have; running generic"},
      {"one-path build", "generic", kOneWidePath, Isa::AVX512,
       "TAVRIN_ISA=generic names a path this build or CPU does not have; running avx512"},
      {"unknown name", "sse2", kAll, Isa::AVX512, "TAVRIN_ISA=sse2 is not one of avx512, avx2, generic; running avx512"},
      {"names are lower case", "AVX2", kNoAvx512, Isa::AVX2,
       "TAVRIN_ISA=AVX2 is not one of avx512, avx2, generic; running avx2"},
  };
  for (const Case& c : cases) {
    // choose_isa is handed both the request and the mask, so this table tests the choice without
    // reading the environment or the CPU.
    const IsaChoice choice = choose_isa(c.request, c.available);
    EXPECT_EQ(choice.isa, c.expected) << c.name;
    EXPECT_EQ(choice.warning, c.warning) << c.name;
  }
}

// The test suite runs again with TAVRIN_ISA set to each path: the variable
// must reach the dispatch.
TEST(IsaPaths, TheRequestedPathIsTheActiveOne) {
  // The request is null when the variable is unset. In that case the loop checks nothing, and only
  // the checks after it run.
  const char* request = std::getenv("TAVRIN_ISA");
  for (Isa isa : {Isa::GENERIC, Isa::AVX2, Isa::AVX512}) {
    // The match is demanded only for a named path that this machine has; unknown or unavailable
    // names fall back, as the table above covers.
    if (request != nullptr && request == std::string(isa_name(isa)) && isa_available(isa)) {
      EXPECT_EQ(active_isa(), isa) << request;
    }
  }
  // Whatever path was chosen must be available and must have both a board table and a network
  // table.
  EXPECT_TRUE(isa_available(active_isa()));
  EXPECT_NE(board_copy(active_isa()), nullptr);
  EXPECT_NE(network_copy(active_isa()), nullptr);
}

// ---- Every path against the generic one ------------------------------------

// The paths to compare with the generic copy; empty in a build with one path.
std::vector<Isa> wide_paths() {
  // Without a generic copy there is nothing to compare against, so the list stays empty and every
  // comparison test skips instead of dereferencing null.
  std::vector<Isa> paths;
  if (board_copy(Isa::GENERIC) == nullptr) return paths;
  for (Isa isa : {Isa::AVX2, Isa::AVX512}) {
    if (board_copy(isa) != nullptr) paths.push_back(isa);
  }
  return paths;
}

// GTEST_SKIP returns from the test body, so the later *board_copy(Isa::GENERIC) dereferences run
// only when wide_paths found a generic copy.
#define SKIP_WITHOUT_SEVERAL_PATHS()                                        \
  if (wide_paths().empty()) GTEST_SKIP() << "this build or CPU has one path"

// Equal object representations (the results hold no padding), or equal
// texts for names.
template <class T>
bool same_bits(const T& a, const T& b) {
  // The two copies may return different pointers to equal names, so names are compared by text:
  // one string, or each entry of a PairNames.
  if constexpr (std::is_same_v<T, const char*>) {
    return std::strcmp(a, b) == 0;
  } else if constexpr (std::is_same_v<T, board_copy_types::PairNames>) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::strcmp(a[i], b[i]) != 0) return false;
    }
    return true;
  } else {
    // Comparing bytes rather than using == makes 0.0f and -0.0f differ and lets two NaNs with the
    // same bits match, which is the bit-for-bit agreement this file demands.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
}

// Positions of random games, and boards no game reaches: any counts, a lone
// checker, every checker on the bar, counts near the int range.
std::vector<Board> boards_to_compare() {
  std::vector<Board> boards;
  // These are 3000 positions from random games, seeded with 17.
  for (const auto& p : tavrin::testing::random_game_problems(3000, 17)) boards.push_back(p.board);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> count(-20, 20);
  for (int n = 0; n < 1000; ++n) {
    Board b;
    // Each entry gets a random count from -20 to 20, so point totals and signs are anything but
    // legal.
    for (int32_t& v : b) v = count(rng);
    // Entries 0 and 25 stay non-negative, as in the on_bar board below, which sets both to 15.
    b[0] = std::abs(b[0]);
    b[25] = std::abs(b[25]);
    boards.push_back(b);
  }
  Board lone{};
  lone[24] = 1;
  boards.push_back(lone);
  Board on_bar{};
  on_bar[25] = 15;
  on_bar[0] = 15;
  boards.push_back(on_bar);
  Board huge{};
  // Values at the ends of the int32 range check that the paths still agree where arithmetic on the
  // counts meets the type's limits.
  huge[3] = std::numeric_limits<int32_t>::max() - 4;
  huge[20] = std::numeric_limits<int32_t>::min();
  huge[25] = 1 << 30;
  boards.push_back(huge);
  return boards;
}

// Calls each function of the board table that takes one Board alone.
template <class F>
void compare_one_board_function(const char* name, F BoardCopy::*member, const BoardCopy& path,
                                const BoardCopy& generic, const Board& b, int index) {
  // Only members callable with a lone Board are compared here; the if constexpr keeps the call
  // from even compiling for the others, which are checked by hand in the test below. ASSERT_TRUE
  // returns from this helper only, so the caller's loop goes on, but the test is still marked
  // failed.
  if constexpr (std::is_invocable_v<F, const Board&>) {
    ASSERT_TRUE(same_bits((path.*member)(b), (generic.*member)(b))) << name << " on board " << index;
  }
}

TEST(IsaPaths, BoardFunctionsAgreeWithTheGenericPath) {
  SKIP_WITHOUT_SEVERAL_PATHS();
  const BoardCopy& generic = *board_copy(Isa::GENERIC);
  const std::vector<Board> boards = boards_to_compare();
  for (Isa isa : wide_paths()) {
    SCOPED_TRACE(isa_name(isa));
    const BoardCopy& path = *board_copy(isa);
    for (size_t i = 0; i < boards.size(); ++i) {
      const Board& b = boards[i];
      const int index = static_cast<int>(i);
// TAVRIN_BOARD_COPY_FUNCTIONS calls this macro once per table member with five fields. Only the
// member is used, and #member names it in failure messages.
#define TAVRIN_COMPARE(member, result, function, parameters, arguments) \
  compare_one_board_function(#member, &BoardCopy::member, path, generic, b, index);
      TAVRIN_BOARD_COPY_FUNCTIONS(TAVRIN_COMPARE)
#undef TAVRIN_COMPARE
      for (int plan_a = 0; plan_a < GAME_PLAN_COUNT; ++plan_a) {
        for (int plan_b = 0; plan_b < GAME_PLAN_COUNT; ++plan_b) {
          const GamePlan a = static_cast<GamePlan>(plan_a), o = static_cast<GamePlan>(plan_b);
          ASSERT_EQ(path.backgame_category_with_plans(b, a, o), generic.backgame_category_with_plans(b, a, o)) << i;
        }
      }
      int32_t counts[2][25];
      path.opponent_point_counts(b, counts[0]);
      generic.opponent_point_counts(b, counts[1]);
      // Each path fills a 25-entry array, and the whole array must match byte for byte.
      ASSERT_EQ(std::memcmp(counts[0], counts[1], sizeof counts[0]), 0) << i;
      float inputs[2][EXTENDED_INPUTS];
      path.extended_inputs_into(b, inputs[0]);
      generic.extended_inputs_into(b, inputs[1]);
      ASSERT_EQ(std::memcmp(inputs[0], inputs[1], sizeof inputs[0]), 0) << i;
      // The Tesauro inputs reuse the buffers, which relies on TESAURO_INPUTS not exceeding
      // EXTENDED_INPUTS. Only TESAURO_INPUTS floats are compared, so leftovers from the extended
      // inputs do not count.
      path.tesauro_inputs_into(b, inputs[0]);
      generic.tesauro_inputs_into(b, inputs[1]);
      ASSERT_EQ(std::memcmp(inputs[0], inputs[1], sizeof(float) * TESAURO_INPUTS), 0) << i;
    }
  }
}

TEST(IsaPaths, MoveGenerationAgreesWithTheGenericPath) {
  SKIP_WITHOUT_SEVERAL_PATHS();
  const BoardCopy& generic = *board_copy(Isa::GENERIC);
  const auto problems = tavrin::testing::random_game_problems(400, 29);
  for (Isa isa : wide_paths()) {
    SCOPED_TRACE(isa_name(isa));
    const BoardCopy& path = *board_copy(isa);
    // a and b persist across calls, and only the one-die call clears them first. At each
    // comparison both sides are handed equal contents, because every earlier comparison passed.
    Boards a, b;
    for (size_t i = 0; i < problems.size(); ++i) {
      const Board& board = problems[i].board;
      for (int d1 = 1; d1 <= 6; ++d1) {
        a.clear();
        b.clear();
        path.possible_boards_one_die(board, d1, a);
        generic.possible_boards_one_die(board, d1, b);
        ASSERT_EQ(a, b) << i << " die " << d1;
        for (int d2 = 1; d2 <= 6; ++d2) {
          path.possible_boards_into(board, d1, d2, a);
          generic.possible_boards_into(board, d1, d2, b);
          ASSERT_EQ(a, b) << i << " roll " << d1 << d2;
          path.possible_boards_unsorted(board, d1, d2, a);
          generic.possible_boards_unsorted(board, d1, d2, b);
          ASSERT_EQ(a, b) << i << " roll " << d1 << d2;
          // Deduplication runs on the unsorted lists just found equal, so both paths start from
          // identical input.
          path.dedupe_boards(a);
          generic.dedupe_boards(b);
          ASSERT_EQ(a, b) << i << " roll " << d1 << d2;
        }
      }
    }
  }
}

// Bits must match, except that any two NaNs count as equal whatever their payloads. Signed zeros
// still must match.
bool same_float(float a, float b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }

// Inputs of the sigmoid: a fine sweep of -100..100 (saturation, and the
// subnormal results below -87), and the values with special paths.
std::vector<float> sigmoid_inputs() {
  std::vector<float> x;
  const float special[] = {0.0f,    -0.0f,    8.0f,    -8.0f,    7.999f,   -7.999f,   88.3762589f,
                           -88.3762589f, 87.33f,  -87.33f,  -87.5f,   -88.0f,    1000.0f,   -1000.0f,
                           1e-30f,  -1e-30f,  1e-40f,  std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  // The special values come first, so they land in the first blocks of 8.
  x.insert(x.end(), std::begin(special), std::end(special));
  // Steps of 0.0001 over -100..100 give about two million inputs. Float accumulation drifts the
  // step, which only shifts which values get tried.
  for (float v = -100.0f; v < 100.0f; v += 0.0001f) x.push_back(v);
  while (x.size() % 8 != 0) x.push_back(0.5f);
  return x;
}

TEST(IsaPaths, VectorSigmoidAgreesWithTheGenericPath) {
  SKIP_WITHOUT_SEVERAL_PATHS();
  const std::vector<float> x = sigmoid_inputs();
  // The padding with 0.5f makes the length a multiple of 8, the width that vector_sigmoid and each
  // block take.
  const int blocks = static_cast<int>(x.size() / 8);
  std::vector<float> expected = x;
  // The generic blocked result is the single reference for both the one-block and many-block entry
  // points of every wide path.
  network_copy(Isa::GENERIC)->vector_sigmoid_blocks(expected.data(), blocks);
  for (Isa isa : wide_paths()) {
    const NetworkCopy& path = *network_copy(isa);
    std::vector<float> blocked = x;
    path.vector_sigmoid_blocks(blocked.data(), blocks);
    for (size_t i = 0; i < x.size(); i += 8) {
      float one[8];
      // The source is read from x, not from the already transformed blocked copy.
      path.vector_sigmoid(&x[i], one);
      for (size_t k = 0; k < 8; ++k) {
        ASSERT_TRUE(same_float(one[k], expected[i + k]))
            << isa_name(isa) << " x " << x[i + k] << ": " << one[k] << " vs " << expected[i + k];
        ASSERT_TRUE(same_float(blocked[i + k], expected[i + k])) << isa_name(isa) << " x " << x[i + k];
      }
    }
  }
}

// A network as the passes see it: random layers, the input-major copy laid
// out as NeuralNetwork lays it out.
struct RawNetwork {
  // w1 holds one row of ni weights plus a trailing bias per hidden unit, and w2 holds five rows of
  // nh+1. wt is the transposed first layer, with bias holding the biases split out of w1.
  int nh, ni;
  std::vector<float> w1, w2, wt_storage, bias;
  float* wt;

  RawNetwork(int n_hidden, int n_inputs, float scale, std::mt19937& gen) : nh(n_hidden), ni(n_inputs) {
    std::normal_distribution<float> normal(0.0f, scale);
    w1.resize(static_cast<size_t>(nh) * (ni + 1));
    w2.resize(static_cast<size_t>(5) * (nh + 1));
    for (float& w : w1) w = normal(gen);
    for (float& w : w2) w = normal(gen);
    // Each input's row in wt is padded to row_stride(nh) floats, and 16 spare floats leave room
    // for the alignment below.
    const int stride = nn_kernels::row_stride(nh);
    wt_storage.assign(static_cast<size_t>(stride) * ni + 16, 0.0f);
    // The pointer is moved forward to the next 64-byte boundary. For example, data 8 bytes past a
    // boundary gives 8/4 % 16 = 2, so it moves (16 - 2) % 16 = 14 floats, landing 56 bytes on, on
    // the boundary. Already aligned data gives 0.
    wt = wt_storage.data() + (16 - reinterpret_cast<uintptr_t>(wt_storage.data()) / 4 % 16) % 16;
    bias.resize(nh);
    for (int h = 0; h < nh; ++h) {
      // wt[i * stride + h] takes weight i of hidden row h, so one input's weights for all hidden
      // units sit together.
      for (int i = 0; i < ni; ++i) wt[static_cast<size_t>(i) * stride + h] = w1[static_cast<size_t>(h) * (ni + 1) + i];
      bias[h] = w1[static_cast<size_t>(h) * (ni + 1) + ni];
    }
  }
  RawNetwork(const RawNetwork& o) : nh(o.nh), ni(o.ni), w1(o.w1), w2(o.w2), wt_storage(o.wt_storage), bias(o.bias) {
    // The pointer is recomputed at the same offset into the copy's own storage. A memberwise copy
    // would keep wt pointing into the original, and training a copy would then change the
    // original.
    wt = wt_storage.data() + (o.wt - o.wt_storage.data());
  }

  // The view points into this object, so it stays valid only while the object lives and its
  // vectors are not resized.
  NetworkWeights weights() const { return {nh, ni, w2.data(), wt, bias.data()}; }
};

// Input vectors: encodings of game positions (the passes' real inputs, in
// the network's first ni inputs), and dense random ones.
std::vector<std::vector<float>> pass_inputs(int ni, std::mt19937& gen) {
  // These are 12 encoded positions plus 4 dense vectors, 16 in all.
  std::vector<std::vector<float>> out;
  for (const auto& p : tavrin::testing::random_game_problems(12, 3)) {
    const auto e = compute_extended_contact_inputs(p.board);
    std::vector<float> v(static_cast<size_t>(ni), 0.0f);
    // If ni exceeds EXTENDED_INPUTS, the encoding repeats from its start; if ni is smaller, the
    // encoding is cut off.
    for (int i = 0; i < ni; ++i) v[i] = e[static_cast<size_t>(i) % EXTENDED_INPUTS];
    out.push_back(v);
  }
  std::uniform_real_distribution<float> dense(-1.0f, 1.0f);
  for (int n = 0; n < 4; ++n) {
    std::vector<float> v(static_cast<size_t>(ni));
    for (float& x : v) x = dense(gen);
    out.push_back(v);
  }
  return out;
}

// Comparison is bitwise with no NaN exception, so a NaN output from both paths counts as a
// mismatch.
bool same_probs(const Probs& a, const Probs& b) { return same_bits(a, b); }

TEST(IsaPaths, NetworkPassesAgreeWithTheGenericPath) {
  SKIP_WITHOUT_SEVERAL_PATHS();
  const NetworkCopy& generic = *network_copy(Isa::GENERIC);
  std::mt19937 gen(41);
  // The hidden sizes sit on and just beside multiples of 8 and 16, along with larger and odd ones.
  const int sizes[] = {1, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 31, 33, 40, 63, 64, 65, 120, 128, 129, 250, 513};
  for (int nh : sizes) {
    for (int ni : {196, 244, 19}) {
      // Small weights keep the units in the sigmoid's curve; large ones push
      // them into saturation and past it.
      for (float scale : {0.1f, 3.0f}) {
        const RawNetwork net(nh, ni, scale, gen);
        const auto inputs = pass_inputs(ni, gen);
        std::vector<float> flat;
        for (const auto& v : inputs) flat.insert(flat.end(), v.begin(), v.end());
        const int count = static_cast<int>(inputs.size());
        std::vector<Probs> expected(count), got(count);
        generic.forward_batch(net.weights(), flat.data(), expected.data(), count);
        std::vector<float> base_hidden(nh), base_inputs(ni), path_hidden(nh), path_inputs(ni);
        // The base is the first vector. Its hidden values and inputs are saved for the incremental
        // passes below.
        const Probs base = generic.forward_save_base(net.weights(), flat.data(), base_hidden.data(), base_inputs.data());
        for (Isa isa : wide_paths()) {
          SCOPED_TRACE(std::string(isa_name(isa)) + " nh " + std::to_string(nh) + " ni " + std::to_string(ni) +
                       " scale " + std::to_string(scale));
          const NetworkCopy& path = *network_copy(isa);
          // Batches of every length up to the whole set (pairs and a single).
          for (int n = 1; n <= count; n += 3) {
            path.forward_batch(net.weights(), flat.data(), got.data(), n);
            for (int k = 0; k < n; ++k) ASSERT_TRUE(same_probs(got[k], expected[k])) << "batch " << n << " vector " << k;
          }
          ASSERT_TRUE(same_probs(path.forward_save_base(net.weights(), flat.data(), path_hidden.data(), path_inputs.data()),
                                 base));
          // Comparison here uses ==, so signed zeros may differ but a NaN never matches.
          ASSERT_EQ(path_hidden, base_hidden);
          for (int k = 1; k < count; ++k) {
            const float* x = &flat[static_cast<size_t>(k) * ni];
            // Both paths are given the generic base, so only the incremental step from vector 0 to
            // vector k is compared.
            ASSERT_TRUE(same_probs(path.forward_from_base(net.weights(), x, base_hidden.data(), base_inputs.data()),
                                   generic.forward_from_base(net.weights(), x, base_hidden.data(), base_inputs.data())))
                << "candidate " << k;
          }
        }
      }
    }
  }
}

// Training: a few passes and steps on copies of one network, on each path.
struct Trainee {
  RawNetwork net;
  std::vector<float> saved_inputs, saved_hidden, hidden_grads;
  // saved_hidden has one more entry than there are hidden units.
  float saved_outputs[5] = {}, output_grads[5] = {};

  explicit Trainee(const RawNetwork& n)
      : net(n), saved_inputs(n.ni), saved_hidden(static_cast<size_t>(n.nh) + 1), hidden_grads(n.nh) {}

  TrainingState state() {
    // The state holds pointers into this trainee and is rebuilt at each call.
    return {net.nh,          net.ni,          net.w1.data(),        net.w2.data(),       net.wt, net.bias.data(),
            saved_inputs.data(), saved_hidden.data(), saved_outputs, output_grads, hidden_grads.data()};
  }
};

TEST(IsaPaths, TrainingStepsAgreeWithTheGenericPath) {
  SKIP_WITHOUT_SEVERAL_PATHS();
  const NetworkCopy& generic = *network_copy(Isa::GENERIC);
  std::mt19937 gen(43);
  for (int nh : {1, 9, 16, 40, 120, 257}) {
    for (int ni : {196, 244, 21}) {
      const RawNetwork start(nh, ni, 0.2f, gen);
      const auto inputs = pass_inputs(ni, gen);
      Trainee reference(start);
      std::vector<Probs> expected;
      for (size_t k = 0; k < inputs.size(); ++k) {
        // The forward pass and the update alternate, with the same target and the same last
        // argument at every step, so step k sees the weights after k updates.
        expected.push_back(generic.forward_with_gradients(reference.state(), inputs[k].data()));
        generic.td_update(reference.state(), Probs{0.6f, 0.2f, 0.01f, 0.1f, 0.02f}, 0.1f);
      }
      for (Isa isa : wide_paths()) {
        SCOPED_TRACE(std::string(isa_name(isa)) + " nh " + std::to_string(nh) + " ni " + std::to_string(ni));
        const NetworkCopy& path = *network_copy(isa);
        Trainee t(start);
        for (size_t k = 0; k < inputs.size(); ++k) {
          // A match at step k means that every earlier update left the weights equal on both
          // paths.
          ASSERT_TRUE(same_probs(path.forward_with_gradients(t.state(), inputs[k].data()), expected[k])) << k;
          path.td_update(t.state(), Probs{0.6f, 0.2f, 0.01f, 0.1f, 0.02f}, 0.1f);
        }
        ASSERT_EQ(t.net.w1, reference.net.w1);
        ASSERT_EQ(t.net.w2, reference.net.w2);
        // The whole storage is compared, so the transposed copy must come out equal too, not just
        // w1.
        ASSERT_EQ(t.net.wt_storage, reference.net.wt_storage);
        ASSERT_EQ(t.net.bias, reference.net.bias);
      }
    }
  }
}

}  // namespace

/*
 * Checks NNStrategy and MultiNNStrategy against direct forward passes of their networks. It covers
 * which encoding each network receives (196 Tesauro inputs or 244 extended contact inputs) and
 * which network each position type selects. It also checks that constructors reject null or
 * mismatched networks and name the file that failed to load. Finally, it checks that move choice
 * handles finished games, ties, empty lists and lists longer than 32 candidates. Networks are
 * built in memory from seeds or saved under the temp directory, and each test removes the files it
 * saved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "tests/engine/board_builder.h"

using namespace tavrin;
using tavrin::testing::make_board;
namespace fs = std::filesystem;

namespace {

// Builds a network from a seed with 16 hidden units unless told otherwise.
std::shared_ptr<NeuralNetwork> net(int inputs, unsigned seed, int hidden = 16) {
  return std::make_shared<NeuralNetwork>(hidden, inputs, 0.3f, seed);
}

fs::path saved(const NeuralNetwork& nn, const std::string& name) {
  // The process id in the name keeps concurrent test processes from overwriting each other's
  // files.
  const fs::path p = fs::temp_directory_path() / ("tavrin_strat_" + std::to_string(::getpid()) + "_" + name);
  // EXPECT rather than ASSERT, so the path is still returned and later removed when saving fails.
  EXPECT_TRUE(nn.save_weights(p.string()));
  return p;
}

Probs forward_196(const NeuralNetwork& nn, const Board& b) { return nn.forward(compute_tesauro_inputs(b).data()); }
Probs forward_244(const NeuralNetwork& nn, const Board& b) {
  return nn.forward(compute_extended_contact_inputs(b).data());
}

// Contact; the mover is crashed (checkers back, none in the outfield or on 6).
const Board kCrashed = make_board({{24, 2}, {1, 5}, {2, 4}, {3, 4}, {12, -15}});
// A race in which the mover is also crashed by the same test.
const Board kRaceAndCrashed = make_board({{20, 1}, {1, 14}, {22, -15}});
// Mover bears off the last checker, opponent has none off: a gammon (+2).
const Board kGammonWin = make_board({{7, -15}});

// Returns what() of a std::runtime_error thrown by construct; any other exception type propagates.
template <class T>
std::string message_of(T&& construct) {
  try {
    construct();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // An empty string means construction succeeded.
  return "";
}

}  // namespace

TEST(NNStrategy, EncodingFollowsTheNetworkInputs) {
  const Board b = starting_board();
  for (int inputs : {196, 244}) {
    auto nn = net(inputs, 5);
    const NNStrategy s(nn);
    // The input count alone picks the encoding: 244 gets the extended contact inputs, anything
    // else here gets the Tesauro inputs.
    const Probs expected = inputs == 244 ? forward_244(*nn, b) : forward_196(*nn, b);
    EXPECT_EQ(s.evaluate_probs(b, false), expected) << inputs;
    EXPECT_EQ(s.evaluate_probs(b, true), expected) << inputs;  // the race flag is ignored
    // evaluate must equal the cubeless equity of the same probabilities.
    EXPECT_DOUBLE_EQ(s.evaluate(b, false), cubeless_equity_of(expected)) << inputs;
  }
}

TEST(NNStrategy, RefusesNetworksItCannotFeed) {
  EXPECT_THROW(NNStrategy(nullptr), std::invalid_argument);
  // Counts of 195 and 245 sit one either side of the two accepted widths.
  for (int inputs : {100, 195, 245}) EXPECT_THROW(NNStrategy(net(inputs, 1)), std::invalid_argument) << inputs;
  // Arguments are path, hidden count, input count. The result is invalid_argument, not the
  // runtime_error a missing file gives, so the 100-input count is refused before the file is read.
  EXPECT_THROW(NNStrategy("unused", 120, 100), std::invalid_argument);
}

TEST(NNStrategy, PathConstructor) {
  const fs::path p = saved(*net(196, 3, 120), "nn196");
  const NNStrategy loaded(p.string(), 120, 196);
  const NNStrategy shared(net(196, 3, 120));
  // A file saved from one seed must evaluate exactly like a fresh in-memory network from the same
  // seed and sizes.
  EXPECT_EQ(loaded.evaluate_probs(starting_board(), false), shared.evaluate_probs(starting_board(), false));

  const std::string missing = (fs::temp_directory_path() / "tavrin_no_such_weights.bin").string();
  EXPECT_EQ(message_of([&] { NNStrategy s(missing, 120, 196); }), "Failed to load weights from: " + missing);
  // A 196-input file read as a 244-input network.
  EXPECT_EQ(message_of([&] { NNStrategy s(p.string(), 120, 244); }), "Failed to load weights from: " + p.string());
  // A hidden size the file does not hold fails on the header, before a
  // network of that size (here 1.7 TB of weights) is built.
  EXPECT_EQ(message_of([&] { NNStrategy s(p.string(), INT32_MAX, 196); }),
            "Failed to load weights from: " + p.string());
  fs::remove(p);
}

TEST(NNStrategy, BatchedChoiceMatchesOneByOneArgmax) {
  for (int inputs : {196, 244}) {
    const NNStrategy s(net(inputs, 7));
    Boards plays;
    // Double ones from this position yield more than 32 plays.
    possible_boards(make_board({{6, 3}, {8, 3}, {13, 4}, {24, 2}, {20, 3}, {19, -5}, {12, -5}, {17, -3}, {1, -2}}),
                    1, 1, plays);
    ASSERT_GT(plays.size(), 32u);  // past the stack-sized scratch
    // Qualifying the call with Strategy:: runs the base version, so the batched override must pick
    // the same index as the one-by-one argmax.
    EXPECT_EQ(s.best_move_index(plays, false), s.Strategy::best_move_index(plays, false)) << inputs;
  }
}

TEST(NNStrategy, FinishedCandidatesAndShortLists) {
  const NNStrategy s(net(196, 9));
  const Board a = starting_board();
  // An empty list yields 0, not -1.
  EXPECT_EQ(s.best_move_index(Boards{}, false), 0);
  EXPECT_EQ(s.best_move_index(Boards{a}, false), 0);
  // A gammon win scores 2, above any network equity but a perfect 3.
  EXPECT_EQ(s.best_move_index(Boards{a, kGammonWin, a}, false), 1);
  EXPECT_EQ(s.evaluate(kGammonWin, false), 2.0);
  // The finished position is scored directly, not by the network, so the probabilities are exact.
  EXPECT_EQ(s.evaluate_probs(kGammonWin, false), (Probs{1, 1, 0, 0, 0}));
}

TEST(MultiNNStrategy, NetworkAndEncodingByPositionType) {
  auto contact = net(244, 1), crashed = net(244, 2), race = net(196, 3);
  const MultiNNStrategy three(contact, crashed, race);
  const MultiNNStrategy two(contact, nullptr, race);
  // These assertions confirm that each position reaches the branch its case below is meant to
  // test.
  ASSERT_EQ(position_type(kCrashed), CRASHED);
  ASSERT_EQ(position_type(kRaceAndCrashed), RACE);
  ASSERT_TRUE(is_crashed(kRaceAndCrashed));
  ASSERT_EQ(position_type(starting_board()), CONTACT);

  struct Case {
    const char* name;
    const MultiNNStrategy& s;
    Board board;
    Probs expected;
  };
  // A crashed position falls back to the contact network when no crashed network is given, and a
  // race wins over being crashed.
  const Case cases[] = {
      {"contact", three, starting_board(), forward_244(*contact, starting_board())},
      {"crashed", three, kCrashed, forward_244(*crashed, kCrashed)},
      {"crashed without crashed net", two, kCrashed, forward_244(*contact, kCrashed)},
      {"race even if crashed", three, kRaceAndCrashed, forward_196(*race, kRaceAndCrashed)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.s.evaluate_probs(c.board, false), c.expected) << c.name;
    // The race flag does not change the result; position_type decides the network.
    EXPECT_EQ(c.s.evaluate_probs(c.board, true), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(c.s.evaluate(c.board, true), cubeless_equity_of(c.expected)) << c.name;
  }
  EXPECT_EQ(three.select_nn(RACE), race.get());
  EXPECT_EQ(two.select_nn(CRASHED), contact.get());
  // 7 is not a named position type; it falls back to the contact network.
  EXPECT_EQ(three.select_nn(static_cast<PosType>(7)), contact.get());
}

TEST(MultiNNStrategy, ChoosesFirstOfEqualsAndScoresFinishedGames) {
  const MultiNNStrategy s(net(244, 1), nullptr, net(196, 3));
  const Board a = starting_board();
  EXPECT_EQ(s.best_move_index(Boards{a}, false), 0);
  // On a tie, the first index is kept.
  EXPECT_EQ(s.best_move_index(Boards{a, a}, false), 0);
  EXPECT_EQ(s.best_move_index(Boards{a, kGammonWin}, false), 1);
  EXPECT_EQ(s.evaluate(kGammonWin, false), 2.0);
}

// In order: null contact network, null race network, 196-input contact, 196-input crashed, and
// 244-input race.
TEST(MultiNNStrategy, RefusesMissingOrMismatchedNetworks) {
  EXPECT_THROW(MultiNNStrategy(nullptr, nullptr, net(196, 1)), std::invalid_argument);
  EXPECT_THROW(MultiNNStrategy(net(244, 1), nullptr, nullptr), std::invalid_argument);
  EXPECT_THROW(MultiNNStrategy(net(196, 1), nullptr, net(196, 1)), std::invalid_argument);
  EXPECT_THROW(MultiNNStrategy(net(244, 1), net(196, 1), net(196, 1)), std::invalid_argument);
  EXPECT_THROW(MultiNNStrategy(net(244, 1), nullptr, net(244, 1)), std::invalid_argument);
}

TEST(MultiNNStrategy, PathConstructorsLoadInOrderAndNameTheFailure) {
  const fs::path contact = saved(*net(244, 1, 120), "contact");
  const fs::path race = saved(*net(196, 2, 120), "race");
  const fs::path race_small = saved(*net(196, 2, 80), "race80");
  const std::string missing = (fs::temp_directory_path() / "tavrin_no_such_weights.bin").string();

  // The two-path form takes contact, race and one hidden count; the three-path form reuses the
  // contact file as the crashed network.
  const MultiNNStrategy two(contact.string(), race.string(), 120);
  const MultiNNStrategy three(contact.string(), contact.string(), race.string(), 120);
  // The last three numbers are the hidden counts of the contact, crashed and race networks, so the
  // race network here has 80 hidden units.
  const MultiNNStrategy sizes(contact.string(), contact.string(), race_small.string(), 120, 120, 80);
  // The starting board is a contact position, so both strategies evaluate it with the same contact
  // file.
  EXPECT_EQ(two.evaluate(starting_board(), false), three.evaluate(starting_board(), false));
  EXPECT_NE(sizes.select_nn(RACE)->n_hidden(), three.select_nn(RACE)->n_hidden());

  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // Each message names the network that failed. In the last case the race file holds 120 hidden
  // units but 80 are asked for.
  const Case cases[] = {
      {"race file with 244 inputs", message_of([&] { MultiNNStrategy s(contact.string(), contact.string(), 120); }),
       "Failed to load race weights from: " + contact.string()},
      {"missing contact", message_of([&] { MultiNNStrategy s(missing, race.string(), 120); }),
       "Failed to load contact weights from: " + missing},
      {"missing crashed", message_of([&] { MultiNNStrategy s(contact.string(), missing, race.string(), 120); }),
       "Failed to load crashed weights from: " + missing},
      {"race of another size", message_of([&] { MultiNNStrategy s(contact.string(), contact.string(), race.string(),
                                                                   120, 120, 80); }),
       "Failed to load race weights from: " + race.string()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected) << c.name;
  // Removes every file this test saved.
  for (const auto& p : {contact, race, race_small}) fs::remove(p);
}

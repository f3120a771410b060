/*
 * Checks the TD training loops from the outside. A parameterized suite runs every trainer through
 * the same checks: the report schedule, the files written, same-seed determinism, argument
 * refusals and an early stop. Other tests replay each trainer's games with a plain TD(0) loop and
 * require the saved weights to match exactly. Those replays only agree with a trainer if they
 * build networks with the same sizes, eps and seeds. They must also draw dice from an mt19937
 * seeded alike, in the same order. The remaining tests pin printed headers, progress lines,
 * history files, benchmark scoring and error messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/backgame.h"
#include "engine/board/encoding.h"
#include "engine/board/gameplan.h"
#include "engine/board/moves.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/train/reference_search.h"
#include "engine/train/td_loop.h"
#include "engine/train/td_trainers.h"
#include "engine/train/training_files.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/game_positions.h"
#include "tests/engine/search_fixtures.h"
#include "tests/engine/td_fixture.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Hidden size used by nearly every network here, which keeps runs short; loaded() and the Valuer
// replays assume it unless a case sets its own sizes.
constexpr int kHidden = 4;

// A back game held by the mover against a racing opponent, and a position
// whose mover bears off its last checker with any roll.
const Board kBackGame = [] {
  // Positive counts are the mover's checkers (4+3+6+2 = 15).
  Board b = make_board({{22, 4}, {20, 3}, {8, 6}, {7, 2}});
  // Negative counts put the opponent's 15 checkers (5+5+3+2) on points 13 to 16.
  for (auto [p, n] : {std::pair{13, -5}, {14, -5}, {15, -3}, {16, -2}}) b[p] = n;
  return b;
}();
// The mover has a single checker on point 1; the opponent keeps two on point 20.
const Board kLastChecker = make_board({{1, 1}, {20, -2}});

// Weight files of the reference strategy (19 networks: the plan pairs and
// the two back-game networks).
const std::vector<std::string>& reference_files() {
  // Built once and shared by every test, so the 19 files are written a single time. Entry 0 gets
  // 196 inputs and the rest 244, with seeds 300 to 318.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 19; ++i) {
      out.push_back(saved_network(*seeded_network(i == 0 ? 196 : 244, 300 + i, kHidden), "td_ref" + std::to_string(i)));
    }
    return out;
  }();
  return files;
}

// Problems of random games with their plays ranked in reverse order.
Scenarios ranked_set(int n, unsigned seed) {
  // For each random problem, the last play of possible_boards is ranked first. The ranked errors
  // rise by 0.02 per rank: 0, 0.02, 0.04, 0.06.
  Scenarios set;
  for (const Problem& p : random_game_problems(n, seed)) {
    BenchmarkScenario s{p.board, p.die1, p.die2, {}, {}};
    const Boards plays = possible_boards(p.board, p.die1, p.die2);
    // At most four plays are kept; a problem with fewer legal plays simply gets a shorter ranking.
    for (size_t j = 0; j < plays.size() && j < 4; ++j) {
      // Each ranked play is flipped before it is stored.
      s.ranked_boards.push_back(flip(plays[plays.size() - 1 - j]));
      s.ranked_errors.push_back(0.02 * static_cast<double>(j));
    }
    set.push_back(s);
  }
  return set;
}

// The settings every trainer has, for a tiny run into dir.
template <class Config>
Config common(const std::string& dir, int n_games, int interval) {
  // The fixed seed 7 is what lets the replays and the same-seed test reproduce a run.
  Config c;
  c.n_games = n_games;
  c.alpha = 0.1f;
  c.eps = 0.1f;
  c.seed = 7;
  c.benchmark_interval = interval;
  c.models_dir = dir;
  c.model_name = "m";
  return c;
}

TDTrainConfig single_config(const std::string& dir, int n_games, int interval) {
  auto c = common<TDTrainConfig>(dir, n_games, interval);
  c.n_hidden = kHidden;
  return c;
}

MultiTDTrainConfig multi_config(const std::string& dir, int n_games, int interval) {
  auto c = common<MultiTDTrainConfig>(dir, n_games, interval);
  // The chained assignment gives all three networks kHidden units.
  c.n_hidden_contact = c.n_hidden_crashed = c.n_hidden_race = kHidden;
  return c;
}

GamePlanTDTrainConfig gameplan_config(const std::string& dir, int n_games, int interval) {
  auto c = common<GamePlanTDTrainConfig>(dir, n_games, interval);
  c.n_hidden_purerace = c.n_hidden_racing = c.n_hidden_attacking = c.n_hidden_priming = c.n_hidden_anchoring =
      kHidden;
  return c;
}

GamePlanPairTDTrainConfig pair_config(const std::string& dir, int n_games, int interval) {
  auto c = common<GamePlanPairTDTrainConfig>(dir, n_games, interval);
  // fill sets every slot, including slots that canonical_map later aliases to an earlier network.
  c.hidden_sizes.fill(kHidden);
  return c;
}

ArdelTDTrainConfig ardel_config(const std::string& dir, int n_games, int interval) {
  auto c = common<ArdelTDTrainConfig>(dir, n_games, interval);
  c.n_hidden = kHidden;
  // Defaults to the standard start; the replay case swaps in kBackGame.
  c.start_board = starting_board();
  return c;
}

BackgameTDTrainConfig backgame_config(const std::string& dir, int n_games, int interval) {
  auto c = common<BackgameTDTrainConfig>(dir, n_games, interval);
  c.n_hidden = kHidden;
  c.start_boards = {kBackGame};
  // The reference strategy's 19 weight files, paired with 19 equal hidden sizes on the next line
  // so each file loads with the size it was saved with.
  c.ref_weight_paths = reference_files();
  c.ref_hidden_sizes.assign(19, kHidden);
  // A 1-ply reference search values cuts, and a game may run 2 half-moves outside the back-game
  // region before it is cut.
  c.ref_plies = 1;
  c.boundary_extra_plies = 2;
  return c;
}

// Every trainer behind one signature, with the files a run writes when no
// benchmark improves (the pair trainer's headline is 0 without sets, so its
// first report after game 0 writes best-so-far files).
struct Trainer {
  // Used both as the label in failure output and as the suffix of the generated test names.
  const char* name;
  // Runs the trainer into a folder for n_games with the given benchmark interval.
  std::function<TDTrainResult(const std::string& dir, int n_games, int interval)> run;
  // File names relative to the run folder, besides m.history.csv.
  std::vector<std::string> files;
};

std::vector<std::string> pair_files(const std::string& suffix) {
  std::vector<std::string> out;
  // One name per pair-network slot, each prefixed with the model name "m_" and ending in suffix.
  for (const char* name : game_plan_pair_names()) out.push_back(std::string("m_") + name + suffix);
  return out;
}

// a is taken by value so the caller's vector is not changed; b's names are appended in order.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Trainer>& trainers() {
  // Static so ValuesIn can keep references into it for the whole test run.
  static const std::vector<Trainer> all = {
      {"single", [](auto d, int n, int i) { return td_train(single_config(d, n, i)); }, {"m.weights"}},
      {"multi",
       [](auto d, int n, int i) { return td_train_multi(multi_config(d, n, i)); },
       {"m_contact.weights", "m_crashed.weights", "m_race.weights"}},
      {"gameplan",
       [](auto d, int n, int i) { return td_train_gameplan(gameplan_config(d, n, i)); },
       {"m_purerace.weights", "m_racing.weights", "m_attacking.weights", "m_priming.weights", "m_anchoring.weights"}},
      {"pair", [](auto d, int n, int i) { return td_train_gameplan_pair(pair_config(d, n, i)); },
       concat(pair_files(".weights"), pair_files(".weights.best"))},
      {"ardel", [](auto d, int n, int i) { return td_train_ardel(ardel_config(d, n, i)); }, {"m.weights"}},
      {"backgame",
       [](auto d, int n, int i) { return td_train_backgame_truncated(backgame_config(d, n, i)); },
       {"m.weights"}},
  };
  return all;
}

std::vector<int> game_numbers(const TDTrainResult& r) {
  std::vector<int> out;
  // Game indices at which reports were recorded, in report order.
  for (const auto& e : r.history) out.push_back(e.game_number);
  return out;
}

// A network of the given sizes loaded from path.
std::unique_ptr<NeuralNetwork> loaded(const std::string& path, int n_inputs) {
  // Built with kHidden so the file loads only if it holds a network of that size; eps and seed do
  // not matter because the weights are overwritten.
  auto nn = std::make_unique<NeuralNetwork>(kHidden, n_inputs, 0.1f, 0);
  // EXPECT rather than ASSERT: a failed load is reported, and the network is still returned for
  // the comparisons that follow.
  EXPECT_TRUE(nn->load_weights(path)) << path;
  return nn;
}

// TrainingTest supplies the per-test folder helpers (dir, path, read, files); the parameter is one
// Trainer.
class TdTrainers : public TrainingTest, public ::testing::WithParamInterface<Trainer> {};

}  // namespace

TEST(TdLoop, TerminalTargetsByResult) {
  // Each game result maps to a five-entry target; for example, 2 gives {0,0,0,1,0} and -3 gives
  // {1,1,1,0,0}. The out-of-range results 0 and 7 both give 0.5 in the first entry.
  const std::pair<int, Probs> cases[] = {
      {1, {0, 0, 0, 0, 0}},  {2, {0, 0, 0, 1, 0}},  {3, {0, 0, 0, 1, 1}},   {-1, {1, 0, 0, 0, 0}},
      {-2, {1, 1, 0, 0, 0}}, {-3, {1, 1, 1, 0, 0}}, {0, {0.5f, 0, 0, 0, 0}}, {7, {0.5f, 0, 0, 0, 0}},
  };
  for (const auto& [r, target] : cases) EXPECT_EQ(td::terminal_target(r), target) << r;
}

TEST_P(TdTrainers, ReportsAtEveryIntervalAndOnceMoreAtTheEnd) {
  // Output is captured only to keep the log quiet; it is discarded.
  const Trainer& t = GetParam();
  ::testing::internal::CaptureStdout();
  const TDTrainResult r = t.run(dir(), 5, 2);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.games_played, 5);
  // With 5 games and interval 2, reports fall at games 0, 2 and 4, plus a final one at 5.
  EXPECT_EQ(game_numbers(r), (std::vector<int>{0, 2, 4, 5}));
  // The total time covers at least the time stamped on the last report.
  EXPECT_GE(r.total_seconds, r.history.back().elapsed_seconds);
  std::set<std::string> expected(t.files.begin(), t.files.end());
  expected.insert("m.history.csv");
  EXPECT_EQ(files(), expected);
  // A header line and one row per report: 1 + 4 = 5 lines.
  EXPECT_EQ(lines_of(read("m.history.csv")).size(), 5u);
}

TEST_P(TdTrainers, NoGamesGiveOneFinalReport) {
  // Zero and negative game counts both play nothing. games_played echoes n, and the only report is
  // the final one, numbered n.
  for (int n : {0, -3}) {
    ::testing::internal::CaptureStdout();
    const TDTrainResult r = GetParam().run(dir(), n, 1000);
    const auto out = lines_of(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(r.games_played, n);
    EXPECT_EQ(game_numbers(r), std::vector<int>{n});
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("(final)"), std::string::npos) << out.back();
  }
}

TEST_P(TdTrainers, SameSeedSameNetworks) {
  // Separate folders keep the two runs from overwriting each other's files.
  std::filesystem::create_directories(path("a"));
  std::filesystem::create_directories(path("b"));
  ::testing::internal::CaptureStdout();
  const TDTrainResult a = GetParam().run(path("a"), 6, 3);
  const TDTrainResult b = GetParam().run(path("b"), 6, 3);
  ::testing::internal::GetCapturedStdout();
  // Byte-equal weight files prove both runs drew the same dice and made the same updates.
  for (const std::string& f : GetParam().files) EXPECT_EQ(read("a/" + f), read("b/" + f)) << f;
  ASSERT_EQ(a.history.size(), b.history.size());
  // Exact equality of scores, not a tolerance, because the runs must be identical.
  for (size_t i = 0; i < a.history.size(); ++i) EXPECT_EQ(a.history[i].contact_score, b.history[i].contact_score);
}

TEST_P(TdTrainers, RefusesBadIntervalsAndOutputFolders) {
  const Trainer& t = GetParam();
  // Each bad argument must be refused with std::invalid_argument before anything is printed or
  // written. The cases cover intervals below 1, a missing folder and a folder without write
  // access.
  const struct {
    std::string dir;
    int interval;
    std::string message;
  } cases[] = {
      {dir(), 0, "benchmark_interval must be at least 1, got 0"},
      {dir(), -5, "benchmark_interval must be at least 1, got -5"},
      {path("missing"), 10, "directory does not exist: " + path("missing")},
      {"/proc", 10, "cannot write files in /proc"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_of<std::invalid_argument>([&] { t.run(c.dir, 3, c.interval); }), c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing printed before the check";
  }
  // Even the refused runs leave the test folder empty.
  EXPECT_TRUE(files().empty());
}

TEST_P(TdTrainers, StopBetweenGamesKeepsTheLastReportsFiles) {
  struct Stop {};
  int checks = 0;
  // Throws on the first call, so the run ends at the first stop check after the game-0 report.
  const StopCheck stop = [&] {
    if (++checks == 1) throw Stop{};
  };
  // Long enough for the stop check to come due; the stop comes after the
  // report at game 0 wrote its files.
  auto run = [&](const std::string& d) {
    // The trainer is called directly, because the Trainer table has no way to pass a stop check.
    const std::string name = GetParam().name;
    // A million games and a million-game interval keep the run going until the stop check fires,
    // with no second report in between.
    if (name == "single") return td_train(single_config(d, 1000000, 1000000), stop);
    if (name == "multi") return td_train_multi(multi_config(d, 1000000, 1000000), stop);
    if (name == "gameplan") return td_train_gameplan(gameplan_config(d, 1000000, 1000000), stop);
    if (name == "pair") return td_train_gameplan_pair(pair_config(d, 1000000, 1000000), stop);
    if (name == "ardel") return td_train_ardel(ardel_config(d, 1000000, 1000000), stop);
    return td_train_backgame_truncated(backgame_config(d, 1000000, 1000000), stop);
  };
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(run(dir()), Stop);
  ::testing::internal::GetCapturedStdout();
  // Exactly one check ran, so the stop came from the first check.
  EXPECT_EQ(checks, 1);
  const auto history = lines_of(read("m.history.csv"));
  // The header plus the game-0 row: the report before the stop wrote its history.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].substr(0, 2), "0,");
  for (const std::string& f : GetParam().files) {
    // Best-so-far files are written only by later reports, so a stop after game 0 need not leave
    // them.
    if (f.find(".best") != std::string::npos) continue;
    EXPECT_TRUE(std::filesystem::exists(path(f))) << f;
  }
  // A stop must leave no file with ".tmp" in its name behind.
  for (const std::string& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// The generator turns each Trainer's name into the test-name suffix, such as
// All/TdTrainers.SameSeedSameNetworks/pair.
INSTANTIATE_TEST_SUITE_P(All, TdTrainers, ::testing::ValuesIn(trainers()),
                         [](const auto& info) { return std::string(info.param.name); });

using TdTraining = TrainingTest;

TEST_F(TdTraining, HistoryFileFormat) {
  // Entries are {game, contact_score, elapsed_seconds}. Values print with six significant digits,
  // so 12.3456789 becomes 12.3457 and 12345678.9 becomes 1.23457e+07.
  write_history_csv({{0, -1.0, 0.5}, {1000, 12.3456789, 1e-7}, {2000, 0.0, 12345678.9}}, path("h.csv"));
  EXPECT_EQ(read("h.csv"), "game,contact_score,elapsed_seconds\n0,-1,0.5\n1000,12.3457,1e-07\n2000,0,1.23457e+07\n");
}

TEST_F(TdTraining, AFailedWriteKeepsTheOldFile) {
  write_history_csv({{0, 1.0, 1.0}}, path("h.csv"));
  const std::string old = read("h.csv");
  // A writer callback that returns false makes replace_file throw with the target's path.
  EXPECT_EQ(error_of<std::runtime_error>([&] { replace_file(path("h.csv"), [](std::ostream&) { return false; }); }),
            "Failed to write " + path("h.csv"));
  // The failed write leaves the earlier contents in place.
  EXPECT_EQ(read("h.csv"), old);
  // Nothing else is left in the folder after the failure.
  EXPECT_EQ(files(), std::set<std::string>{"h.csv"});
}

TEST_F(TdTraining, AWriteFailingDuringTheRunIsAnError) {
  // The history file's place is taken by a folder: the first report fails.
  std::filesystem::create_directories(path("m.history.csv"));
  ::testing::internal::CaptureStdout();
  // The first report, at game 0, already tries to write the history and fails because the path is
  // a folder.
  EXPECT_EQ(error_of<std::runtime_error>([&] { td_train(single_config(dir(), 3, 1)); }),
            "Failed to write " + path("m.history.csv"));
  ::testing::internal::GetCapturedStdout();
}

// The network a trainer values a position with (from its mover's side), and
// whether it feeds it the Tesauro inputs (else the extended inputs).
struct Valuer {
  // Network that values the position; not owned.
  NeuralNetwork* nn;
  // True selects the Tesauro encoding, false the extended contact encoding.
  bool tesauro;
};
using PickNetwork = std::function<Valuer(const Board&)>;
using ChooseMove = std::function<int(const Boards&, const Board&)>;

std::vector<float> inputs_of(const Valuer& v, const Board& b) {
  // Either encoding is copied into a vector so callers get one type.
  if (v.tesauro) {
    const auto x = compute_tesauro_inputs(b);
    return {x.begin(), x.end()};
  }
  const auto x = compute_extended_contact_inputs(b);
  return {x.begin(), x.end()};
}

ChooseMove moves_of(const Strategy& learner) {
  // The learner is captured by reference, so it must outlive the returned function.
  return [&learner](const Boards& plays, const Board& pre) { return learner.best_move_index(plays, pre); };
}

// One game of the TD(0) loop written out plainly, from board on roll with the
// dice (d1, d2): before each half-move the network picked for the position
// the mover left keeps it, and after it steps toward the inverted value of
// the new position, or toward the game's result.
void replay_game(Board board, int d1, int d2, std::mt19937& rng, float alpha, const PickNetwork& pick,
                 const ChooseMove& choose) {
  for (;;) {
    // The position the mover is about to leave, seen from the side that moved into it.
    const Board left = flip(board);
    const Valuer v = pick(left);
    // Keeps the gradients of this forward pass; td_update below steps this network, not the one
    // valuing the next position.
    v.nn->forward_with_gradients(inputs_of(v, left).data());
    const Boards plays = possible_boards(board, d1, d2);
    // Only calls the strategy when there is a choice. This relies on possible_boards returning at
    // least one board.
    board = plays.size() > 1 ? plays[choose(plays, board)] : plays[0];
    // A non-zero result ends the game, and the kept network steps toward the terminal target.
    if (const int r = check_game_over(board)) {
      v.nn->td_update(td::terminal_target(r), alpha);
      return;
    }
    // The next position is valued by the network picked for it, which may differ from v's network.
    const Valuer t = pick(board);
    const Probs p = t.nn->forward(inputs_of(t, board).data());
    // Inverts the value to the other side: entry 0 becomes its complement, and entries 1 and 2
    // swap with entries 3 and 4.
    v.nn->td_update({1 - p[0], p[3], p[4], p[1], p[2]}, alpha);
    board = flip(board);
    // After the first half-move, each half-move draws two dice in this order. The trainer must
    // consume the generator the same way for the replay to match.
    d1 = roll_die(rng);
    d2 = roll_die(rng);
  }
}

// A game from the standard start: opening dice drawn until they differ, the
// start mirrored when the second is higher.
void replay_standard_game(std::mt19937& rng, float alpha, const PickNetwork& pick, const ChooseMove& choose) {
  int d1, d2;
  // Doubles are rerolled. Example: 5 then 5 is discarded, then 3 then 6 is kept.
  do {
    d1 = roll_die(rng);
    d2 = roll_die(rng);
  } while (d1 == d2);
  const Board start = starting_board();
  // With 3 then 6, d1 < d2, so the flipped start is played with dice (3, 6).
  replay_game(d1 < d2 ? flip(start) : start, d1, d2, rng, alpha, pick, choose);
}

TEST_F(TdTraining, SingleNetworkLearnsEveryHalfMoveOfItsGames) {
  // The check runs once for a fresh network and once for one resumed from a file.
  for (const bool resume : {false, true}) {
    const auto start = seeded_network(196, 99, kHidden);
    TDTrainConfig c = single_config(dir(), 3, 10);
    // Same sizes, eps and seed as the trainer's own network, so both start from equal weights.
    auto expected = std::make_shared<NeuralNetwork>(kHidden, 196, c.eps, c.seed);
    if (resume) {
      c.resume_from = saved_network(*start, "td_resume");
      // Resuming overwrites those initial weights with the saved ones, on both sides.
      ASSERT_TRUE(expected->load_weights(c.resume_from));
    }
    ::testing::internal::CaptureStdout();
    td_train(c);
    ::testing::internal::GetCapturedStdout();
    // The replay starts its own generator from the config's seed after the run, reproducing the
    // trainer's dice.
    std::mt19937 rng(c.seed);
    // The learner shares the expected network, so its move choices follow the weights as the
    // replay updates them.
    const NNStrategy learner(expected);
    for (int g = 0; g < c.n_games; ++g) {
      replay_standard_game(rng, c.alpha, [&](const Board&) { return Valuer{expected.get(), true}; }, moves_of(learner));
    }
    const auto trained = loaded(path("m.weights"), 196);
    // Exact equality: every TD step of every half-move must match.
    EXPECT_EQ(trained->input_layer(), expected->input_layer()) << "resume " << resume;
    EXPECT_EQ(trained->output_layer(), expected->output_layer()) << "resume " << resume;
  }
}

// What a trainer wrote to a weight file and the network that a plain replay
// of its games trained.
struct Replayed {
  std::string file;
  // Network trained by the replay, compared against the file's contents.
  std::shared_ptr<NeuralNetwork> expected;
};

TEST_F(TdTraining, EveryTrainerTrainsTheNetworkPickedForEachPosition) {
  // Networks of unequal sizes, so that one taken for another fails to load.
  auto fresh = [](int n_hidden, int n_inputs, float eps, uint32_t seed) {
    return std::make_shared<NeuralNetwork>(n_hidden, n_inputs, eps, seed);
  };
  // Runs a trainer with stdout captured and discarded.
  auto quietly = [](const std::function<void()>& train) {
    ::testing::internal::CaptureStdout();
    train();
    ::testing::internal::GetCapturedStdout();
  };
  const struct {
    const char* name;
    std::function<std::vector<Replayed>()> run;
  } cases[] = {
      {"multi: by position type",
       [&] {
         auto c = multi_config(dir(), 4, 10);
         // Unequal sizes, 5 for contact and 3 for crashed, so a network saved under the wrong file
         // name fails to load.
         c.n_hidden_contact = 5;
         c.n_hidden_crashed = 3;
         quietly([&] { td_train_multi(c); });
         // The seeds c.seed, +3 and +7 are the ones the replay expects the trainer to give its
         // contact, crashed and race networks.
         const auto contact = fresh(5, 244, c.eps, c.seed);
         const auto crashed = fresh(3, 244, c.eps, c.seed + 3);
         const auto race = fresh(kHidden, 196, c.eps, c.seed + 7);
         const MultiNNStrategy learner(contact, crashed, race);
         std::mt19937 rng(c.seed);
         for (int g = 0; g < c.n_games; ++g) {
           replay_standard_game(rng, c.alpha, [&](const Board& b) {
             // Race positions use the race network with Tesauro inputs. Other positions use
             // crashed or contact with extended inputs.
             if (is_race(b)) return Valuer{race.get(), true};
             return Valuer{is_crashed(b) ? crashed.get() : contact.get(), false};
           }, moves_of(learner));
         }
         return std::vector<Replayed>{
             {"m_contact.weights", contact}, {"m_crashed.weights", crashed}, {"m_race.weights", race}};
       }},
      {"gameplan: by the plan of the position",
       [&] {
         auto c = gameplan_config(dir(), 4, 10);
         // Sizes 3 to 7, distinct per plan, so a file holding the wrong plan's network fails to
         // load.
         const std::array<int, 5> hidden{3, 4, 5, 6, 7};
         c.n_hidden_purerace = hidden[0];
         c.n_hidden_racing = hidden[1];
         c.n_hidden_attacking = hidden[2];
         c.n_hidden_priming = hidden[3];
         c.n_hidden_anchoring = hidden[4];
         quietly([&] { td_train_gameplan(c); });
         const std::array<uint32_t, 5> offset{0, 1, 2, 3, 7};
         std::array<std::shared_ptr<NeuralNetwork>, 5> nns;
         std::vector<Replayed> out;
         for (int p = 0; p < 5; ++p) {
           // Plan index 0 takes 196 inputs; the others take 244.
           nns[p] = fresh(hidden[p], p == 0 ? 196 : 244, c.eps, c.seed + offset[p]);
           // The file name comes from the plan name of index p, so index order must match the
           // GamePlan enum.
           out.push_back({std::string("m_") + game_plan_name(static_cast<GamePlan>(p)) + ".weights", nns[p]});
         }
         const GamePlanStrategy learner(nns[0], nns[1], nns[2], nns[3], nns[4]);
         std::mt19937 rng(c.seed);
         for (int g = 0; g < c.n_games; ++g) {
           replay_standard_game(rng, c.alpha, [&](const Board& b) {
             const int p = static_cast<int>(classify_game_plan(b));
             // Only plan 0 is fed Tesauro inputs.
             return Valuer{nns[p].get(), p == 0};
           }, moves_of(learner));
         }
         return out;
       }},
      {"pair: by both sides' plans, slots sharing earlier networks",
       [&] {
         auto c = pair_config(dir(), 4, 10);
         // Sizes cycle 3, 4, 5, 6 across the 17 slots, so neighbouring slots differ in size.
         for (int i = 0; i < 17; ++i) c.hidden_sizes[i] = 3 + i % 4;
         c.canonical_map[5] = 1;
         c.canonical_map[9] = 2;
         // A chain: slot 12 maps to 9, which maps to 2. It is accepted because each entry points
         // at or below its own slot.
         c.canonical_map[12] = 9;  // through slot 9 to slot 2
         quietly([&] { td_train_gameplan_pair(c); });
         GamePlanPairStrategy::Networks nns;
         std::vector<Replayed> out;
         for (int i = 0; i < 17; ++i) {
           // Slots are filled in ascending order, so a mapped slot copies a pointer that is
           // already set. nns[12] gets nns[9], which is already nns[2].
           if (c.canonical_map[i] != i) {
             nns[i] = nns[c.canonical_map[i]];
             continue;
           }
           nns[i] = fresh(c.hidden_sizes[i], i == 0 ? 196 : 244, c.eps, c.seed + i);
           // Only slots that map to themselves own a network and a weight file.
           out.push_back({std::string("m_") + game_plan_pair_names()[i] + ".weights", nns[i]});
         }
         const GamePlanPairStrategy learner(nns);
         std::mt19937 rng(c.seed);
         for (int g = 0; g < c.n_games; ++g) {
           replay_standard_game(rng, c.alpha, [&](const Board& b) {
             const GamePlan mover = classify_game_plan(b);
             // A pure-race mover always uses slot 0, whatever the opponent's plan.
             if (mover == GamePlan::PURERACE) return Valuer{nns[0].get(), true};
             GamePlan opponent = classify_game_plan(flip(b));
             // An opponent in pure race counts as racing when choosing the pair.
             if (opponent == GamePlan::PURERACE) opponent = GamePlan::RACING;
             // One map lookup is enough even for the chain, because nns[9] already holds slot 2's
             // network.
             const int s = c.canonical_map[1 + game_plan_pair_index(mover, opponent)];
             return Valuer{nns[s].get(), s == 0};
           }, moves_of(learner));
         }
         return out;
       }},
      {"fixed start: no opening roll, no mirroring",
       [&] {
         auto c = ardel_config(dir(), 4, 10);
         // A back-game start, to show the fixed start is used exactly as given.
         c.start_board = kBackGame;
         quietly([&] { td_train_ardel(c); });
         const auto nn = fresh(kHidden, 244, c.eps, c.seed);
         const NNStrategy learner(nn);
         std::mt19937 rng(c.seed);
         for (int g = 0; g < c.n_games; ++g) {
           // The first dice are drawn once, with no reroll of doubles and no mirroring of the
           // start.
           const int d1 = roll_die(rng);
           const int d2 = roll_die(rng);
           replay_game(c.start_board, d1, d2, rng, c.alpha, [&](const Board&) { return Valuer{nn.get(), false}; },
                       moves_of(learner));
         }
         return std::vector<Replayed>{{"m.weights", nn}};
       }},
      {"back game: coin, reference moves, cuts valued by the reference search",
       [&] {
         auto c = backgame_config(dir(), 6, 10);
         // Start boards are taken in turn by game index: even games start from kBackGame, odd
         // games from the standard start.
         c.start_boards = {kBackGame, starting_board()};
         // Games are cut at 9 half-moves, or after more than 5 consecutive half-moves outside the
         // region.
         c.max_half_moves = 9;
         c.boundary_extra_plies = 5;
         // The first 2 games are played by the reference strategy and the rest by the learner.
         c.ref_move_games = 2;
         c.anchor_boundary = true;
         c.ref_plies = 2;
         quietly([&] { td_train_backgame_truncated(c); });
         const auto nn = fresh(kHidden, 244, c.eps, c.seed);
         const NNStrategy learner(nn);
         const auto reference =
             std::make_shared<BackgameAwarePairStrategy>(c.ref_weight_paths, c.ref_hidden_sizes, false);
         // The search the trainer is expected to build for cut positions: ref_plies deep, keeping
         // up to 5 moves within 0.08.
         const MultiPlyStrategy search(reference, c.ref_plies, MoveFilter{5, 0.08f}, false, true, 0);
         // Stores the gradients of the learner on b for the next td_update.
         auto keep = [&](const Board& b) { nn->forward_with_gradients(compute_extended_contact_inputs(b).data()); };
         std::mt19937 rng(c.seed);
         for (int g = 0; g < c.n_games; ++g) {
           Board board = c.start_boards[g % 2];
           // One draw from the generator decides whether the start is mirrored, before any dice
           // are rolled.
           if ((rng() & 1u) != 0) board = flip(board);
           const Strategy& mover = g < c.ref_move_games ? static_cast<const Strategy&>(*reference) : learner;
           for (int plies = 1, outside = 0;; ++plies) {
             // Unlike replay_game, every half-move, including the first, rolls its dice here.
             const int d1 = roll_die(rng);
             const int d2 = roll_die(rng);
             // Gradients are taken on the position being left, from the side that moved into it.
             keep(flip(board));
             const Boards plays = possible_boards(board, d1, d2);
             board = plays.size() > 1 ? plays[mover.best_move_index(plays, board)] : plays[0];
             if (const int r = check_game_over(board)) {
               nn->td_update(td::terminal_target(r), c.alpha);
               break;
             }
             // Counts consecutive half-moves outside the region, with category -1 meaning outside;
             // any half-move back inside resets it to 0.
             outside = backgame_category(board) == -1 ? outside + 1 : 0;
             // Example with 5 extra plies and a cap of 9: the game bootstraps through the fifth
             // outside half-move and is cut on the sixth, or at half-move 9 at the latest.
             if (outside <= c.boundary_extra_plies && plies < c.max_half_moves) {
               const Probs p = nn->forward(compute_extended_contact_inputs(board).data());
               nn->td_update({1 - p[0], p[3], p[4], p[1], p[2]}, c.alpha);
               board = flip(board);
               continue;
             }
             // The cut position is valued by the reference search, from the side that just moved.
             const Probs q = search.evaluate_probs(board, board);
             // First the network kept for the position left steps toward the search value seen
             // from the other side.
             nn->td_update({1 - q[0], q[3], q[4], q[1], q[2]}, c.alpha);
             // Then the learner's gradients on the cut position itself are taken.
             keep(board);
             // That position steps toward the search value unchanged, so each cut makes two
             // updates.
             nn->td_update(q, c.alpha);
             break;
           }
         }
         return std::vector<Replayed>{{"m.weights", nn}};
       }},
  };
  for (const auto& k : cases) {
    for (const Replayed& r : k.run()) {
      // Sized from the replayed network, so the file must hold a network of exactly that shape.
      NeuralNetwork trained(r.expected->n_hidden(), r.expected->n_inputs(), 0.1f, 0);
      // ASSERT stops this test at the first file that fails to load.
      ASSERT_TRUE(trained.load_weights(path(r.file))) << k.name << ": " << r.file;
      EXPECT_EQ(trained.input_layer(), r.expected->input_layer()) << k.name << ": " << r.file;
      EXPECT_EQ(trained.output_layer(), r.expected->output_layer()) << k.name << ": " << r.file;
    }
  }
}

TEST_F(TdTraining, SingleNetworkProgressLines) {
  const Scenarios set = ranked_set(5, 3);
  // 2 games with interval 1 give reports at 0, 1 and 2, the last marked final.
  TDTrainConfig c = single_config(dir(), 2, 1);
  c.scenarios = &set;
  ::testing::internal::CaptureStdout();
  const TDTrainResult r = td_train(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(out.size(), 3u);
  // The score prints with two decimals.
  const std::string score = R"(  contact=\d+\.\d\d)";
  // The window of s, g and b percentages is absent at game 0 and appears on later reports.
  const std::string window = R"(  out: s=\d+\.\d% g=\d+\.\d% b=\d+\.\d%)";
  const std::string time = R"(  time=\d+\.\ds)";
  EXPECT_TRUE(std::regex_match(out[0], std::regex("Game      0" + score + time))) << out[0];
  EXPECT_TRUE(std::regex_match(out[1], std::regex("Game      1" + score + window + time))) << out[1];
  EXPECT_TRUE(std::regex_match(out[2], std::regex("Game      2" + score + window + time + "  \\(final\\)")))
      << out[2];
  // With a scenario set the score is non-negative; -1 appears only when a score has no set.
  EXPECT_GE(r.history[0].contact_score, 0.0);
}

TEST_F(TdTraining, MultiNetworkHeaderResumeAndShares) {
  MultiTDTrainConfig c = multi_config(dir(), 3, 2);
  c.alpha = 0.05f;
  // Only the contact network resumes, from a 244-input seeded file.
  c.resume_contact = saved_network(*seeded_network(244, 5, kHidden), "td_contact");
  ::testing::internal::CaptureStdout();
  td_train_multi(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  // The header lists each network's size, then alpha, games and seed. After a blank line comes one
  // line per resumed network.
  const std::vector<std::string> header = {
      "=== Multi-Network TD Training ===",
      "  Contact: 4 hidden, 244 inputs",
      "  Crashed: 4 hidden, 244 inputs",
      "  Race:    4 hidden, 196 inputs",
      "  Alpha:   0.05",
      "  Games:   3",
      "  Seed:    7",
      "",
      "  Resumed contact from: " + c.resume_contact,
  };
  ASSERT_GE(out.size(), header.size() + 3);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + header.size()), header);
  // Without scenario sets the score prints -1.00, and no updates have been counted at game 0.
  EXPECT_TRUE(std::regex_match(out[header.size()],
                               std::regex(R"(Game      0  contact=-1\.00  upd%: c=0 x=0 r=0  time=\d+\.\ds)")))
      << out[header.size()];
  // Shares are cumulative and sum to about 100 once games were played.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out.back(), m, std::regex(R"(upd%: c=(\d+) x=(\d+) r=(\d+))"))) << out.back();
  // Each share is rounded to a whole percent, so the three may sum to anywhere from 98 to 102.
  const int sum = std::stoi(m[1]) + std::stoi(m[2]) + std::stoi(m[3]);
  EXPECT_GE(sum, 98);
  EXPECT_LE(sum, 102);

  // A failing crashed file stops the run after the contact network's line.
  c.resume_crashed = missing_weights();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(error_of<std::runtime_error>([&] { td_train_multi(c); }),
            "Failed to load crashed weights: " + missing_weights());
  const auto failed = lines_of(::testing::internal::GetCapturedStdout());
  // The contact resume line printed just before the crashed load failed.
  EXPECT_EQ(failed.back(), "  Resumed contact from: " + c.resume_contact);
}

TEST_F(TdTraining, ResumeFailuresNameTheNetwork) {
  // A path that fails to load; each trainer's message must name the network it was loading.
  const std::string bad = missing_weights();
  const struct {
    const char* name;
    std::function<void()> run;
    std::string message;
  } cases[] = {
      {"single",
       [&] {
         auto c = single_config(dir(), 1, 1);
         c.resume_from = bad;
         td_train(c);
       },
       "Failed to load weights: " + bad},
      {"gameplan priming",
       [&] {
         auto c = gameplan_config(dir(), 1, 1);
         c.resume_priming = bad;
         td_train_gameplan(c);
       },
       "Failed to load priming weights: " + bad},
      {"pair slot 7",
       [&] {
         auto c = pair_config(dir(), 1, 1);
         // Pair slot 7's network is named att_prim in the message.
         c.resume_paths[7] = bad;
         td_train_gameplan_pair(c);
       },
       "Failed to load att_prim weights: " + bad},
      {"ardel",
       [&] {
         auto c = ardel_config(dir(), 1, 1);
         c.resume_from = bad;
         td_train_ardel(c);
       },
       "Failed to load weights: " + bad},
      {"backgame",
       [&] {
         auto c = backgame_config(dir(), 1, 1);
         c.resume_from = bad;
         td_train_backgame_truncated(c);
       },
       "Failed to load weights: " + bad},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_of<std::runtime_error>(c.run), c.message) << c.name;
    ::testing::internal::GetCapturedStdout();
  }
  // The load failures come before any game or report, so the folder stays empty.
  EXPECT_TRUE(files().empty()) << "no game was played, no file written";
}

TEST_F(TdTraining, GamePlanKeepsTheBestNetworksByTheAttackingSet) {
  // One ranked set serves as both the attacking and race benchmark.
  const Scenarios set = ranked_set(8, 11);
  GamePlanTDTrainConfig c = gameplan_config(dir(), 4, 2);
  c.attacking_benchmark = &set;
  c.race_benchmark = &set;
  ::testing::internal::CaptureStdout();
  const TDTrainResult r = td_train_gameplan(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(out[0], "=== Game Plan TD Training (5-NN) ===");
  EXPECT_EQ(out[1], "  PureRace:  4 hidden, 196 inputs");
  EXPECT_EQ(out[5], "  Anchoring: 4 hidden, 244 inputs");
  EXPECT_TRUE(std::regex_match(
      out[10], std::regex(R"(Game       0  pr=-1\.00  atk=\d+\.\d\d  prm=-1\.00  anc=-1\.00  race=\d+\.\d\d)"
                          R"(  upd%: pr=0 r=0 a=0 p=0 n=0  time=\d+\.\ds)")))
      << out[10];
  // The report at game 2 is the first that may keep a best; game 0 never does.
  ASSERT_TRUE(std::regex_match(out[12], std::regex(R"(  \*\* New best \(atk=\d+\.\d\))"))) << out[12];
  EXPECT_TRUE(std::filesystem::exists(path("m_attacking.weights.best")));
  // A new best saves best files for every plan, not only the attacking one.
  EXPECT_TRUE(std::filesystem::exists(path("m_purerace.weights.best")));
  for (const auto& e : r.history) EXPECT_GE(e.contact_score, 0.0);
}

TEST_F(TdTraining, PairSharingMapsSlotsToEarlierNetworks) {
  GamePlanPairTDTrainConfig c = pair_config(dir(), 3, 2);
  // Slot 5, att_race, shares slot 1's network, race_race.
  c.canonical_map[5] = 1;
  ::testing::internal::CaptureStdout();
  td_train_gameplan_pair(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(out[1], "  purerace    : 4 hidden, 196 inputs");
  EXPECT_EQ(out[22], "  NN sharing:");
  // Each shared slot is listed with the network it uses.
  EXPECT_EQ(out[23], "    att_race -> race_race");
  EXPECT_EQ(out[24], "");
  // The header's left adjustment stays: game numbers are left-justified.
  EXPECT_EQ(out[25].substr(0, 14), "Game 0        ");
  // A shared slot writes no file of its own.
  EXPECT_FALSE(std::filesystem::exists(path("m_att_race.weights")));
  EXPECT_TRUE(std::filesystem::exists(path("m_race_race.weights")));
  EXPECT_TRUE(std::filesystem::exists(path("m_race_race.weights.best")));
  // Without benchmark sets the headline score is 0.0, yet the first report after game 0 still
  // counts as a new best.
  EXPECT_EQ(out[27], "  ** New best (contact_avg=0.0)");
}

TEST_F(TdTraining, PairRefusesMapsPointingOutsideOrAhead) {
  // Entry 0 must be 0, and every other entry i must lie between 1 and i. So 3→4 points ahead and
  // 5→0 points at the pure-race slot; both are refused.
  const struct {
    int slot, entry;
    std::string message;
  } cases[] = {
      {0, 1, "canonical_map entry 0 must be 0, got 1"},
      {3, 4, "canonical_map entry 3 must be between 1 and 3, got 4"},
      {16, 17, "canonical_map entry 16 must be between 1 and 16, got 17"},
      {2, -1, "canonical_map entry 2 must be between 1 and 2, got -1"},
      {5, 0, "canonical_map entry 5 must be between 1 and 5, got 0"},
  };
  for (const auto& k : cases) {
    GamePlanPairTDTrainConfig c = pair_config(dir(), 1, 1);
    c.canonical_map[k.slot] = k.entry;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_of<std::invalid_argument>([&] { td_train_gameplan_pair(c); }), k.message);
    // The map is checked before the header is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
}

TEST_F(TdTraining, FixedStartScoresBenchmarkPairs) {
  ArdelTDTrainConfig c = ardel_config(dir(), 4, 2);
  // Each pair is a board and its target cubeless equity.
  const BenchTargets bench = {{starting_board(), 0.0f}, {kBackGame, -0.5f}};
  c.bench = &bench;
  ::testing::internal::CaptureStdout();
  const TDTrainResult r = td_train_ardel(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(out[0], "=== Duridareriz TD Training (single 244-input NN) ===");
  EXPECT_EQ(out[1], "  Hidden:  4, 244 inputs");
  EXPECT_EQ(out[5], "");
  // The score of the network as built, by the rule of the benchmark pairs.
  const NNStrategy fresh(std::make_shared<NeuralNetwork>(kHidden, 244, c.eps, c.seed));
  double sum = 0;
  for (const BenchTarget& t : bench) sum += std::abs(cubeless_equity_of(fresh.evaluate_probs(t.board, false)) - t.target);
  // The score is 1000 times the mean absolute equity error. Two targets, so the sum is divided by
  // 2.
  EXPECT_DOUBLE_EQ(r.history[0].contact_score, 1000.0 * sum / 2);
  EXPECT_TRUE(std::regex_match(out[6], std::regex(R"(Game       0  bg=\d+\.\d\d  time=\d+\.\ds)"))) << out[6];
  // A best file exists after the run.
  EXPECT_TRUE(std::filesystem::exists(path("m.weights.best")));
}

TEST_F(TdTraining, BackgameGamesAreCutAtTheRegionBoundaryOrTheCap) {
  // Start boards in turn: the first game ends at once, the second is a back
  // game that the cap of one half-move cuts.
  BackgameTDTrainConfig c = backgame_config(dir(), 2, 2);
  c.start_boards = {kLastChecker, kBackGame};
  // Without a random first mover, the start boards are played as given, in turn.
  c.randomize_first_mover = false;
  // A cap of one half-move cuts the back game after its first move.
  c.max_half_moves = 1;
  ::testing::internal::CaptureStdout();
  td_train_backgame_truncated(c);
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(out[0], "=== Stage 11 truncated backgame TD (single 244-input NN) ===");
  EXPECT_EQ(out[4], "  Seeds:   2 start positions");
  EXPECT_EQ(out[5], "  Target:  reference 1-ply cubeless post-move eval on region exit");
  // One game ended and one was cut, so 50% each. Only the back game hit the cap, and the mean
  // length is 1.0 half-move.
  EXPECT_TRUE(std::regex_match(out.back(), std::regex(R"(Game       2  bg=-1\.00  trunc=50\.0% term=50\.0%)"
                                                      R"( capped=1  len=1\.0  time=\d+\.\ds  \(final\))")))
      << out.back();

  // Without a cap, a back game left at once is cut at the first half-move
  // outside the region when no extra half-moves are allowed.
  c.start_boards = {starting_board()};
  c.max_half_moves = 2000;
  // No extra half-moves are allowed outside the region, so the first one outside cuts the game.
  c.boundary_extra_plies = 0;
  c.anchor_boundary = true;
  ::testing::internal::CaptureStdout();
  td_train_backgame_truncated(c);
  const auto cut = lines_of(::testing::internal::GetCapturedStdout());
  // Both games are cut after one half-move: every game truncated, none ended.
  EXPECT_NE(cut.back().find("trunc=100.0% term=0.0%  len=1.0"), std::string::npos) << cut.back();
}

TEST(ReferenceSearch, IsAMultiPlySearchOverTheReference) {
  const auto reference = std::make_shared<PubEval>();
  struct Case {
    ReferenceSearchSettings settings;
    int depth;
  };
  const Case cases[] = {
      {{3, {5, 0.08f}, false, true, 0}, 3},
      {{2, {8, 0.16f}, true, false, 4}, 2},
      {{1, {5, 0.08f}, false, true, 2}, 1},
      {{-2, {5, 0.08f}, false, true, 0}, 1},
  };
  for (const Case& c : cases) {
    const auto search = make_reference_search(reference, c.settings);
    // The search wraps the same reference object.
    EXPECT_EQ(search->base(), reference);
    EXPECT_EQ(search->n_plies(), c.depth);
    EXPECT_EQ(search->move_filter().max_moves, c.settings.filter.max_moves);
    EXPECT_EQ(search->move_filter().threshold, c.settings.filter.threshold);
    EXPECT_EQ(search->full_depth_opponent(), c.settings.full_depth_opponent);
    EXPECT_EQ(search->parallel_evaluate(), c.settings.parallel_evaluate);
    // No prefilter is set.
    EXPECT_EQ(search->prefilter, nullptr);
  }
  // One ply values a cut position as the reference does.
  const Board cut = tavrin::testing::contact_position();
  // At one ply, the search's value equals the reference's own value of the position.
  EXPECT_EQ(make_reference_search(reference, {1})->evaluate_probs(cut, cut), reference->evaluate_probs(cut, cut));
}

TEST_F(TdTraining, BackgameCutsAreValuedByTheDeepReferenceSearch) {
  // The same games (the learner moves), cut after leaving the region: the
  // targets of a 2-ply reference train other weights than those of 1 ply.
  std::string weights[2];
  for (const int plies : {1, 2}) {
    BackgameTDTrainConfig c = backgame_config(dir(), 2, 2);
    c.ref_plies = plies;
    // Two threads for the reference search.
    c.ref_threads = 2;
    ::testing::internal::CaptureStdout();
    const TDTrainResult r = td_train_backgame_truncated(c);
    const auto out = lines_of(::testing::internal::GetCapturedStdout());
    // The header names the reference depth in use.
    EXPECT_EQ(out[5], "  Target:  reference " + std::to_string(plies) + "-ply cubeless post-move eval on region exit");
    // Every game is cut after leaving the region, so the reference value feeds each game's last
    // update.
    EXPECT_NE(out.back().find("trunc=100.0%"), std::string::npos) << out.back();
    EXPECT_EQ(r.games_played, 2);
    weights[plies - 1] = read("m.weights");
  }
  // Different depths give different cut targets, so the weights differ.
  EXPECT_NE(weights[0], weights[1]);
}

TEST_F(TdTraining, BackgameRefusals) {
  const struct {
    const char* name;
    std::function<void(BackgameTDTrainConfig&)> change;
    std::string message;
  } cases[] = {
      {"no start boards", [](auto& c) { c.start_boards.clear(); }, "td_train_backgame_truncated: no start boards"},
      {"no reference", [](auto& c) { c.ref_weight_paths.clear(); }, "td_train_backgame_truncated: no reference weights"},
  };
  for (const auto& k : cases) {
    BackgameTDTrainConfig c = backgame_config(dir(), 1, 1);
    k.change(c);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_of<std::runtime_error>([&] { td_train_backgame_truncated(c); }), k.message) << k.name;
    ::testing::internal::GetCapturedStdout();
  }
}

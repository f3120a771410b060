// What every TD trainer shares (used by the td_train*.cpp files only): the
// run with its reports, the TD(0) game loop, the window counters, the parts
// of the progress line and the output files.
//
// A trainer builds its networks and a learner, then calls TdRun::run with its
// report step and its game. The game loop asks the learner two things:
//   NetChoice network_for(const Board& position);  // position from its mover's side
//   int choose(const Boards& candidates, const Board& pre);
// and, through a cut policy, whether a game ends early (the back-game trainer).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/eval/neural_network.h"
#include "engine/train/console_line.h"
#include "engine/train/selfplay.h"
#include "engine/train/td_trainers.h"

namespace tavrin::td {

// The network that values a position, how it is encoded, and the update
// counter that a TD step of that position adds to (-1: none).
struct NetChoice {
  NeuralNetwork* nn = nullptr;
  bool tesauro = false;
  int slot = -1;
};

// The five probabilities seen from the other side.
inline Probs inverted(const Probs& p) { return {1.0f - p[0], p[3], p[4], p[1], p[2]}; }

// Target of the position before the last move of a finished game; result is
// the game's outcome for the side that made that move (+-1..3).
Probs terminal_target(int result);

// Games that ended since the last report, by kind (whichever side won).
struct OutcomeWindow {
  int64_t games = 0, singles = 0, gammons = 0, backgammons = 0;
  void count(int result);
};

// How a game of the loop ended: the outcome for the last mover (0 when cut),
// the half-moves played, and the last position from its mover's side.
struct GameEnd {
  int result = 0;
  int plies = 0;
  bool cut = false;
  Board board{};
};

// The cut policy of the trainers whose games always run to the end.
struct NoCut {
  std::optional<Probs> operator()(const Board&, int) const { return std::nullopt; }
};

// Settings every trainer has.
struct RunSettings {
  int32_t n_games;
  float alpha;
  float eps;
  uint32_t seed;
  int32_t benchmark_interval;
  const std::string& models_dir;
  const std::string& model_name;
};

// Throws std::invalid_argument for a benchmark interval below 1.
void check_interval(int32_t benchmark_interval);

// index as a position in a candidate list of count boards; std::runtime_error
// when it is outside the list (a move choice must name a candidate, whatever
// values the networks give).
size_t checked_choice(int index, size_t count);

class TdRun {
 public:
  // Records the start time; checks that alpha and eps are finite, the
  // interval and that first_file (the first file the run will write) can be
  // written (std::invalid_argument).
  TdRun(const RunSettings& s, const std::string& first_file_suffix, const StopCheck& stop, int n_update_slots = 0);

  // d/m + suffix.
  std::string file(const std::string& suffix) const;
  double elapsed() const;
  const StopCheck& stop() const { return stop_; }
  std::mt19937& rng() { return rng_; }
  OutcomeWindow& window() { return window_; }
  const std::vector<int64_t>& updates() const { return updates_; }

  // Plays every game, reporting before game k when k is a multiple of the
  // interval and once more, final, after the last game; the stop check runs
  // between games.
  template <class Report, class Play>
  TDTrainResult run(Report&& report, Play&& play);

  // One game from board with the first dice (d1, d2); later dice come from
  // the run's generator.
  template <class Learner, class Cut = NoCut>
  GameEnd play_game(Learner& learner, Board board, int d1, int d2, Cut&& cut = {});

  // The standard start: opening dice drawn until they differ; returns the
  // game's end after counting it in the window.
  template <class Learner>
  GameEnd play_standard_game(Learner& learner);

  // Report parts. begin_line starts a progress line with "Game " and k in
  // width characters; end_line adds the window part (standard trainers), the
  // time and the final mark, and writes the line.
  void add_history(int k, double score, double t);
  ConsoleLine begin_line(int k, int width) const;
  void end_line(ConsoleLine& line, double t, bool final, bool outcomes = true) const;
  void save(const NeuralNetwork& nn, const std::string& suffix) const;
  void write_history() const;
  void clear_window() { window_ = {}; }

 private:
  void td_step(const NetChoice& v, const Probs& target);
  void encode(const NetChoice& c, const Board& b);

  int32_t n_games_;
  float alpha_;
  int32_t interval_;
  std::string stem_;
  const StopCheck& stop_;
  std::chrono::steady_clock::time_point start_;
  std::mt19937 rng_;
  TDTrainResult result_;
  OutcomeWindow window_;
  std::vector<int64_t> updates_;
  Boards candidates_;
  alignas(64) std::array<float, EXTENDED_INPUTS> inputs_{};
};

// Share of each counter in percent of their sum; all 0 while the sum is 0.
std::vector<double> update_shares(const std::vector<int64_t>& counts);

// The lowest score so far; a report improves it with a score of at least 0
// below it, never at k = 0.
struct BestScore {
  double best = 1e9;
  bool improves(double score, int k) {
    if (score < 0 || k <= 0 || score >= best) return false;
    best = score;
    return true;
  }
};

// The benchmark-pair score: -1.0 without pairs (null or empty), else 1000
// times the mean of |equity - target| over the pairs, each board valued by
// strategy.evaluate_probs(board, false).
double bench_pair_score(const Strategy& strategy, const BenchTargets* bench);

// Loads path into nn unless it is empty; throws std::runtime_error
// failure_text + path when the load fails.
void resume_network(NeuralNetwork& nn, const std::string& path, const std::string& failure_text);

// ---------------------------------------------------------------------------

template <class Report, class Play>
TDTrainResult TdRun::run(Report&& report, Play&& play) {
  StopSignal signal(stop_);
  for (int k = 0; k < n_games_; ++k) {
    if (k % interval_ == 0) report(k, false);
    play(k);
    if (signal.should_stop()) signal.rethrow_if_stopped();
  }
  report(n_games_, true);
  result_.games_played = n_games_;
  result_.total_seconds = elapsed();
  return std::move(result_);
}

template <class Learner, class Cut>
GameEnd TdRun::play_game(Learner& learner, Board board, int d1, int d2, Cut&& cut) {
  for (int plies = 1;; ++plies) {
    // V: the position the last mover left, from that player's side.
    const Board before = flip(board);
    const NetChoice v = learner.network_for(before);
    encode(v, before);
    v.nn->forward_with_gradients(inputs_.data());

    possible_boards(board, d1, d2, candidates_);
    const size_t n = candidates_.size();
    board = candidates_[n > 1 ? checked_choice(learner.choose(candidates_, board), n) : 0];

    const int r = check_game_over(board);
    if (r != 0) {
      td_step(v, terminal_target(r));
      return {r, plies, false, board};
    }
    if (const std::optional<Probs> q = cut(board, plies)) {
      td_step(v, inverted(*q));
      return {0, plies, true, board};
    }
    const NetChoice t = learner.network_for(board);
    encode(t, board);
    td_step(v, inverted(t.nn->forward(inputs_.data())));

    board = flip(board);
    d1 = roll_die(rng_);
    d2 = roll_die(rng_);
  }
}

template <class Learner>
GameEnd TdRun::play_standard_game(Learner& learner) {
  int d1, d2;
  do {
    d1 = roll_die(rng_);
    d2 = roll_die(rng_);
  } while (d1 == d2);
  // The start is symmetric: the side on roll has the same position either way.
  Board board = starting_board();
  if (d1 < d2) board = flip(board);
  const GameEnd end = play_game(learner, board, d1, d2);
  window_.count(end.result);
  return end;
}

}  // namespace tavrin::td

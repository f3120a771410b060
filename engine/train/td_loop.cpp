/*
 * Holds the non-template parts of the shared TD run: the setting checks in the constructor, file
 * names under models_dir/model_name, the pieces of the progress line, weight and history saving,
 * and free helpers for terminal targets, outcome counting, move-choice checks, update shares and
 * the benchmark-pair score. encode writes into the single inputs_ buffer, which is sized for the
 * extended encoding. td_step updates the chosen network and counts the step in that choice's slot.
 * Both serve the header's game loop, while the report helpers are called from each trainer's
 * report step.
 */
#include "engine/train/td_loop.h"

#include <cmath>
#include <iomanip>
#include <stdexcept>

#include "engine/train/finite_setting.h"
#include "engine/train/training_files.h"

namespace tavrin {

void write_history_csv(const std::vector<TrainingHistoryEntry>& history, const std::string& path) {
  // The writer returns whether every write on the stream succeeded.
  replace_file(path, [&](std::ostream& out) {
    out << "game,contact_score,elapsed_seconds\n";
    for (const TrainingHistoryEntry& e : history) {
      out << e.game_number << ',' << e.contact_score << ',' << e.elapsed_seconds << '\n';
    }
    return static_cast<bool>(out);
  });
}

namespace td {

Probs terminal_target(int result) {
  // The finished game's fixed outcome, seen from the side that did not move.
  if (result >= -3 && result <= 3 && result != 0) return inverted(terminal_probs(result));
  // A cut game (0) or any other value gets a neutral target: 0.5 win chance and no gammons or
  // backgammons.
  return {0.5f, 0, 0, 0, 0};
}

void OutcomeWindow::count(int result) {
  ++games;
  // Counted by size, so wins and losses pool: -2 adds a gammon. 0, from a cut game, counts only in
  // games.
  switch (result < 0 ? -result : result) {
    case 1: ++singles; break;
    case 2: ++gammons; break;
    case 3: ++backgammons; break;
    default: break;
  }
}

void check_interval(int32_t benchmark_interval) {
  // The interval is the modulus that decides report games in run, so it must be positive.
  if (benchmark_interval < 1) {
    throw std::invalid_argument("benchmark_interval must be at least 1, got " + std::to_string(benchmark_interval));
  }
}

size_t checked_choice(int index, size_t count) {
  // The learner's index is checked before it is used to index the candidates.
  if (index < 0 || static_cast<size_t>(index) >= count) {
    throw std::runtime_error("move choice named candidate " + std::to_string(index) + " of " + std::to_string(count));
  }
  return static_cast<size_t>(index);
}

// stop is kept as a reference, so the caller's StopCheck must outlive the run. The update counters
// start at zero, one per slot.
TdRun::TdRun(const RunSettings& s, const std::string& first_file_suffix, const StopCheck& stop, int n_update_slots)
    : n_games_(s.n_games),
      alpha_(s.alpha),
      interval_(s.benchmark_interval),
      stem_(s.models_dir + "/" + s.model_name),
      stop_(stop),
      start_(std::chrono::steady_clock::now()),
      rng_(s.seed),
      updates_(n_update_slots, 0) {
  check_finite_setting("alpha", s.alpha);
  check_finite_setting("eps", s.eps);
  check_interval(s.benchmark_interval);
  // Only the first file is checked; with ".weights" this is models_dir/model_name.weights.
  check_output_location(file(first_file_suffix));
  candidates_.reserve(32);
}

std::string TdRun::file(const std::string& suffix) const { return stem_ + suffix; }

double TdRun::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TdRun::encode(const NetChoice& c, const Board& b) {
  // Both encodings fit in inputs_, which has EXTENDED_INPUTS entries.
  if (c.tesauro) {
    compute_tesauro_inputs(b, inputs_.data());
  } else {
    compute_extended_contact_inputs(b, inputs_.data());
  }
}

void TdRun::td_step(const NetChoice& v, const Probs& target) {
  v.nn->td_update(target, alpha_);
  // A slot of -1 updates the network without counting the step.
  if (v.slot >= 0) ++updates_[v.slot];
}

void TdRun::add_history(int k, double score, double t) { result_.history.push_back({k, score, t}); }

ConsoleLine TdRun::begin_line(int k, int width) const {
  ConsoleLine line;
  line << "Game " << std::setw(width) << k;
  return line;
}

void TdRun::end_line(ConsoleLine& line, double t, bool final, bool outcomes) const {
  std::ostream& out = line.stream();
  out << std::fixed << std::setprecision(1);
  // The window part is skipped when no game was counted, which avoids dividing by zero. With 50
  // games and 10 gammons it prints g=20.0%. Cut games count in the total, so the three shares can
  // sum below 100.
  if (outcomes && window_.games > 0) {
    const double g = static_cast<double>(window_.games);
    out << "  out: s=" << 100.0 * window_.singles / g << "% g=" << 100.0 * window_.gammons / g
        << "% b=" << 100.0 * window_.backgammons / g << "%";
  }
  out << "  time=" << t << "s";
  if (final) out << "  (final)";
  line.write();
}

void TdRun::save(const NeuralNetwork& nn, const std::string& suffix) const { save_weights_replacing(nn, file(suffix)); }

void TdRun::write_history() const { write_history_csv(result_.history, file(".history.csv")); }

std::vector<double> update_shares(const std::vector<int64_t>& counts) {
  int64_t sum = 0;
  for (int64_t c : counts) sum += c;
  std::vector<double> shares(counts.size(), 0.0);
  if (sum == 0) return shares;
  // Counts {30, 10} give shares {75.0, 25.0}.
  for (size_t i = 0; i < counts.size(); ++i) shares[i] = 100.0 * static_cast<double>(counts[i]) / sum;
  return shares;
}

double bench_pair_score(const Strategy& strategy, const BenchTargets* bench) {
  if (bench == nullptr || bench->empty()) return -1.0;
  double sum = 0.0;
  for (const BenchTarget& t : *bench) {
    const Probs p = strategy.evaluate_probs(t.board, false);
    // p = {0.6, 0.1, 0, 0.05, 0} gives 0.2 + 0.1 - 0.05 = 0.25. Against a target of 0.3 the error
    // is 0.05, which adds 50 to the mean after scaling by 1000.
    const double equity = 2.0 * p[0] - 1.0 + p[1] + p[2] - p[3] - p[4];
    sum += std::abs(equity - static_cast<double>(t.target));
  }
  return 1000.0 * sum / static_cast<double>(bench->size());
}

void resume_network(NeuralNetwork& nn, const std::string& path, const std::string& failure_text) {
  // An empty path keeps the network as it was constructed.
  if (!path.empty() && !nn.load_weights(path)) throw std::runtime_error(failure_text + path);
}

}  // namespace td
}  // namespace tavrin

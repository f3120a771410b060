// The truncated back-game trainer: games start from back-game positions and
// are cut once play has stayed outside every back-game category for more
// than a set number of half-moves (or at a half-move cap); a reference
// search's value of the cut position is the last TD target.
#include <iomanip>
#include <memory>
#include <stdexcept>

#include "engine/board/backgame.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "engine/train/reference_search.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

// The learner's network on the extended inputs; the first ref_move_games
// games are moved by the reference strategy at one ply.
struct BackgameLearner {
  NeuralNetwork* nn;
  const NNStrategy& strategy;
  const Strategy& reference;
  bool reference_moves = false;
  // Every position maps to the one network, with the second field false and slot -1; the
  // multi-network learners pass a race flag and a slot index here instead.
  td::NetChoice network_for(const Board&) const { return {nn, false, -1}; }
  int choose(const Boards& candidates, const Board& pre) const {
    // play sets reference_moves before each game, so games below ref_move_games take the
    // reference's one-call choice and later games take the learner's own strategy.
    return (reference_moves ? reference : strategy).best_move_index(candidates, pre);
  }
};

// Counts for the games since the last report; report prints them and then resets them to zero, so
// each progress line covers only its own window.
struct BackgameWindow {
  int64_t games = 0, truncated = 0, normal = 0, capped = 0, half_moves = 0;
};

}  // namespace

TDTrainResult td_train_backgame_truncated(const BackgameTDTrainConfig& c, const StopCheck& stop) {
  reset_console_notation();
  // Both inputs are checked before anything is printed; an empty start set would also make the
  // modulo in play divide by zero.
  if (c.start_boards.empty()) throw std::runtime_error("td_train_backgame_truncated: no start boards");
  if (c.ref_weight_paths.empty()) throw std::runtime_error("td_train_backgame_truncated: no reference weights");
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name}, ".weights",
                stop);
  NeuralNetwork::check_sizes(c.n_hidden, EXTENDED_INPUTS);
  ConsoleLine() << "=== Stage 11 truncated backgame TD (single 244-input NN) ===";
  ConsoleLine() << "  Hidden:  " << c.n_hidden << ", " << EXTENDED_INPUTS << " inputs";
  ConsoleLine() << "  Alpha:   " << c.alpha;
  ConsoleLine() << "  Games:   " << c.n_games;
  ConsoleLine() << "  Seeds:   " << c.start_boards.size() << " start positions";
  ConsoleLine() << "  Target:  reference " << c.ref_plies << "-ply cubeless post-move eval on region exit";
  ConsoleLine() << "  Seed:    " << c.seed;
  if (!c.resume_from.empty()) ConsoleLine() << "  Resume:  " << c.resume_from;
  ConsoleLine().write();

  auto nn = std::make_shared<NeuralNetwork>(c.n_hidden, EXTENDED_INPUTS, c.eps, c.seed);
  td::resume_network(*nn, c.resume_from, "Failed to load weights: ");
  const NNStrategy strategy(nn);

  // The same reference strategy serves two roles: it chooses moves directly in the first
  // ref_move_games games, and reference_search wraps it at ref_plies to value cut positions.
  const auto reference = std::make_shared<BackgameAwarePairStrategy>(c.ref_weight_paths, c.ref_hidden_sizes, false);
  ReferenceSearchSettings search;
  search.plies = c.ref_plies;
  search.parallel_evaluate = c.ref_parallel_evaluate;
  search.thread_limit = c.ref_threads;
  const std::shared_ptr<const MultiPlyStrategy> reference_search = make_reference_search(reference, search);
  BackgameLearner learner{nn.get(), strategy, *reference};

  BackgameWindow window;
  td::BestScore best;
  // The back-game pair score on c.bench is the headline: it goes into the history, decides the
  // .best copy and is printed together with the window's truncation statistics.
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    const double bg = td::bench_pair_score(strategy, c.bench);
    run.add_history(k, bg, t);
    ConsoleLine line = run.begin_line(k, 7);
    std::ostream& out = line.stream() << "  bg=" << std::fixed << std::setprecision(2) << bg;
    // The percentages are of the window's games. For example, 50 games with 40 cut print
    // trunc=80.0% term=20.0%, and len is the mean number of half-moves per game.
    if (window.games > 0) {
      const double g = static_cast<double>(window.games);
      out << std::setprecision(1) << "  trunc=" << 100.0 * window.truncated / g << "% term=" << 100.0 * window.normal / g
          << "%";
      if (window.capped > 0) out << " capped=" << window.capped;
      out << "  len=" << window.half_moves / g;
    }
    run.end_line(line, t, final, false);
    window = {};
    // The ordinary weights are saved at every report, and the .best copy only when best.improves
    // accepts the new score.
    run.save(*nn, ".weights");
    if (best.improves(bg, k)) {
      run.save(*nn, ".weights.best");
      ConsoleLine() << "  ** New best (bg=" << std::fixed << std::setprecision(2) << bg << ")";
    }
    run.write_history();
  };

  auto play = [&](int k) {
    // Start boards are used in turn. With 3 boards, game 7 starts from board 7 % 3 = 1.
    Board board = c.start_boards[static_cast<size_t>(k) % c.start_boards.size()];
    // One random bit decides whether the start position is flipped, so either side can start on
    // roll.
    if (c.randomize_first_mover && (run.rng()() & 1u) != 0) board = flip(board);
    learner.reference_moves = k < c.ref_move_games;
    // These two dice are the first roll handed to play_game.
    const int d1 = roll_die(run.rng());
    const int d2 = roll_die(run.rng());
    // Half-moves in a row that ended outside every back-game category.
    int outside = 0;
    Probs q{};
    // play_game calls this with each post-move board and its half-move count. A board in no
    // category (-1) extends the run, and any category resets it to 0. Returning nullopt keeps
    // playing. Once the run exceeds boundary_extra_plies, or plies reaches max_half_moves, the
    // reference value ends the game. With boundary_extra_plies 2, the third half-move in a row
    // outside the region cuts; with 0, the first one does.
    auto cut = [&](const Board& post, int plies) -> std::optional<Probs> {
      outside = backgame_category(post) == -1 ? outside + 1 : 0;
      if (outside <= c.boundary_extra_plies && plies < c.max_half_moves) return std::nullopt;
      // q is kept outside the lambda so the anchor update can use it after play_game returns.
      q = reference_search->evaluate_probs(post, post);
      return q;
    };
    const td::GameEnd end = run.play_game(learner, board, d1, d2, cut);
    ++window.games;
    window.half_moves += end.plies;
    // An uncut game ended on its own, so it gets no anchor update.
    if (!end.cut) {
      ++window.normal;
      return;
    }
    ++window.truncated;
    // A game cut at the cap counts as both truncated and capped.
    if (end.plies >= c.max_half_moves) ++window.capped;
    // Optional extra step: a forward pass on the cut board's extended inputs fills the gradients,
    // and td_update then pulls the network's output there toward the reference's q.
    if (c.anchor_boundary) {
      const auto inputs = compute_extended_contact_inputs(end.board);
      nn->forward_with_gradients(inputs.data());
      nn->td_update(q, c.alpha);
    }
  };
  return run.run(report, play);
}

}  // namespace tavrin

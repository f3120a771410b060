// The fixed-start trainer: one 244-input network, every game from the same
// position, judged by benchmark pairs with a best-so-far copy.
#include <iomanip>
#include <memory>
#include <stdexcept>

#include "engine/board/escapes.h"
#include "engine/eval/nn_strategy.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

struct ExtendedLearner {
  NeuralNetwork* nn;
  const NNStrategy& strategy;
  td::NetChoice network_for(const Board&) const { return {nn, false, -1}; }
  int choose(const Boards& candidates, const Board& pre) const { return strategy.best_move_index(candidates, pre); }
};

// True when the game is not over and neither side can move with any roll:
// every half-move from there passes, so a game would never end.
bool frozen(const Board& start) {
  if (check_game_over(start) != 0) return false;
  Boards plays;
  for (const Board& side : {start, flip(start)}) {
    for (int d1 = 1; d1 <= 6; ++d1) {
      for (int d2 = d1; d2 <= 6; ++d2) {
        possible_boards(side, d1, d2, plays);
        if (plays.size() != 1 || plays[0] != side) return false;
      }
    }
  }
  return true;
}

}  // namespace

TDTrainResult td_train_ardel(const ArdelTDTrainConfig& c, const StopCheck& stop) {
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name}, ".weights",
                stop);
  NeuralNetwork::check_sizes(c.n_hidden, EXTENDED_INPUTS);
  if (frozen(c.start_board)) {
    throw std::invalid_argument("td_train_ardel: neither side can move from start_board with any roll, so no game "
                                "from it would end");
  }
  reset_console_notation();
  init_escape_tables();
  ConsoleLine() << "=== Duridareriz TD Training (single 244-input NN) ===";
  ConsoleLine() << "  Hidden:  " << c.n_hidden << ", " << EXTENDED_INPUTS << " inputs";
  ConsoleLine() << "  Alpha:   " << c.alpha;
  ConsoleLine() << "  Games:   " << c.n_games;
  ConsoleLine() << "  Seed:    " << c.seed;
  if (!c.resume_from.empty()) ConsoleLine() << "  Resume:  " << c.resume_from;
  ConsoleLine().write();

  auto nn = std::make_shared<NeuralNetwork>(c.n_hidden, EXTENDED_INPUTS, c.eps, c.seed);
  td::resume_network(*nn, c.resume_from, "Failed to load weights: ");
  const NNStrategy strategy(nn);
  ExtendedLearner learner{nn.get(), strategy};

  td::BestScore best;
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    const double bg = td::bench_pair_score(strategy, c.bench);
    run.add_history(k, bg, t);
    ConsoleLine line = run.begin_line(k, 7);
    line << "  bg=" << std::fixed << std::setprecision(2) << bg;
    run.end_line(line, t, final);
    run.clear_window();
    run.save(*nn, ".weights");
    if (best.improves(bg, k)) {
      run.save(*nn, ".weights.best");
      ConsoleLine() << "  ** New best (bg=" << std::fixed << std::setprecision(2) << bg << ")";
    }
    run.write_history();
  };
  return run.run(report, [&](int) {
    // No opening roll: the side on roll of the start position moves first,
    // doubles allowed.
    const int d1 = roll_die(run.rng());
    const int d2 = roll_die(run.rng());
    run.window().count(run.play_game(learner, c.start_board, d1, d2).result);
  });
}

}  // namespace tavrin

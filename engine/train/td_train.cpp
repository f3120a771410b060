// The single-network trainer: one 196-input network through an NNStrategy.
#include <iomanip>
#include <memory>

#include "engine/eval/nn_strategy.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

// Every position is valued by the same network with the Tesauro encoding and no counting slot, and
// moves are picked by the strategy's best_move_index.
struct SingleLearner {
  NeuralNetwork* nn;
  const NNStrategy& strategy;
  td::NetChoice network_for(const Board&) const { return {nn, true, -1}; }
  int choose(const Boards& candidates, const Board& pre) const { return strategy.best_move_index(candidates, pre); }
};

}  // namespace

// The run is built first, so bad settings or an unwritable output fail before the network exists.
TDTrainResult td_train(const TDTrainConfig& c, const StopCheck& stop) {
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name}, ".weights",
                stop);
  NeuralNetwork::check_sizes(c.n_hidden, TESAURO_INPUTS);
  auto nn = std::make_shared<NeuralNetwork>(c.n_hidden, TESAURO_INPUTS, c.eps, c.seed);
  td::resume_network(*nn, c.resume_from, "Failed to load weights: ");
  const NNStrategy strategy(nn);
  SingleLearner learner{nn.get(), strategy};

  // The report runs at k = 0 before any game and again after the last one. Each time it overwrites
  // the weights and history, and clearing the window makes the next outcome shares cover only the
  // games since this report.
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    const double score = benchmark_set_score(strategy, c.scenarios, run.stop());
    run.add_history(k, score, t);
    ConsoleLine line = run.begin_line(k, 6);
    line << "  contact=" << std::fixed << std::setprecision(2) << score;
    run.end_line(line, t, final);
    run.save(*nn, ".weights");
    run.write_history();
    run.clear_window();
  };
  return run.run(report, [&](int) { run.play_standard_game(learner); });
}

}  // namespace tavrin

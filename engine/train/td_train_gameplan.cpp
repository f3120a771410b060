// The game-plan trainer: one network per game plan, chosen by the plan of
// each position; the best-so-far copy is judged by the attacking set.
#include <array>
#include <iomanip>
#include <memory>

#include "engine/eval/gameplan_strategy.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

using Networks = std::array<std::shared_ptr<NeuralNetwork>, GAME_PLAN_COUNT>;

// Picks the network for each position from that position's game plan.
struct GamePlanLearner {
  const Networks& nns;
  const GamePlanStrategy& strategy;
  td::NetChoice network_for(const Board& b) const {
    const int plan = static_cast<int>(classify_game_plan(b));
    // A plan beyond the five takes the attacking network and counts nowhere.
    if (plan < 0 || plan >= GAME_PLAN_COUNT) return {nns[static_cast<int>(GamePlan::ATTACKING)].get(), false, -1};
    // The index is the plan's value, so nns must hold the networks in GamePlan order. Only the
    // pure-race plan gets a true second field.
    return {nns[plan].get(), plan == static_cast<int>(GamePlan::PURERACE), plan};
  }
  int choose(const Boards& candidates, const Board& pre) const { return strategy.best_move_index(candidates, pre); }
};

}  // namespace

TDTrainResult td_train_gameplan(const GamePlanTDTrainConfig& c, const StopCheck& stop) {
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name},
                "_purerace.weights", stop, GAME_PLAN_COUNT);
  // The order purerace, racing, attacking, priming, anchoring must match the GamePlan values,
  // because the labels, seeds, resume paths and network_for all index by plan.
  const std::array<int32_t, GAME_PLAN_COUNT> hidden{c.n_hidden_purerace, c.n_hidden_racing, c.n_hidden_attacking,
                                                    c.n_hidden_priming, c.n_hidden_anchoring};
  // Plan 0 (pure race) takes the 196 Tesauro inputs; every other plan takes the 244 extended
  // inputs.
  auto inputs = [](int p) { return p == 0 ? TESAURO_INPUTS : EXTENDED_INPUTS; };
  // All five sizes are checked before anything is printed.
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) NeuralNetwork::check_sizes(hidden[p], inputs(p));
  reset_console_notation();
  const std::array<const char*, GAME_PLAN_COUNT> labels{"  PureRace:  ", "  Racing:    ", "  Attacking: ",
                                                        "  Priming:   ", "  Anchoring: "};
  ConsoleLine() << "=== Game Plan TD Training (5-NN) ===";
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) {
    ConsoleLine() << labels[p] << hidden[p] << " hidden, " << inputs(p) << " inputs";
  }
  ConsoleLine() << "  Alpha:     " << c.alpha;
  ConsoleLine() << "  Games:     " << c.n_games;
  ConsoleLine() << "  Seed:      " << c.seed;
  ConsoleLine().write();

  // Each plan gets its own seed. With seed 10, the networks are seeded 10, 11, 12, 13 and 17.
  const std::array<uint32_t, GAME_PLAN_COUNT> seed_offset{0, 1, 2, 3, 7};
  const std::array<const std::string*, GAME_PLAN_COUNT> resume{&c.resume_purerace, &c.resume_racing,
                                                               &c.resume_attacking, &c.resume_priming,
                                                               &c.resume_anchoring};
  Networks nns;
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) {
    nns[p] = std::make_shared<NeuralNetwork>(hidden[p], inputs(p), c.eps, c.seed + seed_offset[p]);
  }
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) {
    // Only plans with a resume path are loaded; the rest keep their fresh random weights.
    if (resume[p]->empty()) continue;
    const char* name = game_plan_name(static_cast<GamePlan>(p));
    td::resume_network(*nns[p], *resume[p], std::string("Failed to load ") + name + " weights: ");
    ConsoleLine() << "  Resumed " << name << " from: " << *resume[p];
  }
  // The constructor takes the networks in GamePlan order, the same order network_for indexes.
  const GamePlanStrategy strategy(nns[0], nns[1], nns[2], nns[3], nns[4]);
  GamePlanLearner learner{nns, strategy};

  auto weight_file = [](int p) { return std::string("_") + game_plan_name(static_cast<GamePlan>(p)) + ".weights"; };
  td::BestScore best;
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    // All five benchmark sets are scored on the combined strategy, but only the attacking score
    // (atk) feeds the history and the best-so-far check.
    const double pr = benchmark_set_score(strategy, c.purerace_benchmark, run.stop());
    const double atk = benchmark_set_score(strategy, c.attacking_benchmark, run.stop());
    const double prm = benchmark_set_score(strategy, c.priming_benchmark, run.stop());
    const double anc = benchmark_set_score(strategy, c.anchoring_benchmark, run.stop());
    const double race = benchmark_set_score(strategy, c.race_benchmark, run.stop());
    run.add_history(k, atk, t);
    // The shares come from the update counts of the current window, which clear_window resets once
    // the line is written.
    const std::vector<double> share = td::update_shares(run.updates());
    ConsoleLine line = run.begin_line(k, 7);
    line << std::fixed << std::setprecision(2) << "  pr=" << pr << "  atk=" << atk << "  prm=" << prm
         << "  anc=" << anc << "  race=" << race << std::setprecision(0) << "  upd%: pr=" << share[0]
         << " r=" << share[1] << " a=" << share[2] << " p=" << share[3] << " n=" << share[4];
    run.end_line(line, t, final);
    run.clear_window();
    for (int p = 0; p < GAME_PLAN_COUNT; ++p) run.save(*nns[p], weight_file(p));
    if (best.improves(atk, k)) {
      // When atk improves, all five networks are saved as .best together, so the best files always
      // come from the same report.
      for (int p = 0; p < GAME_PLAN_COUNT; ++p) run.save(*nns[p], weight_file(p) + ".best");
      ConsoleLine() << "  ** New best (atk=" << atk << ")";
    }
    run.write_history();
  };
  // Every game starts from the standard position, and networks are picked per position through
  // learner.
  return run.run(report, [&](int) { run.play_standard_game(learner); });
}

}  // namespace tavrin

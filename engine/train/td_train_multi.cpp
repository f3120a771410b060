// The three-network trainer: contact and crashed networks on the extended
// inputs, a race network on the Tesauro inputs, chosen by position type.
#include <array>
#include <iomanip>
#include <memory>

#include "engine/eval/multi_nn_strategy.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

// Picks the network by position type.
struct MultiLearner {
  // Indexed by the PosType value, so the order must match the enum's CONTACT, CRASHED, RACE values
  // that network_for and the share printout use.
  std::array<NeuralNetwork*, 3> nns;  // by PosType: contact, crashed, race
  const MultiNNStrategy& strategy;
  td::NetChoice network_for(const Board& b) const {
    const PosType type = position_type(b);
    // Only race positions set the second field; the slot index is the type itself.
    return {nns[type], type == RACE, type};
  }
  int choose(const Boards& candidates, const Board& pre) const { return strategy.best_move_index(candidates, pre); }
};

}  // namespace

TDTrainResult td_train_multi(const MultiTDTrainConfig& c, const StopCheck& stop) {
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name},
                "_contact.weights", stop, 3);
  NeuralNetwork::check_sizes(c.n_hidden_contact, EXTENDED_INPUTS);
  NeuralNetwork::check_sizes(c.n_hidden_crashed, EXTENDED_INPUTS);
  NeuralNetwork::check_sizes(c.n_hidden_race, TESAURO_INPUTS);
  ConsoleLine() << "=== Multi-Network TD Training ===";
  ConsoleLine() << "  Contact: " << c.n_hidden_contact << " hidden, " << EXTENDED_INPUTS << " inputs";
  ConsoleLine() << "  Crashed: " << c.n_hidden_crashed << " hidden, " << EXTENDED_INPUTS << " inputs";
  ConsoleLine() << "  Race:    " << c.n_hidden_race << " hidden, " << TESAURO_INPUTS << " inputs";
  ConsoleLine() << "  Alpha:   " << c.alpha;
  ConsoleLine() << "  Games:   " << c.n_games;
  ConsoleLine() << "  Seed:    " << c.seed;
  ConsoleLine().write();

  // The three networks are seeded seed, seed + 3 and seed + 7, so they start with different
  // weights.
  auto contact = std::make_shared<NeuralNetwork>(c.n_hidden_contact, EXTENDED_INPUTS, c.eps, c.seed);
  auto crashed = std::make_shared<NeuralNetwork>(c.n_hidden_crashed, EXTENDED_INPUTS, c.eps, c.seed + 3);
  auto race = std::make_shared<NeuralNetwork>(c.n_hidden_race, TESAURO_INPUTS, c.eps, c.seed + 7);
  const std::array<const char*, 3> names{"contact", "crashed", "race"};
  // Non-owning pointers for the learner and the save loop; the shared_ptrs above keep the networks
  // alive.
  const std::array<NeuralNetwork*, 3> nns{contact.get(), crashed.get(), race.get()};
  const std::array<const std::string*, 3> resume{&c.resume_contact, &c.resume_crashed, &c.resume_race};
  // An empty resume path leaves that network freshly initialised.
  for (int i = 0; i < 3; ++i) {
    if (resume[i]->empty()) continue;
    td::resume_network(*nns[i], *resume[i], std::string("Failed to load ") + names[i] + " weights: ");
    ConsoleLine() << "  Resumed " << names[i] << " from: " << *resume[i];
  }
  // The strategy is built after resuming, so it plays with any loaded weights.
  const MultiNNStrategy strategy(contact, crashed, race);
  MultiLearner learner{nns, strategy};

  // The contact benchmark is the only score and the headline. This trainer keeps no best-so-far
  // copy, so only the three ordinary weight files are saved.
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    const double score = benchmark_set_score(strategy, c.contact_benchmark, run.stop());
    run.add_history(k, score, t);
    // Shares are read before clear_window at the end of the report, so they cover this window's
    // updates only.
    const std::vector<double> share = td::update_shares(run.updates());
    ConsoleLine line = run.begin_line(k, 6);
    line << "  contact=" << std::fixed << std::setprecision(2) << score << std::setprecision(0)
         << "  upd%: c=" << share[CONTACT] << " x=" << share[CRASHED] << " r=" << share[RACE];
    run.end_line(line, t, final);
    for (int i = 0; i < 3; ++i) run.save(*nns[i], std::string("_") + names[i] + ".weights");
    run.write_history();
    run.clear_window();
  };
  return run.run(report, [&](int) { run.play_standard_game(learner); });
}

}  // namespace tavrin

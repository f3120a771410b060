// The plan-pair trainer: network 0 for pure races and one network per pair
// of contact plans (mover, opponent); slots may share the network of an
// earlier slot through the canonical map.
#include <iomanip>
#include <memory>
#include <stdexcept>

#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/train/td_loop.h"

namespace tavrin {

namespace {

// Slot 0 is the pure-race network; slots 1 and up are the contact plan pairs.
constexpr int kSlots = GAME_PLAN_PAIR_COUNT;
using Map = std::array<int32_t, kSlots>;

// Entry 0 is 0 and every contact slot i names a contact slot 1..i.
void check_canonical_map(const Map& map) {
  // Slot 0 must own its network, since it alone takes the Tesauro inputs.
  if (map[0] != 0) throw std::invalid_argument("canonical_map entry 0 must be 0, got " + std::to_string(map[0]));
  for (int i = 1; i < kSlots; ++i) {
    // A contact slot may only point at itself or an earlier contact slot. Because networks are
    // built in index order, the target always exists by then: map[5] = 2 makes slot 5 reuse slot
    // 2's network, while map[5] = 7 is refused.
    if (map[i] < 1 || map[i] > i) {
      throw std::invalid_argument("canonical_map entry " + std::to_string(i) + " must be between 1 and " +
                                  std::to_string(i) + ", got " + std::to_string(map[i]));
    }
  }
}

// True when every slot owns its own network; only then is the sharing list left out of the header.
bool is_identity(const Map& map) {
  for (int i = 0; i < kSlots; ++i)
    if (map[i] != i) return false;
  return true;
}

struct PairLearner {
  const GamePlanPairStrategy::Networks& nns;
  const Map& map;
  const GamePlanPairStrategy& strategy;
  td::NetChoice network_for(const Board& b) const {
    // The slot comes from the mover's plan and the opponent's plan (taken from the flipped board),
    // then passes through the map, so every slot sharing a network trains that same network.
    const int s = map[GamePlanPairStrategy::pair_network_index(classify_game_plan(b), classify_game_plan(flip(b)))];
    return {nns[s].get(), s == 0, s};
  }
  int choose(const Boards& candidates, const Board& pre) const { return strategy.best_move_index(candidates, pre); }
};

}  // namespace

TDTrainResult td_train_gameplan_pair(const GamePlanPairTDTrainConfig& c, const StopCheck& stop) {
  check_canonical_map(c.canonical_map);
  const auto& names = game_plan_pair_names();
  const auto weight_file = [&](int i) { return std::string("_") + names[i] + ".weights"; };
  td::TdRun run({c.n_games, c.alpha, c.eps, c.seed, c.benchmark_interval, c.models_dir, c.model_name},
                weight_file(0), stop, kSlots);
  auto canonical = [&](int i) { return c.canonical_map[i] == i; };
  auto inputs = [](int i) { return i == 0 ? TESAURO_INPUTS : EXTENDED_INPUTS; };
  // Only the slots with a network of their own build one.
  for (int i = 0; i < kSlots; ++i) {
    // Only owning slots are size-checked; hidden sizes given for shared slots are never used.
    if (canonical(i)) NeuralNetwork::check_sizes(c.hidden_sizes[i], inputs(i));
  }
  reset_console_notation();
  ConsoleLine() << "=== Game Plan Pair TD Training (17-NN) ===";
  // The left adjustment stays on the stream: the progress lines show the
  // game number left-justified.
  for (int i = 0; i < kSlots; ++i) {
    ConsoleLine() << "  " << std::left << std::setw(12) << names[i] << ": " << c.hidden_sizes[i] << " hidden, "
                  << inputs(i) << " inputs";
  }
  ConsoleLine() << "  Alpha:     " << c.alpha;
  ConsoleLine() << "  Games:     " << c.n_games;
  ConsoleLine() << "  Seed:      " << c.seed;
  ConsoleLine().write();
  if (!is_identity(c.canonical_map)) {
    ConsoleLine() << "  NN sharing:";
    for (int i = 0; i < kSlots; ++i) {
      if (c.canonical_map[i] != i) ConsoleLine() << "    " << names[i] << " -> " << names[c.canonical_map[i]];
    }
    ConsoleLine().write();
  }

  GamePlanPairStrategy::Networks nns;
  for (int i = 0; i < kSlots; ++i) {
    // An owning slot i gets seed + i. A shared slot copies the pointer of its earlier target, so
    // both slots refer to one object.
    nns[i] = canonical(i) ? std::make_shared<NeuralNetwork>(c.hidden_sizes[i], inputs(i), c.eps,
                                                            c.seed + static_cast<uint32_t>(i))
                          : nns[c.canonical_map[i]];
  }
  for (int i = 0; i < kSlots; ++i) {
    // Only owning slots are resumed; a resume path given for a shared slot is ignored.
    if (!canonical(i) || c.resume_paths[i].empty()) continue;
    td::resume_network(*nns[i], c.resume_paths[i], std::string("Failed to load ") + names[i] + " weights: ");
    ConsoleLine() << "  Resumed " << names[i] << " from: " << c.resume_paths[i];
  }
  const GamePlanPairStrategy strategy(nns);
  PairLearner learner{nns, c.canonical_map, strategy};

  // Race, attacking, priming and anchoring groups of the sixteen pairs.
  const std::array<const char*, 4> groups{"race", "att", "prim", "anch"};
  td::BestScore best;
  auto report = [&](int k, bool final) {
    const double t = run.elapsed();
    std::array<double, kSlots> score;
    // -1 marks a shared slot that is not scored. mean_of_scored skips these negative entries, so
    // shared slots are neither benchmarked nor counted twice.
    score.fill(-1.0);
    for (int i = 0; i < kSlots; ++i) {
      if (canonical(i)) score[i] = benchmark_set_score(strategy, c.benchmarks[i], run.stop(), 1);
    }
    auto mean_of_scored = [&](int from, int to, double none) {
      double sum = 0.0;
      int n = 0;
      for (int i = from; i < to; ++i) {
        if (score[i] >= 0) {
          sum += score[i];
          ++n;
        }
      }
      return n > 0 ? sum / n : none;
    };
    // The headline is the mean over scored contact slots 1..16, or 0 when none is scored.
    const double contact_avg = mean_of_scored(1, kSlots, 0.0);
    run.add_history(k, contact_avg, t);

    const std::vector<double> share = td::update_shares(run.updates());
    ConsoleLine line = run.begin_line(k, 7);
    std::ostream& out = line.stream() << std::fixed << std::setprecision(2);
    if (score[0] >= 0) out << "  pr=" << score[0];
    for (int g = 0; g < 4; ++g) {
      // Group g covers slots 1+4g to 4+4g: race 1..4, att 5..8, prim 9..12, anch 13..16. A group
      // with no scored slot returns -1 and is left off the line.
      const double mean = mean_of_scored(1 + 4 * g, 5 + 4 * g, -1.0);
      if (mean >= 0) out << "  " << groups[g] << "=" << mean;
    }
    out << std::setprecision(0) << "  upd%:";
    for (int i = 0; i < kSlots; ++i) {
      // Only slots with at least half a percent of the window's updates are printed, which keeps
      // the line short.
      if (share[i] >= 0.5) out << " " << std::string(names[i], 2) << "=" << share[i];
    }
    run.end_line(line, t, final);
    run.clear_window();
    for (int i = 0; i < kSlots; ++i) {
      // Only owning slots have a file of their own; a shared slot's network is saved under its
      // target's name.
      if (canonical(i)) run.save(*nns[i], weight_file(i));
    }
    if (best.improves(contact_avg, k)) {
      for (int i = 0; i < kSlots; ++i) {
        // On a new best, every owning network is saved as .best together, so the best set always
        // comes from a single report.
        if (canonical(i)) run.save(*nns[i], weight_file(i) + ".best");
      }
      ConsoleLine() << "  ** New best (contact_avg=" << contact_avg << ")";
    }
    run.write_history();
  };
  return run.run(report, [&](int) { run.play_standard_game(learner); });
}

}  // namespace tavrin

// Seeded network strategies of the default sizes shared by the benchmarks:
// 80 hidden units for the pure race, 120 for every contact network.
#pragma once

#include <memory>

#include "engine/board/encoding.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/neural_network.h"

namespace tavrin::bench {

inline std::shared_ptr<NeuralNetwork> seeded_network(bool race, unsigned seed) {
  constexpr int kRaceHidden = 80;
  constexpr int kContactHidden = 120;
  return std::make_shared<NeuralNetwork>(race ? kRaceHidden : kContactHidden, race ? TESAURO_INPUTS : EXTENDED_INPUTS,
                                         0.1f, seed);
}

// The five game-plan networks, seeds 1 to 5 in plan order; shared, for the
// searches that wrap them.
inline const std::shared_ptr<GamePlanStrategy>& shared_five_networks() {
  static const std::shared_ptr<GamePlanStrategy> s =
      std::make_shared<GamePlanStrategy>(seeded_network(true, 1), seeded_network(false, 2), seeded_network(false, 3),
                                         seeded_network(false, 4), seeded_network(false, 5));
  return s;
}

inline const GamePlanStrategy& five_networks() { return *shared_five_networks(); }

}  // namespace tavrin::bench

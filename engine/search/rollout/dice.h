// Stratified dice of a rollout. For the first 128 moves of a trial the roll
// comes from the trial's index through six layers of fixed permutations, so
// that any 36 aligned trials open with each of the 36 rolls once, any 1296
// aligned trials cover every pair of first and second rolls once, and so on
// to six moves deep; later moves come from a per-trial Mersenne Twister.
// Every pair is a function of (seed, trial, move) alone.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrin {

using DicePair = std::pair<int, int>;
using RolloutDice = std::vector<std::vector<DicePair>>;

// 6 levels x 128 moves of permutations of 0..35, built from one mt19937.
struct StratifiedPermutations {
  static constexpr int kLevels = 6;
  static constexpr int kMoves = 128;

  std::array<uint8_t, kLevels * kMoves * 36> perm{};
  uint32_t seed = 0;
  bool built = false;

  // Builds the permutations for seed unless they are built for it already.
  void init(unsigned seed);
  uint8_t at(int level, int move, int i) const { return perm[(level * kMoves + move) * 36 + i]; }
};

// Resizes dice to n_trials vectors of n_moves pairs and fills them.
// n_moves below 0 counts as 0.
void generate_stratified_dice(int n_trials, int n_moves, unsigned seed, RolloutDice& dice);

}  // namespace tavrin

/*
 * Builds stratified dice for rollout trials: a seeded table of permutations of the 36 outcomes,
 * per level and move, turns each trial index digit by base-36 digit into the dice of its first
 * kMoves moves, spreading trials evenly over outcomes; later moves come from a per-trial
 * generator.
 */
#include "engine/search/rollout/dice.h"

#include <random>

namespace tavrin {

void StratifiedPermutations::init(unsigned s) {
  // The table depends only on the seed, so rebuilding for the same seed is skipped.
  if (built && seed == s) return;
  std::mt19937 gen(s);
  for (int level = 0; level < kLevels; ++level) {
    for (int move = 0; move < kMoves; ++move) {
      uint8_t* p = &perm[(level * kMoves + move) * 36];
      for (int i = 0; i < 36; ++i) p[i] = static_cast<uint8_t>(i);
      // Fisher–Yates shuffle of the 36 outcomes.
      for (int j = 0; j < 35; ++j) {
        const uint32_t r = gen();
        std::swap(p[j], p[j + static_cast<int>(r % static_cast<uint32_t>(36 - j))]);
      }
    }
  }
  seed = s;
  built = true;
}

void generate_stratified_dice(int n_trials, int n_moves, unsigned seed, RolloutDice& dice) {
  if (n_trials < 0) n_trials = 0;
  if (n_moves < 0) n_moves = 0;
  dice.resize(static_cast<std::size_t>(n_trials));
  StratifiedPermutations p;
  p.init(seed);
  for (int t = 0; t < n_trials; ++t) {
    std::vector<DicePair>& moves = dice[static_cast<std::size_t>(t)];
    moves.resize(static_cast<std::size_t>(n_moves));
    const uint32_t d = static_cast<uint32_t>(t);
    for (int k = 0; k < n_moves && k < StratifiedPermutations::kMoves; ++k) {
      // For 36 consecutive trials starting at a multiple of 36, move 0 covers each outcome exactly
      // once; move k also mixes in digits 1..k of the index.
      int c = p.at(0, k, static_cast<int>(d % 36));
      uint32_t div = 36;
      for (int level = 1; level <= k && level < StratifiedPermutations::kLevels; ++level) {
        // For example, trial 37 has first digit 1, then shifts by 37/36 = 1 at level 1.
        c = p.at(level, k, static_cast<int>((static_cast<uint32_t>(c) + d / div) % 36));
        div *= 36;
      }
      // Maps c in 0..35 to an ordered pair; for example, c = 13 gives (3, 2).
      moves[static_cast<std::size_t>(k)] = {c / 6 + 1, c % 6 + 1};
    }
    if (n_moves > StratifiedPermutations::kMoves) {
      std::mt19937 g(d * 1000003u + seed + 7u);
      auto die = [&g] {
        for (;;) {
          // Rejects 6 and 7 from the low three bits so each face 1..6 is equally likely.
          const uint32_t v = g() & 7u;
          if (v <= 5) return static_cast<int>(v) + 1;
        }
      };
      for (int k = StratifiedPermutations::kMoves; k < n_moves; ++k) {
        const int a = die();
        const int b = die();
        moves[static_cast<std::size_t>(k)] = {a, b};
      }
    }
  }
}

}  // namespace tavrin

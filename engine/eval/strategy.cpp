/*
 * Gives every Strategy default behaviour built on the subclass's single-board `evaluate` and
 * `evaluate_probs`. This covers the mapping of a score to outcome probabilities, argmax move
 * choice, and batch helpers that optionally record each candidate's equity and probs. Finished
 * candidates skip the strategy and take fixed probs from `terminal_probs`. The cubeful choosers
 * evaluate probs, zero the outcomes the board rules out, convert them with `cl2cf`, then let
 * `choose_cubeful` pick by cubeless equity among the near-best cubeful values.
 */
#include "engine/eval/strategy.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/cube/match.h"
#include "engine/eval/small_buffer.h"

namespace tavrin {

namespace {

// Starting value of every argmax, far below any equity here; with no candidates the choosers
// return 0.
constexpr double kWorst = -1e30;
constexpr float kCubefulTolerance = 1e-6f;
// Up to 64 candidates fit in `SmallBuffer`'s in-object storage without a heap allocation.
constexpr size_t kStackCandidates = 64;

// Probs of one candidate: the fixed outcome of a finished game, otherwise the
// strategy's two-board evaluation.
Probs candidate_probs(const Strategy& s, const Board& post, const Board& pre) {
  const int r = check_game_over(post);
  return r != 0 ? terminal_probs(r) : s.evaluate_probs(post, pre);
}

// Cubeless equity as the cubeful choosers compare it, in single precision.
float cubeless_equity_f(const Probs& p) { return std::fma(2.0f, p[0], -1.0f) + p[1] + p[2] - (p[3] + p[4]); }

// Among the candidates whose cubeful value is within the tolerance of the
// best, the first with the highest cubeless equity.
int choose_cubeful(const Probs* probs, const float* cubeful, size_t n) {
  // Guard needed because `max_element` on an empty range returns the end, which must not be
  // dereferenced.
  if (n == 0) return 0;
  const float m = *std::max_element(cubeful, cubeful + n);
  int best = 0;
  float best_eq = static_cast<float>(kWorst);
  for (size_t i = 0; i < n; ++i) {
    // Example: with cubeful values {0.5, 0.4999995, 0.3}, m = 0.5, so the first two compete on
    // cubeless equity and the third is skipped.
    if (m - kCubefulTolerance > cubeful[i]) continue;
    const float e = cubeless_equity_f(probs[i]);
    if (e > best_eq) {
      best_eq = e;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

uint64_t Strategy::next_eval_id() {
  // A shared atomic counter starting at 1, so concurrent callers get distinct ids.
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1);
}

int Strategy::root_pin_for(const Board&) const { return -1; }

Probs Strategy::evaluate_probs(const Board& post, bool race) const {
  const double e = evaluate(post, race);
  // Maps e from [−1, 1] to (e+1)/2 and clamps it: e = 0.3 gives 0.65, and e = 2 gives 1.5, clamped
  // to 1. Only the win entry is set.
  const double v = std::clamp(std::fma(0.5, e, 0.5), 0.0, 1.0);
  return {static_cast<float>(v), 0.0f, 0.0f, 0.0f, 0.0f};
}

// The race flag is taken from the pre-move board.
Probs Strategy::evaluate_probs(const Board& post, const Board& pre) const { return evaluate_probs(post, is_race(pre)); }

int Strategy::best_move_index(const Boards& candidates, bool race) const {
  int best = 0;
  double best_eq = kWorst;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const double e = evaluate(candidates[i], race);
    // Strictly greater, so the first of equal scores keeps the lead.
    if (e > best_eq) {
      best_eq = e;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int Strategy::best_move_index(const Boards& candidates, const Board& pre) const {
  return best_move_index(candidates, is_race(pre));
}

int Strategy::best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                                      float x) const {
  const size_t n = candidates.size();
  SmallBuffer<Probs, kStackCandidates> probs(n);
  SmallBuffer<float, kStackCandidates> cubeful(n);
  // Gives every entry a defined value whichever storage `SmallBuffer` chose, before the batch call
  // fills it.
  std::fill_n(probs.data(), n, Probs{});
  // Passing null for the equities requests only probs. The call is virtual, so a subclass's batch
  // version is used.
  batch_evaluate_candidates_equity_probs(candidates, pre, nullptr, probs.data());
  for (size_t i = 0; i < n; ++i) {
    clear_impossible_outcomes(probs[i], candidates[i]);
    cubeful[i] = cl2cf(probs[i], cube, x);
  }
  return choose_cubeful(probs.data(), cubeful.data(), n);
}

void Strategy::best_move_index_cubeful_multi(const Boards& candidates, const Board& pre, const CubeInfo* cubes,
                                             int n, float x, int* out) const {
  const size_t count = candidates.size();
  SmallBuffer<Probs, kStackCandidates> probs(count);
  SmallBuffer<float, kStackCandidates> cubeful(count);
  // Probs are computed once and reused for each of the n cube states, and only the `cl2cf`
  // conversion repeats.
  for (size_t i = 0; i < count; ++i) {
    probs[i] = candidate_probs(*this, candidates[i], pre);
    clear_impossible_outcomes(probs[i], candidates[i]);
  }
  for (int k = 0; k < n; ++k) {
    for (size_t i = 0; i < count; ++i) cubeful[i] = cl2cf(probs[i], cubes[k], x);
    out[k] = choose_cubeful(probs.data(), cubeful.data(), count);
  }
}

int Strategy::evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const {
  // The qualified call always runs the base loop, never an override of the batch method.
  return Strategy::batch_evaluate_candidates_equity_probs(candidates, pre, equities, nullptr);
}

int Strategy::batch_evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const {
  return evaluate_candidates_equity(candidates, pre, equities);
}

int Strategy::batch_evaluate_candidates_equity_probs(const Boards& candidates, const Board& pre, double* equities,
                                                     Probs* probs) const {
  int best = 0;
  double best_eq = kWorst;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Probs p = candidate_probs(*this, candidates[i], pre);
    const double e = cubeless_equity_of(p);
    if (equities) equities[i] = e;
    if (probs) probs[i] = p;
    if (e > best_eq) {
      best_eq = e;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int Strategy::batch_evaluate_candidates_best_prob(const Boards& candidates, const Board& pre, double* equities,
                                                  Probs* best) const {
  int best_i = 0;
  double best_eq = kWorst;
  Probs best_p{};
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Probs p = candidate_probs(*this, candidates[i], pre);
    const double e = cubeless_equity_of(p);
    if (equities) equities[i] = e;
    if (e > best_eq) {
      best_eq = e;
      best_i = static_cast<int>(i);
      // `best_p` changes together with `best_i`, so the returned probs belong to the returned
      // index.
      best_p = p;
    }
  }
  if (best) *best = best_p;
  return best_i;
}

// Game results map to probs. Positive results are mover wins (1 single, 2 also gammon, 3 also
// backgammon), and −2/−3 set the loss entries. −1 and any other value give all zeros, whose
// cubeless equity is −1.
Probs terminal_probs(int game_over) {
  switch (game_over) {
    case 1: return {1, 0, 0, 0, 0};
    case 2: return {1, 1, 0, 0, 0};
    case 3: return {1, 1, 1, 0, 0};
    case -2: return {0, 0, 0, 1, 0};
    case -3: return {0, 0, 0, 1, 1};
    default: return {0, 0, 0, 0, 0};
  }
}

double cubeless_equity_of(const Probs& p) {
  // Example: {0.6, 0.2, 0.05, 0.1, 0.01} gives 1.2 − 1 + 0.2 + 0.05 − 0.1 − 0.01 = 0.34.
  return 2.0 * p[0] - 1.0 + p[1] + p[2] - p[3] - p[4];
}

void clear_impossible_outcomes(Probs& p, const Board& post) {
  // Once a side has borne off a checker, its two loss entries are zeroed.
  if (player_borne_off(post) > 0) p[3] = p[4] = 0.0f;
  if (opponent_borne_off(post) > 0) p[1] = p[2] = 0.0f;
  // The backgammon entries are checked only in a race, and only while still nonzero.
  if ((p[4] != 0.0f || p[2] != 0.0f) && is_race(post)) {
    if (p[4] != 0.0f && post[kPlayerBar] == 0) {
      int mover_home_of_opponent = 0;
      for (int i = 19; i <= 24; ++i) mover_home_of_opponent += std::max(post[i], 0);
      // The mover's backgammon-loss entry is zeroed when the mover has no checker on the bar and
      // none on points 19-24.
      if (mover_home_of_opponent == 0) p[4] = 0.0f;
    }
    if (p[2] != 0.0f && post[kOppBar] == 0) {
      int opponent_in_mover_home = 0;
      // The sum is zero only when no opponent checker (a negative count) is on points 1-6.
      for (int i = 1; i <= 6; ++i) opponent_in_mover_home += std::min(post[i], 0);
      if (opponent_in_mover_home == 0) p[2] = 0.0f;
    }
  }
}

}  // namespace tavrin

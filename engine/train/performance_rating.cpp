/*
 * Rates a strategy's move choices against recorded rollout equities. score_benchmark_pr checks the
 * filter and every decision, then cuts the decisions into contiguous slices for for_each_slice.
 * Each slice runs rate_decision with one Scratch and writes an Outcome per decision at the slice's
 * offset. rate_decision lists the legal moves, lets filtered_choice or the strategy's
 * best_move_index pick one, and prices it against the recorded candidates. The Outcomes are then
 * folded into per-plan sums on the calling thread.
 */
#include "engine/train/performance_rating.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/board/moves.h"
#include "engine/train/scoring_common.h"

namespace tavrin {

namespace {

// Sets the slice count through scoring_slice_count: below 128 decisions there is one slice, run on
// the calling thread alone.
constexpr int kSliceSize = 64;

// What one decision adds to the sums; plan -1 for a skipped decision.
struct Outcome {
  double loss = 0.0;
  int8_t plan = -1;
  // Set when the chosen move matched no candidate; loss is then the best minus the worst equity.
  bool outside = false;
};

// Reused lists of one slice: the legal moves and the (filter score, move) pairs.
struct Scratch {
  Boards moves;
  std::vector<std::pair<double, int>> ranked;
  Scratch() {
    moves.reserve(32);
    ranked.reserve(32);
  }
};

double equity_of(const Probs& p) {
  // By index, 2*p[0] - 1 + p[1] + p[2] - p[3] - p[4]; e.g. {0.6, 0.2, 0.01, 0.1, 0.005} gives 1.2
  // - 1 + 0.21 - 0.105 = 0.305.
  return 2.0 * p[0] - 1.0 + p[1] + p[2] - (static_cast<double>(p[3]) + p[4]);
}

// The move the strategy picks among those the filter strategy keeps.
int filtered_choice(const Strategy& strategy, const Strategy& filter_strategy, const MoveFilter& filter,
                    const Board& board, Scratch& s) {
  // Computed once per position and passed to every filter evaluation.
  const bool race = is_race(board);
  s.ranked.clear();
  for (int i = 0; i < static_cast<int>(s.moves.size()); ++i) {
    // A NaN score (a diverged network) ranks last: the sort needs an order.
    const double score = filter_strategy.evaluate(s.moves[i], race);
    s.ranked.emplace_back(std::isnan(score) ? -std::numeric_limits<double>::infinity() : score, i);
  }
  // Sorted by descending filter score; std::sort is not stable, so moves with equal scores may
  // come in either order.
  std::sort(s.ranked.begin(), s.ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const double top = s.ranked.front().first;
  const double threshold = filter.threshold;
  // Starts at the filter's favourite, which stays chosen if no kept move's equity beats -1e9, for
  // instance when every equity is NaN.
  int chosen = s.ranked.front().second;
  double best = -1e9;
  for (int k = 0; k < static_cast<int>(s.ranked.size()); ++k) {
    // Example: scores {0.50, 0.47, 0.30} with max_moves 5 and threshold 0.08 keep the first two
    // (gaps 0 and 0.03) and stop at the gap of 0.20. The top entry always passes, given
    // check_input's bounds.
    if (k >= filter.max_moves || top - s.ranked[k].first > threshold) break;
    const int i = s.ranked[k].second;
    const double e = equity_of(strategy.evaluate_probs(s.moves[i], board));
    // The comparison is strict, so among equal equities the higher-ranked move stays chosen.
    if (e > best) {
      best = e;
      chosen = i;
    }
  }
  return chosen;
}

Outcome rate_decision(const Strategy& strategy, const Strategy* filter_strategy, const MoveFilter& filter,
                      const PRDecision& d, Scratch& s) {
  Outcome out;
  const size_t n_cand = d.candidates.size();
  // With fewer than two candidates, plan stays -1 and no move is chosen, so the decision is
  // counted as skipped.
  if (n_cand < 2) return out;
  out.plan = static_cast<int8_t>(classify_game_plan(d.board));
  // Fills s.moves, which both pickers below index into.
  possible_boards(d.board, d.die1, d.die2, s.moves);
  const int pick = filter_strategy ? filtered_choice(strategy, *filter_strategy, filter, d.board, s)
                                   : strategy.best_move_index(s.moves, d.board);
  const Board& chosen = s.moves[static_cast<size_t>(pick)];

  double best = -1e9, worst = 1e9;
  // Only the first n_cand equities are read; pr_decision_problem has ensured there are at least
  // that many.
  for (size_t j = 0; j < n_cand; ++j) {
    best = std::max(best, d.rollout_equities[j]);
    worst = std::min(worst, d.rollout_equities[j]);
  }
  // Candidates are in the mover's view, so the chosen board is compared unflipped; the first equal
  // candidate gives the equity.
  const auto found = std::find(d.candidates.begin(), d.candidates.end(), chosen);
  if (found != d.candidates.end()) {
    // Example: with equities {0.12, 0.05, -0.20}, a match at index 1 costs 0.07.
    out.loss = best - d.rollout_equities[static_cast<size_t>(found - d.candidates.begin())];
  } else {
    // A move outside the list is charged the full spread (0.32 in that example) and flagged.
    out.loss = best - worst;
    out.outside = true;
  }
  return out;
}

// The decisions first[0..n-1] in order with one scratch, into out[0..n-1].
void score_pr_slice(const Strategy& strategy, const Strategy* filter_strategy, const MoveFilter& filter,
                    const PRDecision* first, int n, Outcome* out, StopSignal& signal) {
  // One Scratch per slice, so the move and ranking lists are allocated once and reused for every
  // decision in it.
  Scratch scratch;
  for (int i = 0; i < n && !signal.should_stop(); ++i) {
    out[i] = rate_decision(strategy, filter_strategy, filter, first[i], scratch);
  }
}

void check_input(const Strategy* filter_strategy, const std::vector<PRDecision>& decisions,
                 const MoveFilter& filter) {
  // !(threshold >= 0) also refuses NaN. Without a filter strategy the filter is neither used nor
  // checked.
  if (filter_strategy && (filter.max_moves < 1 || !(filter.threshold >= 0.0f))) {
    throw std::invalid_argument("the move filter must keep at least one move: max_moves >= 1 and threshold >= 0, got " +
                                std::to_string(filter.max_moves) + " and " + std::to_string(filter.threshold));
  }
  detail::check_each(decisions, "decision", pr_decision_problem);
}

}  // namespace

std::string pr_decision_problem(const PRDecision& d) {
  // The dice are reported before any shortfall of equities.
  std::string problem = detail::dice_problem(d.die1, d.die2);
  if (problem.empty()) {
    problem = detail::values_problem("rollout_equities", d.rollout_equities.size(), d.candidates.size(), "candidates");
  }
  return problem;
}

PRResult score_benchmark_pr(const Strategy& strategy, const Strategy* filter_strategy,
                            const std::vector<PRDecision>& decisions, const MoveFilter& filter, int n_threads,
                            const StopCheck& stop) {
  const int n = static_cast<int>(decisions.size());
  // An empty set returns zero sums before any check, even of the filter.
  if (n == 0) return {};
  check_input(filter_strategy, decisions, filter);
  const int t = detail::scoring_slice_count(n, kSliceSize, n_threads);
  // One Outcome per decision, written by its slice at the decision's own offset, so no two slices
  // share an element.
  std::vector<Outcome> outcomes(decisions.size());
  StopSignal signal(stop);
  detail::for_each_slice(n, t, signal, [&](int, int begin, int count) {
    score_pr_slice(strategy, filter_strategy, filter, decisions.data() + begin, count, outcomes.data() + begin,
                   signal);
  });
  signal.rethrow_if_stopped();
  // Summed in decision order, so the sums do not depend on the thread count.
  PRResult total;
  for (const Outcome& o : outcomes) {
    if (o.plan < 0) {
      ++total.n_skipped;
      continue;
    }
    // Outside decisions are also summed here, with their best-minus-worst loss.
    total.error_sum[o.plan] += o.loss;
    ++total.n_decisions[o.plan];
    // A zero loss, from picking a best candidate, is not counted as an error.
    if (o.loss > 0.0) ++total.n_with_error[o.plan];
    if (o.outside) ++total.n_outside;
  }
  return total;
}

}  // namespace tavrin

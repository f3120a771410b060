// N-ply position evaluation of MultiPlyStrategy: the own recursion with the
// position caches and reply pre-filter, and the cubeless tree through the
// cubeful recursion.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/small_buffer.h"
#include "engine/search/cubeful.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/scratch.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

using search_detail::ScratchLease;

// Distinct rolls; average_rolls divides their weighted sum by 36, so each weight counts the dice
// outcomes of its roll.
constexpr int kRolls = 21;
constexpr size_t kStackReplies = 64;

// Turns probabilities to the other side's view: the win chance becomes its complement and the
// pairs at indices 1-2 and 3-4 swap, e.g. {0.6, 0.2, 0.05, 0.1, 0.01} becomes {0.4, 0.1, 0.01,
// 0.2, 0.05}.
Probs invert(const Probs& q) { return {1.0f - q[0], q[3], q[4], q[1], q[2]}; }

// Scratch of one roll body: its reply list stays its own while it evaluates
// the replies (nested searches lease the next level).
struct ReplyScratch {
  Boards replies;
  Boards kept;
  // Negated pre-filter scores with reply indices, so ascending order puts the best reply first and
  // ties go to the lower index.
  std::vector<std::pair<double, int>> ranked;
  std::vector<double> equities;
  ReplyScratch() {
    replies.reserve(32);
    kept.reserve(32);
  }
};

// The 21 weighted roll results averaged: products in single precision, the
// sum in double, in roll order.
Probs average_rolls(const Probs* per_roll) {
  double s[5] = {0, 0, 0, 0, 0};
  for (int k = 0; k < kRolls; ++k) {
    const float w = static_cast<float>(ALL_ROLLS[k].weight);
    for (int j = 0; j < 5; ++j) s[j] += static_cast<double>(w * per_roll[k][j]);
  }
  Probs r;
  for (int j = 0; j < 5; ++j) r[j] = static_cast<float>(s[j] * (1.0 / 36.0));
  return r;
}

}  // namespace

// What the 21 roll bodies of one node of the own recursion share.
struct MultiPlyStrategy::RollContext {
  Board flipped;  // the node seen by the opponent, who is on roll
  int threshold;
  int keep;
  int plies;
};

// Order matters: bearoff positions come from the database even at depth 1, and finished games are
// checked only above depth 1, since depth 1 leaves them to the base evaluation.
bool MultiPlyStrategy::shallow_probs(const Board& board, const Board& pre, int plies, Probs& p) const {
  if (bearoff_db_ != nullptr && bearoff_db_->is_bearoff(board)) {
    p = bearoff_db_->lookup_probs(board, true);
    clear_impossible_outcomes(p, board);
    return true;
  }
  if (plies <= 1) {
    p = base_->evaluate_probs(board, pre);
    clear_impossible_outcomes(p, board);
    return true;
  }
  if (const int r = check_game_over(board); r != 0) {
    p = terminal_probs(r);
    return true;
  }
  return false;
}

Probs MultiPlyStrategy::search_probs(const Board& board, const Board& pre, int plies, bool parallel, int threads,
                                     bool deep) const {
  return own_recursion() ? evaluate_probs_nply_impl(board, pre, plies, parallel)
                         : cubeless_tree_probs(board, pre, plies, threads, deep);
}

double MultiPlyStrategy::evaluate(const Board& board, bool race) const {
  if (n_plies_ == 1) return base_->evaluate(board, race);
  return nply_equity(evaluate_probs_nply(board, board, n_plies_));
}

Probs MultiPlyStrategy::evaluate_probs(const Board& board, bool race) const {
  if (n_plies_ == 1) return base_->evaluate_probs(board, race);
  return evaluate_probs_nply(board, board, n_plies_);
}

Probs MultiPlyStrategy::evaluate_probs(const Board& board, const Board& pre) const {
  if (n_plies_ == 1) return base_->evaluate_probs(board, pre);
  return evaluate_probs_nply(board, pre, n_plies_);
}

Probs MultiPlyStrategy::evaluate_probs_nply(const Board& board, const Board& pre, int plies) const {
  // Example: with n_plies 3 the depth-3 call spreads its rolls over the pool, with n_plies 2
  // nothing runs in parallel, and the recursion beneath always passes false.
  const bool parallel = parallel_evaluate_ && plies > 2 && plies == n_plies_;
  return search_probs(board, pre, plies, parallel, parallel ? parallel_thread_count(plies) : 1, false);
}

Probs MultiPlyStrategy::evaluate_probs_nply_impl(const Board& board, const Board& pre, int plies,
                                                 bool parallel) const {
  if (Probs p; shallow_probs(board, pre, plies, p)) return p;

  // Entries also record the depth: keys of one board at two depths may differ
  // in their lowest bit only, which the stored form of a key drops.
  const uint64_t key = cache_enabled_ ? cache_key_for(board, plies) : 0;
  // A disabled cache still counts each search as a miss, so the counters report the work done.
  if (cache_enabled_) {
    if (const Probs* hit = get_cache().probe(key, plies, board)) return *hit;
  } else {
    PosCache::global_misses.fetch_add(1, std::memory_order_relaxed);
  }
  // The shared table yields a finished value, copied into this thread's cache for its next probe,
  // or an entry this thread must complete, or neither.
  SharedPosCache* shared = cache_enabled_ ? get_shared_cache() : nullptr;
  SharedPosCache::Entry* claimed = nullptr;
  if (shared != nullptr) {
    const SharedPosCache::Claim c = shared->claim(key, plies, board);
    if (c.hit != nullptr) {
      const Probs p = *c.hit;
      get_cache().store(key, plies, board, p);
      return p;
    }
    claimed = c.claimed;
  }

  // Flipped once per node for all 21 roll bodies; the keep is raised to 1 so the pre-filter never
  // empties the reply list.
  const RollContext ctx{flip(board), prefilter_threshold_, std::max(1, prefilter_keep_), plies};
  Probs result;
  const int e = parallel ? std::min(parallel_thread_count(plies), kRolls) : 1;
  if (parallel && e > 1) {
    Probs per_roll[kRolls] = {};
    detail::ensure_thread_pool().parallel_for(
        kRolls, e, [&](int k) { per_roll[k] = nply_roll_worker(ctx, ALL_ROLLS[k]); });
    // Both branches average in roll order, so the parallel result matches the serial one.
    result = average_rolls(per_roll);
  } else {
    Probs per_roll[kRolls];
    for (int k = 0; k < kRolls; ++k) per_roll[k] = nply_roll_worker(ctx, ALL_ROLLS[k]);
    result = average_rolls(per_roll);
  }
  clear_impossible_outcomes(result, board);

  // A claimed entry is completed for any waiting threads; otherwise the value is published.
  if (cache_enabled_) {
    get_cache().store(key, plies, board, result);
    if (claimed != nullptr) {
      SharedPosCache::complete(claimed, result);
    } else if (shared != nullptr) {
      shared->publish(key, plies, board, result);
    }
  }
  return result;
}

// One opponent roll: lists the replies, may narrow them, picks the opponent's reply by one of
// three rules and returns its value from the mover's side.
Probs MultiPlyStrategy::nply_roll_worker(const RollContext& ctx, const DiceRoll& roll) const {
  const Board& F = ctx.flipped;
  // The lease gives this nesting level its own scratch, so replies stays intact while the
  // recursion below leases the next level.
  ScratchLease<ReplyScratch> lease;
  ReplyScratch& sc = *lease;
  Boards& replies = sc.replies;
  possible_boards(F, roll.die1, roll.die2, replies);

  // Example: 30 replies with threshold 20 and keep 15 rank all 30 by the pre-filter and keep the
  // best 15; finished games score 1e30, so they always survive.
  if (prefilter && static_cast<int>(replies.size()) > ctx.threshold) {
    const bool race = is_race(F);
    const int c = static_cast<int>(replies.size());
    sc.ranked.resize(static_cast<size_t>(c));
    for (int j = 0; j < c; ++j) {
      const double score = check_game_over(replies[j]) != 0 ? 1e30 : prefilter->evaluate(replies[j], race);
      sc.ranked[static_cast<size_t>(j)] = {-score, j};
    }
    const int k = std::min(ctx.keep, c);
    std::partial_sort(sc.ranked.begin(), sc.ranked.begin() + k, sc.ranked.end());
    sc.kept.clear();
    for (int j = 0; j < k; ++j) sc.kept.push_back(replies[static_cast<size_t>(sc.ranked[j].second)]);
    replies.swap(sc.kept);
  }

  const int count = static_cast<int>(replies.size());
  // A finished reply is scored directly; any other is searched one ply shallower, serially, with
  // the flipped node as its pre-move board.
  auto searched = [&](const Board& reply) {
    const int r = check_game_over(reply);
    return r != 0 ? terminal_probs(r) : evaluate_probs_nply_impl(reply, F, ctx.plies - 1, false);
  };
  if (count == 1) return invert(searched(replies[0]));

  // Full-depth replies: every reply is searched and the opponent takes the one with the lowest
  // equity for the mover; ties keep the earliest reply.
  if (full_depth_opponent_ && ctx.plies >= 3) {
    const int m = parallel_evaluate_ ? parallel_thread_count(ctx.plies - 1) : 1;
    const int e = std::min(std::max(m, 1), count);
    SmallBuffer<Probs, kStackReplies> q(static_cast<size_t>(count));
    SmallBuffer<double, kStackReplies> eq(static_cast<size_t>(count));
    auto item = [&](int j) {
      q[j] = invert(searched(replies[static_cast<size_t>(j)]));
      eq[j] = nply_equity(q[j]);
    };
    if (e > 1) {
      detail::ensure_thread_pool().parallel_for(count, e, item);
    } else {
      for (int j = 0; j < count; ++j) item(j);
    }
    int best = 0;
    double best_eq = 1e30;
    for (int j = 0; j < count; ++j) {
      if (eq[j] < best_eq) {
        best_eq = eq[j];
        best = j;
      }
    }
    return q[best];
  }

  // At depth 2 without a filter strategy one batch call has the base choose the opponent's reply
  // and return its probabilities, from the opponent's side.
  if (!filter_strategy_ && ctx.plies == 2) {
    // The chosen reply's one-ply probabilities are its value at depth 1.
    Probs best{};
    const int h = base_->batch_evaluate_candidates_best_prob(replies, F, nullptr, &best);
    if (h >= 0 && h < count) clear_impossible_outcomes(best, replies[static_cast<size_t>(h)]);
    return invert(best);
  }
  sc.equities.resize(static_cast<size_t>(count));
  // Otherwise the chooser ranks replies by one-ply equity and only the chosen one is searched
  // deeper; an index out of range falls back to the first reply.
  int h = chooser().batch_evaluate_candidates_equity(replies, F, sc.equities.data());
  if (h < 0 || h >= count) h = 0;
  const Board chosen = replies[static_cast<size_t>(h)];
  return invert(searched(chosen));
}

Probs MultiPlyStrategy::cubeless_tree_probs(const Board& board, const Board& pre, int plies, int n_threads,
                                            bool deep) const {
  if (Probs p; shallow_probs(board, pre, plies, p)) return p;
  Probs p{};
  float value = 0.0f;
  // Runs from the opponent's side with one dead cube state and the tiny move filter; the equity
  // written to value is dropped.
  cubeful_equity_nply_multi(flip(board), &DEAD_CUBE, 1, *base_, plies, &value, MOVE_FILTER_TINY, n_threads,
                            prefilter.get(), false, &p, deep, &pre);
  Probs result = invert(p);
  clear_impossible_outcomes(result, board);
  return result;
}

}  // namespace tavrin

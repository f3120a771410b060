// MultiPlyStrategy: the N-ply searcher. It wraps a base strategy and answers
// every evaluation and move choice by looking ahead over the 21 rolls:
//   - position evaluation (multiply_eval.cpp): with a filter strategy or
//     full-depth replies, its own recursion with the position caches and the
//     reply pre-filter; otherwise the cubeful recursion (cubeful.h) with a
//     dead cube, keeping only its probabilities;
//   - move choice (multiply_choice.cpp): cheap scoring of all candidates,
//     then deeper search of the few that survive the filter chain.
// Depth 1 answers exactly as the base strategy.
//
// All search operations are const and may run on one strategy from many
// threads at once; their state lives in per-thread caches and scratch. The
// setters must not run while a search with the same strategy is running.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/strategy.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/move_filter.h"
#include "engine/search/position_cache.h"

namespace tavrin {

class MultiPlyStrategy : public Strategy {
 public:
  using DiceRoll = tavrin::DiceRoll;
  using PosCache = tavrin::PosCache;
  static constexpr std::array<DiceRoll, 21> ALL_ROLLS = tavrin::ALL_ROLLS;

  // n_plies below 2 gives depth 1; filter.max_moves <= 0 becomes 1 and a
  // negative or NaN threshold 0. parallel_threads <= 0 (or above the
  // hardware's count) means one per hardware thread. Never fails.
  MultiPlyStrategy(std::shared_ptr<Strategy> base, int n_plies, MoveFilter filter, bool full_depth_opponent,
                   bool parallel_evaluate, int parallel_threads);
  // filter_strategy scores candidates at one ply and chooses the opponent's
  // replies instead of base.
  MultiPlyStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<Strategy> filter_strategy, int n_plies,
                   MoveFilter filter, bool full_depth_opponent, bool parallel_evaluate, int parallel_threads);

  // Reply pre-filter (may be null): pre-ranks the opponent's replies.
  // Assigned directly by its creators.
  std::shared_ptr<Strategy> prefilter;

  // The evaluator's identity for the caches of searches that evaluate with
  // this one: its own id mixed with the settings that change its values (the
  // pre-filter and its settings, the bearoff look-ups), so a search never
  // serves values computed before such a setting changed.
  uint64_t eval_id() const override;

  // Answers bearoff positions from db: stores it and, when not null, wraps
  // base (and the filter strategy) in a BearoffStrategy unless it is one
  // already. Null clears the stored reference; earlier wrappers stay. The
  // plain form needs db to outlive the strategy; the shared form keeps it alive.
  void set_bearoff_db(const BearoffDB* db);
  void set_bearoff_db(std::shared_ptr<const BearoffDB> db);
  void set_bearoff_db(std::nullptr_t) { set_bearoff_db(static_cast<const BearoffDB*>(nullptr)); }
  const BearoffDB* bearoff_db() const { return bearoff_db_; }

  // Participants for a search of depth n: 1 without parallel evaluation, else
  // the thread cap, at most 4 per ply below the root.
  int parallel_thread_count(int n) const;

  int n_plies() const { return n_plies_; }
  // Stored unchanged; a keep below 1 acts as 1.
  void set_prefilter_params(int threshold, int keep) {
    prefilter_threshold_ = threshold;
    prefilter_keep_ = keep;
  }
  int prefilter_threshold() const { return prefilter_threshold_; }
  int prefilter_keep() const { return prefilter_keep_; }
  void set_cache_enabled(bool enabled) { cache_enabled_ = enabled; }
  bool cache_enabled() const { return cache_enabled_; }
  const std::vector<FilterChainStep>& filter_chain() const { return filter_chain_; }
  const MoveFilter& move_filter() const { return move_filter_; }
  bool full_depth_opponent() const { return full_depth_opponent_; }
  bool parallel_evaluate() const { return parallel_evaluate_; }
  int parallel_threads() const { return parallel_threads_; }
  const std::shared_ptr<Strategy>& base() const { return base_; }
  const std::shared_ptr<Strategy>& filter_strategy() const { return filter_strategy_; }
  uint64_t cache_salt() const { return cache_salt_; }

  // --- Evaluation (post-move boards, from the mover's side) ----------------
  double evaluate(const Board& board, bool race) const override;
  Probs evaluate_probs(const Board& board, bool race) const override;
  Probs evaluate_probs(const Board& board, const Board& pre) const override;
  // N-ply probabilities at the given depth; parallel only at the strategy's own depth.
  Probs evaluate_probs_nply(const Board& board, const Board& pre, int plies) const;
  // The own recursion (position caches, reply pre-filter, optional root parallelism).
  Probs evaluate_probs_nply_impl(const Board& board, const Board& pre, int plies, bool parallel) const;
  // The cubeful recursion with a dead cube; deep: the deep reply pre-filter.
  Probs cubeless_tree_probs(const Board& board, const Board& pre, int plies, int n_threads, bool deep) const;

  // --- Move choice (indices into candidates) -------------------------------
  int best_move_index(const Boards& candidates, bool race) const override;
  int best_move_index(const Boards& candidates, const Board& pre) const override;
  int best_move_index_impl(const Boards& candidates, const Board& pre) const;
  int best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                              float x) const override;
  // Cube states beyond the 64th are decided by the one-ply cubeless equity.
  void best_move_index_cubeful_multi(const Boards& candidates, const Board& pre, const CubeInfo* cubes, int n,
                                     float x, int* out) const override;

  // --- Caches --------------------------------------------------------------
  static uint64_t hash_board(const Board& b);
  // Key of a post-move board searched with ply plies remaining: separates
  // base strategies (by evaluator id), the reply rules, the depth and every
  // setting that changes a searched value.
  uint64_t cache_key_for(const Board& b, int ply) const;
  static PosCache& get_cache();
  static void set_shared_cache(SharedPosCache* shared);
  static SharedPosCache* get_shared_cache();
  // Wipes the calling thread's position cache and cubeful evaluation cache
  // and zeroes the process-wide hit and miss counters.
  void clear_cache() const;
  uint64_t cache_size() const;
  uint64_t cache_hits() const;
  uint64_t cache_misses() const;

 private:
  struct RollContext;
  bool own_recursion() const { return filter_strategy_ != nullptr || full_depth_opponent_; }
  // Bearoff look-up, depth 1 and finished games: true with p set.
  bool shallow_probs(const Board& board, const Board& pre, int plies, Probs& p) const;
  Probs search_probs(const Board& board, const Board& pre, int plies, bool parallel, int threads, bool deep) const;
  Probs nply_roll_worker(const RollContext& ctx, const DiceRoll& roll) const;
  const Strategy& chooser() const { return filter_strategy_ ? *filter_strategy_ : *base_; }
  uint64_t settings_salt() const;
  void wrap_in_bearoff(std::shared_ptr<Strategy>& s, const std::shared_ptr<const BearoffDB>& db);

  std::shared_ptr<Strategy> base_;
  std::shared_ptr<Strategy> filter_strategy_;
  const BearoffDB* bearoff_db_ = nullptr;
  std::shared_ptr<const BearoffDB> bearoff_db_owner_;  // set by the shared form only
  int prefilter_threshold_ = 20;
  int prefilter_keep_ = 15;
  int n_plies_ = 1;
  MoveFilter move_filter_;
  std::vector<FilterChainStep> filter_chain_;
  bool full_depth_opponent_ = false;
  bool parallel_evaluate_ = false;
  int parallel_threads_ = 0;
  bool cache_enabled_ = true;
  uint64_t cache_salt_ = 0;
};

// Cubeless equity of N-ply probabilities, in double precision:
// (2 p0 - 1, fused) + p1 + p2 - (p3 + p4).
double nply_equity(const Probs& p);

}  // namespace tavrin

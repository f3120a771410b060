// RolloutStrategy: the Monte-Carlo rollout evaluator. It wraps a base
// strategy and estimates outcome probabilities and cubeful equities by
// playing many trials of a position on stratified dice, removing the luck of
// each roll (variance reduction) and cutting trials off at a truncation depth.
//
// A rollout from Python to one trial, in four files:
//   rollout_strategy.cpp  construction, setters, the Strategy slots
//   driver.cpp            cubeless and cubeful drivers: dice, move caches,
//                         worker participants, reduction in trial order
//   move_choice.cpp       the trials' move choice and the move caches
//   trial.cpp             one trial: checker play, luck, cube actions, end
//
// Results are the same bit for bit on any number of threads: every trial is
// a function of its dice and the strategy alone, and trials are reduced in
// trial order. Threads, caches and their owners: docs/design.md.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/strategy.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/position_cache.h"
#include "engine/search/rollout/config.h"
#include "engine/search/rollout/dice.h"
#include "engine/search/rollout/move_cache.h"

namespace tavrin {

class RolloutStrategy : public Strategy {
 public:
  using DiceRoll = tavrin::DiceRoll;
  using PerArray = StratifiedPermutations;
  using Dice = RolloutDice;
  static constexpr std::array<DiceRoll, 21> ALL_ROLLS = tavrin::ALL_ROLLS;

  static void generate_stratified_dice(int n_trials, int n_moves, unsigned seed, Dice& dice) {
    tavrin::generate_stratified_dice(n_trials, n_moves, seed, dice);
  }

  // Builds the trial evaluators (errors of their construction propagate) and
  // draws the dice. filter: the strategy that the search evaluators and
  // nested rollouts use to pick candidates (not held by this object itself).
  RolloutStrategy(std::shared_ptr<Strategy> base, RolloutConfig config);
  RolloutStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<Strategy> filter, RolloutConfig config);
  ~RolloutStrategy() override;
  RolloutStrategy(const RolloutStrategy&) = delete;
  RolloutStrategy& operator=(const RolloutStrategy&) = delete;

  // --- Setters (not while a rollout of this strategy runs) -----------------
  // Exact bearoff answers from db (null detaches). The plain form needs db to
  // outlive the strategy; the shared form keeps it alive.
  void set_bearoff_db(const BearoffDB* db);
  void set_bearoff_db(std::shared_ptr<const BearoffDB> db);
  void set_bearoff_db(std::nullptr_t) { set_bearoff_db(static_cast<const BearoffDB*>(nullptr)); }
  // Reply pre-filter of the search evaluators inside trials.
  void set_move_filter(std::shared_ptr<Strategy> filter);
  // Stores seed and drops the cached dice: the next rollout draws new ones.
  void set_seed(uint32_t seed);

  // --- Cancellation (any thread, also during a rollout) --------------------
  // Multi-threaded drivers stop before their next block of 8 trials once the
  // flag is set and throw RolloutCancelled; one-thread runs ignore it.
  void cancel();
  void reset_cancel();
  bool is_cancelled() const;
  // Interruption (Ctrl-C from the Python layer): every driver, on any number
  // of threads, stops before the next move of its trials and throws
  // RolloutCancelled. Stays set until clear_interrupt. Both reach the nested
  // rollouts of the trials' evaluators and cube decisions, whose runs inside
  // one trial can take long.
  void interrupt() { set_interrupted(true); }
  void clear_interrupt() { set_interrupted(false); }
  bool interrupted() const { return interrupted_.load(std::memory_order_relaxed); }

  // Threads a driver uses for n work items.
  int rollout_thread_count(int n) const;
  // Clears the calling thread's search caches and the shared position cache
  // (once no run of this strategy uses it, see SharedCacheUse).
  void clear_internal_caches() const;

  // --- Drivers (const; several threads may run rollouts of one strategy at
  // once, as benchmark scoring does) -------------------------------------------
  // n_trials < 1 is std::invalid_argument.
  // Post-move board, from the side that just moved.
  RolloutResult rollout_position(const Board& board, const RolloutProgress& progress) const;
  RolloutResult run_trials_parallel(const Board& board, const RolloutProgress& progress) const;
  // Pre-roll board of the side that may double, with its cube state.
  CubeRolloutResult cubeful_cube_decision(const Board& board, const CubeInfo& cube,
                                          const RolloutProgress& progress) const;
  CubeRolloutResult cubeful_cube_decision_batched(const Board& board, const CubeInfo& cube,
                                                  const RolloutProgress& progress) const;
  // Post-move board and the cube state of the side that just moved.
  CubefulRolloutResult cubeful_rollout_position(const Board& board, const CubeInfo& cube,
                                                const RolloutProgress& progress) const;

  // --- Strategy slots -------------------------------------------------------
  double evaluate(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, const Board& pre) const override;
  int best_move_index(const Boards& candidates, bool race) const override;
  int best_move_index(const Boards& candidates, const Board& pre) const override;
  int best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                              float x) const override;
  void best_move_index_cubeful_multi(const Boards& candidates, const Board& pre, const CubeInfo* states, int n,
                                     float x, int* out) const override;

  // --- Trial move choice and move caches ------------------------------------
  Probs best_move_probs(const Board& board, int die1, int die2, const Strategy& strategy) const;
  Probs best_move_probs_for_candidates(const Board& board, const Boards& candidates, const Strategy& strategy,
                                       int* chosen, const CubeInfo* states, int n_states, float cube_x) const;
  static Probs terminal_probs_for_result(int r);
  void prefill_move0_cache(const Board& root, Move0Cache& cache, int n_threads, SharedPosCache* shared,
                           const CubeInfo* states, int n_states) const;
  void fill_move0_entry(const Board& root, Move0Cache& cache, int k, const CubeInfo* states, int n_states,
                        float x) const;
  void prefill_move1_cache(const Move0Cache& move0, Move1Cache& move1, int n_threads, SharedPosCache* shared,
                           const CubeInfo* states, int n_states) const;
  void populate_move1_cache_entry(const Move0Cache& move0, int roll, Move1Cache::Entry& entry,
                                  const CubeInfo* states, int n_states) const;

  // --- One trial --------------------------------------------------------------
  TrialResult run_trial_unified(const Board& board, bool flip, CubefulBranch* branches, int n_branches,
                                const DicePair* dice, int n_dice, Move0Cache* move0, Move1Cache* move1) const;

  // --- Inspection -------------------------------------------------------------
  RolloutConfig& config() { return config_; }
  const RolloutConfig& config() const { return config_; }
  const std::shared_ptr<Strategy>& base() const { return base_; }
  const std::shared_ptr<Strategy>& bearoff_base() const { return bearoff_base_; }
  const BearoffDB* bearoff_db() const { return bearoff_db_; }
  const std::shared_ptr<Strategy>& prefilter() const { return prefilter_; }
  const std::shared_ptr<Strategy>& checker_eval() const { return checker_eval_; }
  const std::shared_ptr<Strategy>& checker_late_eval() const { return checker_late_eval_; }
  const std::shared_ptr<Strategy>& truncation_eval() const { return truncation_eval_; }
  const TrialEvalConfig& cube_cfg() const { return cube_cfg_; }
  const TrialEvalConfig& cube_late_cfg() const { return cube_late_cfg_; }
  const std::shared_ptr<RolloutStrategy>& cube_rollout() const { return cube_rollout_; }
  const std::shared_ptr<RolloutStrategy>& cube_late_rollout() const { return cube_late_rollout_; }
  int trunc_ply() const { return trunc_ply_; }
  bool vr_enabled() const { return vr_enabled_; }
  int n_dice_moves() const;
  // The cached dice (a snapshot; the next rollout may replace them).
  std::shared_ptr<const Dice> dice() const;
  // The shared position cache of the worker threads; null until the first
  // rollout that runs on several threads.
  SharedPosCache* shared_cache() const;

 private:
  struct DriverContext;

  template <class Db>
  void attach_bearoff_db(Db db);
  void build_trial_evaluators(const std::shared_ptr<Strategy>& filter);
  std::shared_ptr<Strategy> make_trial_evaluator(const TrialEvalConfig& tec, int default_ply,
                                                 const std::shared_ptr<Strategy>& filter) const;
  // The strategy of the bearoff-aware evaluations: bearoff_base when set, else base.
  const Strategy& bearoff_or_base() const { return bearoff_base_ ? *bearoff_base_ : *base_; }
  bool stop_requested() const { return is_cancelled() || interrupted(); }
  void set_interrupted(bool on);
  // Dice for n trials, regenerated when missing, of another length or too few.
  std::shared_ptr<const Dice> dice_for(int n) const;
  // One parallel run's use of the shared cache, from its start to its end:
  // creates the cache on first use and wipes it when three quarters full.
  // Runs of one strategy may overlap (benchmark scoring, Python threads
  // sharing it), and a wipe empties slots that another run may be reading or
  // completing, so a wipe asked for while some run uses the cache is made
  // when the last of them ends.
  class SharedCacheUse {
   public:
    explicit SharedCacheUse(const RolloutStrategy& s) : s_(s), cache_(s.begin_shared_cache_use()) {}
    ~SharedCacheUse() { s_.end_shared_cache_use(); }
    SharedCacheUse(const SharedCacheUse&) = delete;
    SharedCacheUse& operator=(const SharedCacheUse&) = delete;
    SharedPosCache* cache() const { return cache_; }

   private:
    const RolloutStrategy& s_;
    SharedPosCache* cache_;
  };
  SharedPosCache* begin_shared_cache_use() const;
  void end_shared_cache_use() const;
  // With dice_mutex_ held: wipes the shared cache now, or when the last run
  // using it ends.
  void wipe_shared_cache_locked() const;
  static void check_trials(int n);

  // Cube-decision drivers' common path over one dice list.
  void run_cube_trials(const Board& board, const CubefulBranch* templates, const Dice& dice, int n, int n_dice,
                       Move0Cache& move0, Move1Cache* move1, bool caches_ready, const RolloutProgress& progress,
                       std::vector<CubeTrialResult>& out) const;
  struct CacheStates;
  CacheStates cache_states(const Board& board, const CubefulBranch* templates) const;
  void fill_cube_cache_entry(const Board& board, int k, Move0Cache& move0, Move1Cache* move1,
                             const CacheStates& cs) const;
  void prefill_cube_caches(const Board& board, Move0Cache& move0, Move1Cache* move1, const CacheStates& cs) const;
  template <class Play, class Prologue>
  void run_trials(int n, int threads, const RolloutProgress& progress, Play&& play, Prologue&& prologue) const;

  // The move played at move 0 with candidates moves of root by evaluator E:
  // cubeful by the first of the states when given, else E's cubeless choice.
  Board pick_move0(const Board& root, const Boards& moves, const Strategy& E, const CubeInfo* states,
                   int n_states, float x) const;

  // The checker evaluator of move m of a trial.
  const Strategy& trial_evaluator(int m) const;

  // Trial helpers (trial.cpp).
  struct TrialState;
  void trial_cube_actions(TrialState& t) const;
  void trial_truncation(TrialState& t, Probs& q) const;

  std::atomic<uint8_t> own_cancel_{0};
  std::atomic<std::atomic<uint8_t>*> cancel_ptr_{nullptr};
  std::atomic<bool> interrupted_{false};

  mutable std::mutex dice_mutex_;
  mutable std::shared_ptr<const Dice> dice_;
  mutable int n_dice_moves_ = 0;

  std::shared_ptr<Strategy> base_;
  std::shared_ptr<Strategy> bearoff_base_;
  const BearoffDB* bearoff_db_ = nullptr;
  std::shared_ptr<const BearoffDB> bearoff_db_owner_;  // set by the shared form only
  std::shared_ptr<Strategy> prefilter_;
  RolloutConfig config_;

  mutable std::once_flag shared_once_;
  mutable std::unique_ptr<SharedPosCache> shared_cache_;
  mutable int shared_cache_users_ = 0;   // runs using shared_cache_, under dice_mutex_
  mutable bool shared_wipe_due_ = false;  // a wipe waits for them, under dice_mutex_

  std::shared_ptr<Strategy> checker_eval_;
  std::shared_ptr<Strategy> checker_late_eval_;
  TrialEvalConfig cube_cfg_;
  TrialEvalConfig cube_late_cfg_;
  std::shared_ptr<RolloutStrategy> cube_rollout_;
  std::shared_ptr<RolloutStrategy> cube_late_rollout_;
  std::shared_ptr<Strategy> truncation_eval_;
  int trunc_ply_ = 1;
  bool vr_enabled_ = true;
};

}  // namespace tavrin

// Settings and result records of the Monte-Carlo rollouts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/search/move_filter.h"

namespace tavrin {

// How a trial evaluates one kind of decision: a search of `ply` plies, or,
// when rollout_trials > 0, a nested truncated rollout.
struct TrialEvalConfig {
  int32_t ply = 0;             // 0 or less: the default ply of its use
  int32_t rollout_trials = 0;  // > 0: nested rollout of this many trials
  int32_t rollout_depth = 5;   // truncation depth of that rollout
  int32_t rollout_ply = 1;     // decision ply of that rollout

  bool is_set() const { return ply > 0 || rollout_trials > 0; }
  bool is_rollout() const { return rollout_trials > 0; }
};

struct RolloutConfig {
  int32_t n_trials = 36;
  int32_t truncation_depth = 7;  // 0 or less: trials play to the end (within their dice)
  int32_t decision_ply = 1;
  int32_t truncation_ply = -1;  // 0 or less: decision_ply
  bool enable_vr = true;
  bool parallelize_trials = false;
  MoveFilter filter{5, 0.08f};  // the strategy's own move choice
  int32_t n_threads = 0;        // 0 or less: from the hardware
  uint32_t seed = 42;
  int32_t late_ply = -1;  // 0 or less: decision_ply
  int32_t late_threshold = 20;
  int32_t ultra_late_threshold = 2;
  bool cubeful_trial_moves = true;
  int32_t cubeful_late_threshold = 0;  // 0 or less: ultra_late_threshold
  TrialEvalConfig checker;
  TrialEvalConfig checker_late;
  TrialEvalConfig cube;
  TrialEvalConfig cube_late;
  // Outside cancellation flag read by the drivers until the first cancel() or
  // reset_cancel(); null: none.
  std::atomic<uint8_t>* cancel_flag = nullptr;
  double target_se = 0.0;  // batched cube-decision rollouts
  int32_t max_batches = 50;
};

// Progress of a rollout: (trials done, trials in total); may be empty.
using RolloutProgress = std::function<void(int, int)>;

// One cubeless trial, from the root side's view, luck removed.
struct TrialResult {
  Probs probs{};
  double equity = 0.0;
  double vr_equity = 0.0;
};

struct RolloutResult {
  double equity = 0.0;
  double std_error = 0.0;
  Probs mean_probs{};
  Probs prob_std_errors{};
  double scalar_vr_equity = 0.0;
  double scalar_vr_se = 0.0;
};

// One cube state played through a cubeful trial.
struct CubefulBranch {
  CubeInfo cube;           // from the side on roll in the trial
  int32_t base_cube = 1;   // cube value at the decision; money results are divided by it
  double luck = 0.0;       // cubeful luck, root side's view
  bool finished = false;
  double result = 0.0;     // valid once finished
};

struct CubeTrialResult {
  double nd = 0.0;
  double dt = 0.0;
  TrialResult trial;
};

struct CubeRolloutResult {
  double equity_nd = 0.0;
  double equity_nd_se = 0.0;
  double equity_dt = 0.0;
  double equity_dt_se = 0.0;
  double cubeless_equity = 0.0;
  double cubeless_se = 0.0;
  Probs probs{};
  Probs prob_std_errors{};
  double trial_equity = 0.0;
  double trial_equity_se = 0.0;
  int32_t batches_run = 0;
  int64_t trials_run = 0;
  bool converged = false;
};

// From the side that just moved.
struct CubefulRolloutResult {
  double cubeful_equity = 0.0;
  double cubeful_se = 0.0;
  double equity = 0.0;
  double std_error = 0.0;
  Probs probs{};
  Probs prob_std_errors{};
  double scalar_vr_equity = 0.0;
  double scalar_vr_se = 0.0;
};

}  // namespace tavrin

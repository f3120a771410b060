// Adapters of the rollout family: the progress bridge, the RolloutStrategy
// methods with their cube-action verdict, the configuration records, the
// five factories, the stand-alone cube-decision rollout and the bearoff
// setter of a rollout strategy.
//
// Every rollout call releases the interpreter lock and runs the engine on a
// helper thread while the calling thread watches for Ctrl-C: a pending
// KeyboardInterrupt interrupts the rollout (on any number of threads) and is
// raised once the engine has stopped.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/pubeval.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "python/adapters/common.h"
#include "python/adapters/cube_adapters.h"

namespace tavrin::adapters {

// Turns a Python progress object into the engine's progress function: each
// report calls it under the interpreter lock from the reporting thread; the
// first exception it raises is kept, and the rollout is cancelled.
class ProgressBridge {
 public:
  ProgressBridge(py::object callable, std::function<void()> cancel);
  ProgressBridge(const ProgressBridge&) = delete;
  ProgressBridge& operator=(const ProgressBridge&) = delete;

  RolloutProgress callback();
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Rethrows the kept exception (after the engine call has returned).
  [[noreturn]] void rethrow() const { std::rethrow_exception(first_error_); }

 private:
  void report(int done, int total);

  py::object callable_;
  std::function<void()> cancel_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_error_;
};

// The trial-evaluation and rollout settings every factory takes.
struct RolloutArgs {
  int n_trials;
  int truncation_depth;
  int decision_ply;
  int filter_max_moves;
  float filter_threshold;
  int n_threads;
  uint32_t seed;
  int late_ply;
  int late_threshold;
  bool enable_vr;
  bool parallelize_trials;
  TrialEvalConfig checker;
  TrialEvalConfig checker_late;
  TrialEvalConfig cube;
  TrialEvalConfig cube_late;
  int ultra_late_threshold;
};

// The extra settings of create_rollout.
struct RolloutExtraArgs {
  bool cubeful_trial_moves;
  int cubeful_late_threshold;
  double target_se;
  int max_batches;
  int truncation_ply;
};

// Records. A ply or rollout_ply above the deepest N-ply search (7) is a
// ValueError, here and in every factory (which also checks decision_ply,
// late_ply and truncation_ply, before any weight file is read).
TrialEvalConfig py_TrialEvalConfig_init_default();
TrialEvalConfig py_TrialEvalConfig_init(int ply, int rollout_trials, int rollout_depth, int rollout_ply);
bool py_TrialEvalConfig_is_set_body(const TrialEvalConfig& c);
bool py_TrialEvalConfig_is_rollout_body(const TrialEvalConfig& c);
RolloutConfig py_RolloutConfig_init();

// RolloutStrategy methods. The cubeful ones refuse, as ValueError, a cube
// value below 1 and a match state that check_match_args refuses (money
// results would be divided by a zero cube).
RolloutConfig& py_RolloutStrategy_config(RolloutStrategy& s);
void py_RolloutStrategy_set_move_filter(RolloutStrategy& s, const PubEval& filter);
void py_RolloutStrategy_set_seed(RolloutStrategy& s, uint32_t seed);
RolloutResult py_RolloutStrategy_rollout_position(RolloutStrategy& s, const BoardArg& board);
py::dict py_RolloutStrategy_evaluate_board(RolloutStrategy& s, const BoardArg& board,
                                           const std::vector<int32_t>& pre_move_board, const py::object& progress);
py::dict py_RolloutStrategy_cubeful_evaluate_board(RolloutStrategy& s, const BoardArg& board,
                                                   const std::vector<int32_t>& pre_move_board, const CubeArgs& cube,
                                                   const py::object& progress);
py::dict py_RolloutStrategy_cube_decision(RolloutStrategy& s, const BoardArg& checkers, const CubeArgs& cube,
                                          const py::object& progress);

// The money or match verdict of a cube-action rollout, as a dict.
py::dict cube_rollout_verdict(const CubeRolloutResult& r, const CubeInfo& cube, bool race);

// Factories.
std::shared_ptr<RolloutStrategy> py_create_rollout_5nn_body(const std::vector<std::string>& weights,
                                                            const std::vector<int>& hidden, const RolloutArgs& a);
std::shared_ptr<RolloutStrategy> py_create_rollout_hybrid_5nn_body(const std::vector<std::string>& leaf_weights,
                                                                   const std::vector<int>& leaf_hidden,
                                                                   const std::vector<std::string>& filter_weights,
                                                                   const std::vector<int>& filter_hidden,
                                                                   const RolloutArgs& a);
std::shared_ptr<RolloutStrategy> py_create_rollout_pair_body(const std::vector<std::string>& weight_paths,
                                                             const std::vector<int>& hidden_sizes,
                                                             const RolloutArgs& a);
std::shared_ptr<RolloutStrategy> py_create_rollout_stage9_body(const std::vector<std::string>& weight_paths,
                                                               const std::vector<int>& hidden_sizes,
                                                               const RolloutArgs& a);
std::shared_ptr<RolloutStrategy> py_create_rollout_body(const std::string& strategy_type,
                                                        const std::vector<std::string>& weight_paths,
                                                        const std::vector<int>& hidden_sizes, const RolloutArgs& a,
                                                        const RolloutExtraArgs& extra);

// The stand-alone cube-action rollout over five game-plan networks.
py::dict py_cube_decision_rollout_body(const BoardArg& checkers, const CubeArgs& cube,
                                       const std::vector<std::string>& weights, const std::vector<int>& hidden,
                                       const RolloutArgs& a, const py::object& progress);

// None for the strategy is a TypeError; the strategy keeps the database alive.
void py_rollout_set_bearoff_db(const std::shared_ptr<RolloutStrategy>& strategy, const std::shared_ptr<BearoffDB>& db);

}  // namespace tavrin::adapters

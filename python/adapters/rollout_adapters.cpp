/*
 * Exposes rollout strategies to Python. Factories build a base strategy from weight files and wrap
 * it in a RolloutStrategy whose configuration has every search depth checked first. Rollout
 * methods run with the interpreter lock released and can be stopped with Ctrl-C. Progress goes
 * through ProgressBridge, which retakes the lock to call the Python object, keeps its first
 * exception and cancels the strategy. bridged then undoes that cancel, raising a Ctrl-C interrupt
 * before the callback's exception. Cube decisions share cube_rollout_verdict, which turns the
 * no-double and double/take results into one dictionary, directly for money play and through
 * match-winning-chance conversions for a match.
 */
#include "python/adapters/rollout_adapters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/eval/network_cache.h"
#include "engine/cube/met.h"
#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/rollout_cancelled.h"
#include "python/adapters/nply_adapters.h"
#include "python/adapters/nply_cube_adapters.h"
#include "python/adapters/rollout_interrupt.h"
#include "python/adapters/strategy_factory.h"

namespace tavrin::adapters {

namespace {

// The bridged call of a rollout method: lock released, progress reported to
// the Python object, RolloutCancelled swallowed when the bridge caused it,
// the progress object's exception raised afterwards.
template <class R, class Call>
R bridged(RolloutStrategy& s, const py::object& progress, bool reset_after_failure, Call&& call) {
  // The bridge's cancel action is s.cancel(), so a failing Python callback stops the running
  // rollout.
  ProgressBridge bridge(progress, [&s] { s.cancel(); });
  // With progress None no callback is passed, so the bridge never reports and never fails.
  const RolloutProgress fn = progress.is_none() ? RolloutProgress{} : bridge.callback();
  R result{};
  std::exception_ptr interrupt;
  {
    py::gil_scoped_release release;
    try {
      // Ctrl-C is recorded in interrupt rather than thrown here, so it is raised only once the
      // lock is held again.
      result = run_interruptible(s, [&] { return call(fn); }, interrupt);
    } catch (const RolloutCancelled&) {
      // A cancellation is swallowed only when the bridge caused it; a cancel from elsewhere still
      // propagates.
      if (!bridge.failed()) throw;
    }
  }
  // The bridge's cancel is undone also when Ctrl-C ends the call: only a
  // cancel from elsewhere leaves the strategy cancelled.
  if (bridge.failed() && reset_after_failure) s.reset_cancel();
  // An interrupt takes precedence: it is raised even when the callback also failed.
  if (interrupt) std::rethrow_exception(interrupt);
  if (bridge.failed()) bridge.rethrow();
  return result;
}

// A depth of a rollout's searches: at most kMaxSearchPlies, as every N-ply
// entry point requires (values of 0 or less keep their meaning: the default
// ply of their use). A deeper search inside every trial never ends in practice.
void check_rollout_ply(const std::string& name, int ply) {
  // Only the upper bound is enforced; zero and negative depths pass through with their default
  // meaning.
  if (ply > kMaxSearchPlies) {
    throw std::invalid_argument(name + " must be at most " + std::to_string(kMaxSearchPlies) + ", got " +
                                std::to_string(ply));
  }
}

// The prefix builds error names such as "checker_late.rollout_ply".
void check_trial_plies(const TrialEvalConfig& c, const std::string& prefix) {
  check_rollout_ply(prefix + "ply", c.ply);
  check_rollout_ply(prefix + "rollout_ply", c.rollout_ply);
}

// Every depth of a rollout configuration, before any weight file is read.
void check_rollout_plies(const RolloutConfig& c) {
  // truncation_ply is checked too, though config_from sets it to -1 unless the extra arguments
  // replace it.
  check_rollout_ply("decision_ply", c.decision_ply);
  check_rollout_ply("truncation_ply", c.truncation_ply);
  check_rollout_ply("late_ply", c.late_ply);
  check_trial_plies(c.checker, "checker.");
  check_trial_plies(c.checker_late, "checker_late.");
  check_trial_plies(c.cube, "cube.");
  check_trial_plies(c.cube_late, "cube_late.");
}

// The configuration of a factory's rollout strategy, its depths checked.
RolloutConfig config_from(const RolloutArgs& a, const RolloutExtraArgs* extra = nullptr) {
  RolloutConfig c;
  c.n_trials = a.n_trials;
  c.truncation_depth = a.truncation_depth;
  c.decision_ply = a.decision_ply;
  c.filter = {a.filter_max_moves, a.filter_threshold};
  c.n_threads = a.n_threads;
  c.seed = a.seed;
  c.late_ply = a.late_ply;
  c.late_threshold = a.late_threshold;
  c.enable_vr = a.enable_vr;
  c.parallelize_trials = a.parallelize_trials;
  c.checker = a.checker;
  c.checker_late = a.checker_late;
  c.cube = a.cube;
  c.cube_late = a.cube_late;
  c.ultra_late_threshold = a.ultra_late_threshold;
  // Fixed tail of the factories.
  c.truncation_ply = -1;
  c.cubeful_trial_moves = true;
  c.cubeful_late_threshold = 0;
  c.target_se = 0.0;
  c.max_batches = 50;
  c.cancel_flag = nullptr;
  // Only py_create_rollout_body passes extra arguments, and they override just these five fields.
  if (extra != nullptr) {
    c.cubeful_trial_moves = extra->cubeful_trial_moves;
    c.cubeful_late_threshold = extra->cubeful_late_threshold;
    c.target_se = extra->target_se;
    c.max_batches = extra->max_batches;
    c.truncation_ply = extra->truncation_ply;
  }
  // The check runs after the extra fields are copied in, so an extra truncation_ply is checked as
  // well.
  check_rollout_plies(c);
  return c;
}

py::dict rollout_dict(const RolloutResult& r) {
  py::dict d;
  d["probs"] = probs_to_list(r.mean_probs);
  d["equity"] = r.equity;
  d["std_error"] = r.std_error;
  d["prob_std_errors"] = probs_to_list(r.prob_std_errors);
  d["scalar_vr_equity"] = r.scalar_vr_equity;
  d["scalar_vr_se"] = r.scalar_vr_se;
  return d;
}

// Widens a float for Python without changing its value.
double f64(float v) { return static_cast<double>(v); }

// The cube state of a cubeful rollout, checked as the N-ply cube functions check theirs.
CubeInfo checked_cube(const CubeArgs& cube) {
  // Refuses a cube value below 1 and invalid match arguments with ValueError, before the cube info
  // is built.
  check_nply_cube_args(cube.cube_value, cube.away1, cube.away2);
  return cube.cube_info();
}

}  // namespace

ProgressBridge::ProgressBridge(py::object callable, std::function<void()> cancel)
    : callable_(std::move(callable)), cancel_(std::move(cancel)) {}

RolloutProgress ProgressBridge::callback() {
  return [this](int done, int total) { report(done, total); };
}

// Called from rollout threads while the lock is released. After the first failure, later reports
// return without taking the lock or calling Python.
void ProgressBridge::report(int done, int total) {
  if (failed_.load(std::memory_order_acquire)) return;
  py::gil_scoped_acquire gil;
  try {
    callable_(done, total);
  } catch (...) {
    // The mutex keeps only the first exception when two threads fail at the same moment. Both of
    // them may still call cancel_.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_error_) first_error_ = std::current_exception();
    // Stored after the exception is recorded, pairing with the acquire load above, so a reader
    // that sees failed_ also sees first_error_.
    failed_.store(true, std::memory_order_release);
    if (cancel_) cancel_();
  }
}

TrialEvalConfig py_TrialEvalConfig_init_default() { return TrialEvalConfig{}; }

TrialEvalConfig py_TrialEvalConfig_init(int ply, int rollout_trials, int rollout_depth, int rollout_ply) {
  // The four values fill the fields in declaration order. Errors name them without a prefix, such
  // as "rollout_ply".
  const TrialEvalConfig c{ply, rollout_trials, rollout_depth, rollout_ply};
  check_trial_plies(c, "");
  return c;
}

bool py_TrialEvalConfig_is_set_body(const TrialEvalConfig& c) { return c.is_set(); }

bool py_TrialEvalConfig_is_rollout_body(const TrialEvalConfig& c) { return c.is_rollout(); }

RolloutConfig py_RolloutConfig_init() { return RolloutConfig{}; }

// Returns a reference to the strategy's own configuration, not a copy.
RolloutConfig& py_RolloutStrategy_config(RolloutStrategy& s) { return s.config(); }

void py_RolloutStrategy_set_move_filter(RolloutStrategy& s, const PubEval& filter) {
  // The evaluator is copied into a new shared object. The strategy keeps that copy, not the
  // Python-side one.
  s.set_move_filter(std::make_shared<PubEval>(filter));
}

void py_RolloutStrategy_set_seed(RolloutStrategy& s, uint32_t seed) { s.set_seed(seed); }

RolloutResult py_RolloutStrategy_rollout_position(RolloutStrategy& s, const BoardArg& board) {
  const Board b = to_board(board);
  RolloutResult r;
  std::exception_ptr interrupt;
  {
    py::gil_scoped_release release;
    // Runs with an empty progress callback; only Ctrl-C is bridged here.
    r = run_interruptible(s, [&] { return s.rollout_position(b, {}); }, interrupt);
  }
  if (interrupt) std::rethrow_exception(interrupt);
  return r;
}

py::dict py_RolloutStrategy_evaluate_board(RolloutStrategy& s, const BoardArg& board,
                                           const std::vector<int32_t>& /*pre_move_board*/, const py::object& progress) {
  const Board b = to_board(board);
  // The pre-move board is ignored. reset_after_failure is true because the strategy outlives the
  // call and must stay usable after a failing callback.
  const RolloutResult r = bridged<RolloutResult>(
      s, progress, true, [&](const RolloutProgress& fn) { return s.rollout_position(b, fn); });
  return rollout_dict(r);
}

py::dict py_RolloutStrategy_cubeful_evaluate_board(RolloutStrategy& s, const BoardArg& board,
                                                   const std::vector<int32_t>& /*pre_move_board*/, const CubeArgs& cube,
                                                   const py::object& progress) {
  const Board b = to_board(board);
  const CubeInfo c = checked_cube(cube);
  const CubefulRolloutResult r = bridged<CubefulRolloutResult>(
      s, progress, true, [&](const RolloutProgress& fn) { return s.cubeful_rollout_position(b, c, fn); });
  // The cubeful result is copied field by field into a RolloutResult, so rollout_dict gives the
  // common keys; the two cubeful keys are added after.
  RolloutResult base;
  base.equity = r.equity;
  base.std_error = r.std_error;
  base.mean_probs = r.probs;
  base.prob_std_errors = r.prob_std_errors;
  base.scalar_vr_equity = r.scalar_vr_equity;
  base.scalar_vr_se = r.scalar_vr_se;
  py::dict d = rollout_dict(base);
  d["cubeful_equity"] = r.cubeful_equity;
  d["cubeful_se"] = r.cubeful_se;
  return d;
}

py::dict py_RolloutStrategy_cube_decision(RolloutStrategy& s, const BoardArg& checkers, const CubeArgs& cube,
                                          const py::object& progress) {
  const Board b = to_board(checkers);
  const bool race = is_race(b);
  const CubeInfo c = checked_cube(cube);
  // A positive target_se selects the batched decision, which runs until the error target or
  // max_batches is reached.
  const bool batched = s.config().target_se > 0.0;
  const CubeRolloutResult r =
      bridged<CubeRolloutResult>(s, progress, true, [&](const RolloutProgress& fn) {
        return batched ? s.cubeful_cube_decision_batched(b, c, fn) : s.cubeful_cube_decision(b, c, fn);
      });
  return cube_rollout_verdict(r, c, race);
}

py::dict cube_rollout_verdict(const CubeRolloutResult& r, const CubeInfo& c, bool race) {
  const float nd = static_cast<float>(r.equity_nd);
  const float dt = static_cast<float>(r.equity_dt);
  const float nd_se = static_cast<float>(r.equity_nd_se);
  const float dt_se = static_cast<float>(r.equity_dt_se);
  // A max_cube_value of 0 or below means the cube has no ceiling.
  const bool room = c.max_cube_value <= 0 || c.cube_value < c.max_cube_value;
  // Both away scores at 0 mean money play; any non-zero away score means a match.
  const bool match = c.away1 != 0 || c.away2 != 0;
  const bool can_double =
      room && (match ? can_double_match(c.away1, c.away2, c.cube_value, c.owner, c.is_crawford)
                     : (c.owner == CENTERED || c.owner == PLAYER));
  bool should_double = false;
  bool should_take = true;
  bool is_beaver = false;
  float eq_nd, eq_dt, eq_dp, eq_nd_se, eq_dt_se, optimal;
  if (!match) {
    // With beavers allowed, a negative double/take equity is doubled again. For example, dt=-0.3
    // gives -0.6.
    const float dt2 = c.beaver && dt < 0.0f ? 2.0f * dt : dt;
    optimal = nd;
    if (can_double) {
      // The opponent can always pass for 1.0, so doubling pays when min(1, dt2) beats no double.
      // For example, nd=0.6 and dt2=1.2 give a double, a pass and an optimal 1.0.
      should_double = std::min(1.0f, dt2) > nd;
      should_take = dt2 <= 1.0f;
      optimal = std::max(std::min(1.0f, dt2), nd);
    }
    eq_nd = nd;
    eq_dt = dt2;
    eq_dp = 1.0f;
    eq_nd_se = nd_se;
    eq_dt_se = dt_se;
    // A beaver is reported only when the double is possible and the beaver branch above changed
    // the equity.
    is_beaver = can_double && c.beaver && dt < 0.0f;
  } else {
    auto eq = [&](float mwc) { return mwc2eq(mwc, c.away1, c.away2, c.cube_value, c.is_crawford); };
    // Standard errors through mwc2eq by a central difference.
    auto se = [&](float x, float s) {
      const float h = std::max(s, 0.001f);
      return std::abs(eq(x + h) - eq(x - h)) / (2.0f * h) * s;
    };
    const float dp = dp_mwc(c.away1, c.away2, c.cube_value, c.is_crawford);
    if (can_double) {
      // At away1 >= 2 and away2 == 1 outside Crawford the double is forced on; otherwise it
      // follows min(dp, dt) > nd on winning chances.
      should_double = (c.away1 >= 2 && c.away2 == 1 && !c.is_crawford) || std::min(dp, dt) > nd;
      // The taker accepts when passing would give the doubler at least as much as taking.
      should_take = dp >= dt;
    }
    eq_nd = eq(nd);
    eq_dt = eq(dt);
    eq_dp = eq(dp);
    // The optimum is chosen from the converted equities, after the double and take flags are set
    // on winning chances.
    optimal = should_double ? std::min(eq_dp, eq_dt) : eq_nd;
    eq_nd_se = se(nd, nd_se);
    eq_dt_se = se(dt, dt_se);
  }
  py::dict d;
  d["probs"] = probs_to_list(r.probs);
  d["prob_std_errors"] = probs_to_list(r.prob_std_errors);
  // Cast to float first, so this field has the same precision as the other float-derived fields.
  d["cubeless_equity"] = f64(static_cast<float>(r.cubeless_equity));
  d["cubeless_se"] = r.cubeless_se;
  d["equity_nd"] = f64(eq_nd);
  d["equity_nd_se"] = f64(eq_nd_se);
  d["equity_dt"] = f64(eq_dt);
  d["equity_dt_se"] = f64(eq_dt_se);
  d["equity_dp"] = f64(eq_dp);
  d["should_double"] = should_double;
  d["should_take"] = should_take;
  d["optimal_equity"] = f64(optimal);
  d["is_beaver"] = is_beaver;
  d["is_race"] = race;
  return d;
}

std::shared_ptr<RolloutStrategy> py_create_rollout_5nn_body(const std::vector<std::string>& weights,
                                                            const std::vector<int>& hidden, const RolloutArgs& a) {
  // The configuration, with its depths, is checked before any weight file is read.
  const RolloutConfig c = config_from(a);
  auto base = std::make_shared<GamePlanStrategy>(checked_paths(weights), hidden);
  return std::make_shared<RolloutStrategy>(std::move(base), c);
}

std::shared_ptr<RolloutStrategy> py_create_rollout_hybrid_5nn_body(const std::vector<std::string>& leaf_weights,
                                                                   const std::vector<int>& leaf_hidden,
                                                                   const std::vector<std::string>& filter_weights,
                                                                   const std::vector<int>& filter_hidden,
                                                                   const RolloutArgs& a) {
  const RolloutConfig c = config_from(a);
  auto leaf = std::make_shared<GamePlanStrategy>(checked_paths(leaf_weights), leaf_hidden);
  auto filter = std::make_shared<GamePlanStrategy>(checked_paths(filter_weights), filter_hidden);
  // Leaf and filter networks are separate strategies, each loaded from its own weight files.
  return std::make_shared<RolloutStrategy>(std::move(leaf), std::move(filter), c);
}

std::shared_ptr<RolloutStrategy> py_create_rollout_pair_body(const std::vector<std::string>& weight_paths,
                                                             const std::vector<int>& hidden_sizes,
                                                             const RolloutArgs& a) {
  const RolloutConfig c = config_from(a);
  auto base = std::make_shared<GamePlanPairStrategy>(checked_paths(weight_paths), hidden_sizes);
  return std::make_shared<RolloutStrategy>(std::move(base), c);
}

std::shared_ptr<RolloutStrategy> py_create_rollout_stage9_body(const std::vector<std::string>& weight_paths,
                                                               const std::vector<int>& hidden_sizes,
                                                               const RolloutArgs& a) {
  const RolloutConfig c = config_from(a);
  auto base = std::make_shared<BackgameAwarePairStrategy>(checked_paths(weight_paths), hidden_sizes, false);
  return std::make_shared<RolloutStrategy>(std::move(base), c);
}

std::shared_ptr<RolloutStrategy> py_create_rollout_body(const std::string& strategy_type,
                                                        const std::vector<std::string>& weight_paths,
                                                        const std::vector<int>& hidden_sizes, const RolloutArgs& a,
                                                        const RolloutExtraArgs& extra) {
  // The only factory that passes the extra arguments to config_from.
  const RolloutConfig c = config_from(a, &extra);
  auto base = create_base_strategy(strategy_type, weight_paths, hidden_sizes);
  return std::make_shared<RolloutStrategy>(std::move(base), c);
}

py::dict py_cube_decision_rollout_body(const BoardArg& checkers, const CubeArgs& cube,
                                       const std::vector<std::string>& weights, const std::vector<int>& hidden,
                                       const RolloutArgs& a, const py::object& progress) {
  const Board b = to_board(checkers);
  const bool race = is_race(b);
  // The board, the cube state and the configuration are all checked before any weight file is
  // read.
  const CubeInfo ci = checked_cube(cube);  // before any weight file is read
  RolloutConfig c = config_from(a);
  // Trials are not parallelized in this one-off cube decision.
  c.parallelize_trials = false;
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  auto base = std::make_shared<GamePlanStrategy>(checked_paths(weights), hidden);
  const auto s = std::make_shared<RolloutStrategy>(std::move(base), c);
  const CubeRolloutResult r = bridged<CubeRolloutResult>(
      *s, progress, false, [&](const RolloutProgress& fn) { return s->cubeful_cube_decision(b, ci, fn); });
  return cube_rollout_verdict(r, ci, race);
}

void py_rollout_set_bearoff_db(const std::shared_ptr<RolloutStrategy>& strategy,
                               const std::shared_ptr<BearoffDB>& db) {
  // None arrives as an empty shared pointer and is refused with TypeError.
  if (!strategy) throw py::type_error("rollout_set_bearoff_db(): strategy must be a RolloutStrategy, not None");
  // The database is shared with the strategy as a pointer to const.
  strategy->set_bearoff_db(std::shared_ptr<const BearoffDB>(db));
}

}  // namespace tavrin::adapters

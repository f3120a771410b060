// RolloutStrategy: construction, trial evaluators, setters, cancellation and
// the Strategy slots (evaluations are rollouts; move choice filters with the
// base strategy and rolls out the survivors).
#include "engine/search/rollout/rollout_strategy.h"

#include "engine/search/rollout/detail.h"

#include <algorithm>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/cube/match.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/multiply_strategy.h"

namespace tavrin {

namespace {

using rollout_detail::dice_moves_for;

// The candidate filter passed to every multi-ply trial evaluator that make_trial_evaluator builds;
// nested rollouts do not receive it.
constexpr MoveFilter kTrialSearchFilter{2, 0.03f};

// std::thread::hardware_concurrency may return 0 when the count is unknown, so the result is at
// least 1.
int hardware_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return hw < 1 ? 1 : static_cast<int>(hw);
}

// Only the trial count, depth and ply come from the trial config; every other field keeps
// RolloutConfig's defaults. n_threads is fixed at 1, so the nested strategy's rollout_thread_count
// returns 1 for any n.
RolloutConfig nested_config(const TrialEvalConfig& tec) {
  RolloutConfig c;
  c.n_trials = tec.rollout_trials;
  c.truncation_depth = tec.rollout_depth;
  c.decision_ply = tec.rollout_ply;
  c.n_threads = 1;
  return c;
}

// Both branches end in the three-argument constructor, because the two-argument form forwards a
// null filter. The nested strategy builds its own trial evaluators, cube rollouts and dice from
// the nested config.
std::shared_ptr<RolloutStrategy> make_nested_rollout(const std::shared_ptr<Strategy>& base,
                                                     const std::shared_ptr<Strategy>& filter,
                                                     const TrialEvalConfig& tec) {
  return filter ? std::make_shared<RolloutStrategy>(base, filter, nested_config(tec))
                : std::make_shared<RolloutStrategy>(base, nested_config(tec));
}

}  // namespace

// Delegates with a null filter, so the trial evaluators are built without a filter strategy.
RolloutStrategy::RolloutStrategy(std::shared_ptr<Strategy> base, RolloutConfig config)
    : RolloutStrategy(std::move(base), nullptr, config) {}

// cancel_ptr_ starts as the config's external flag, which may be null. cancel and reset_cancel
// later point it at own_cancel_. The trial evaluators are built before trunc_ply_ and the dice are
// set, and they depend only on config_ and base_.
RolloutStrategy::RolloutStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<Strategy> filter,
                                 RolloutConfig config)
    : cancel_ptr_(config.cancel_flag), base_(std::move(base)), config_(config) {
  // The number of dice pairs each trial needs follows from the truncation depth.
  n_dice_moves_ = dice_moves_for(config_.truncation_depth);
  build_trial_evaluators(filter);
  // A non-positive truncation_ply falls back to the decision ply. For example, truncation_ply 0
  // with decision_ply 3 gives trunc_ply_ 3.
  trunc_ply_ = config_.truncation_ply > 0 ? config_.truncation_ply : config_.decision_ply;
  vr_enabled_ = config_.enable_vr;
  // Dice are drawn here only when both counts are positive. Otherwise dice_ stays null and
  // n_dice_moves_ may be 0, and the dice are drawn later when a rollout asks for them.
  if (config_.n_trials > 0 && n_dice_moves_ > 0) {
    auto d = std::make_shared<Dice>();
    tavrin::generate_stratified_dice(config_.n_trials, n_dice_moves_, config_.seed, *d);
    dice_ = std::move(d);
  }
  // The shared position cache is made by the first rollout that runs on
  // several threads (SharedCacheUse), not here.
}

// Releases the evaluators and nested rollouts that share base_ first, then the caches, then this
// object's own reference to base_, and the dice last. The remaining members are then destroyed in
// reverse declaration order as usual.
RolloutStrategy::~RolloutStrategy() {
  checker_eval_.reset();
  checker_late_eval_.reset();
  cube_rollout_.reset();
  cube_late_rollout_.reset();
  truncation_eval_.reset();
  shared_cache_.reset();
  prefilter_.reset();
  bearoff_base_.reset();
  base_.reset();
  dice_.reset();
}

// There are three outcomes. A positive rollout_trials gives a nested rollout. Otherwise the ply is
// the config's own or default_ply; below 2 the shared base_ itself is returned, else a
// MultiPlyStrategy at that ply. For example, tec.ply 0 with default_ply 3 gives a 3-ply search,
// and tec.ply 1 gives base_.
std::shared_ptr<Strategy> RolloutStrategy::make_trial_evaluator(const TrialEvalConfig& tec, int default_ply,
                                                                const std::shared_ptr<Strategy>& filter) const {
  if (tec.rollout_trials > 0) return make_nested_rollout(base_, filter, tec);
  const int ply = tec.ply > 0 ? tec.ply : default_ply;
  if (ply < 2) return base_;
  if (filter) return std::make_shared<MultiPlyStrategy>(base_, filter, ply, kTrialSearchFilter, false, false, 0);
  return std::make_shared<MultiPlyStrategy>(base_, ply, kTrialSearchFilter, false, false, 0);
}

void RolloutStrategy::build_trial_evaluators(const std::shared_ptr<Strategy>& filter) {
  const RolloutConfig& c = config_;
  const int D = c.decision_ply;
  // The late ply falls back to the decision ply when it is not positive.
  const int LP = c.late_ply > 0 ? c.late_ply : D;
  checker_eval_ = make_trial_evaluator(c.checker, D, filter);
  // An explicit late config wins. A checker config with its own ply is rebuilt as a separate
  // evaluator at that same ply. A non-rollout checker config at an unchanged ply shares
  // checker_eval_. Every other case rebuilds the checker config at the late ply.
  if (c.checker_late.is_set()) {
    checker_late_eval_ = make_trial_evaluator(c.checker_late, LP, filter);
  } else if (c.checker.ply > 0) {
    checker_late_eval_ = make_trial_evaluator(c.checker, LP, filter);
  } else if (c.checker.rollout_trials <= 0 && LP == D) {
    checker_late_eval_ = checker_eval_;
  } else {
    checker_late_eval_ = make_trial_evaluator(c.checker, LP, filter);
  }
  // An unset cube config defaults to one built from the decision ply D. The late cube config falls
  // back to an explicit cube config first, and only then to the same default built from LP.
  cube_cfg_ = c.cube.is_set() ? c.cube : TrialEvalConfig{D, 0, 5, 1};
  cube_late_cfg_ = c.cube_late.is_set() ? c.cube_late : c.cube.is_set() ? c.cube : TrialEvalConfig{LP, 0, 5, 1};
  // Nested cube rollouts exist only for configs with at least one trial. Otherwise the pointers
  // stay null, and trial_cube_actions decides with the 1-ply or N-ply cube decision.
  if (cube_cfg_.rollout_trials >= 1) cube_rollout_ = make_nested_rollout(base_, filter, cube_cfg_);
  if (cube_late_cfg_.rollout_trials >= 1) cube_late_rollout_ = make_nested_rollout(base_, filter, cube_late_cfg_);
  // Truncation always evaluates with base_ itself; trial_truncation uses its own N-ply search when
  // trunc_ply_ is 2 or more.
  truncation_eval_ = base_;
}

void RolloutStrategy::set_bearoff_db(const BearoffDB* db) { attach_bearoff_db(db); }

void RolloutStrategy::set_bearoff_db(std::shared_ptr<const BearoffDB> db) { attach_bearoff_db(std::move(db)); }

// Both set_bearoff_db forms end here. The raw pointer form drops any held owner; the shared form
// keeps db alive through bearoff_db_owner_.
template <class Db>
void RolloutStrategy::attach_bearoff_db(Db db) {
  const BearoffDB* p = nullptr;
  if constexpr (std::is_pointer_v<Db>) {
    p = db;
    bearoff_db_owner_.reset();
  } else {
    p = db.get();
    bearoff_db_owner_ = db;
  }
  bearoff_db_ = p;
  // A BearoffStrategy over base_ is made only for a loaded database. A null or unloaded db leaves
  // bearoff_base_ null, so bearoff_or_base falls back to base_.
  bearoff_base_ = p != nullptr && p->is_loaded() ? std::make_shared<BearoffStrategy>(base_, db) : nullptr;
  // The database reaches multi-ply and nested-rollout evaluators. When checker_late_eval_ shares
  // checker_eval_, that object receives it twice. truncation_eval_ is base_, so it matches only if
  // base_ itself is one of those types.
  for (const std::shared_ptr<Strategy>* e : {&checker_eval_, &checker_late_eval_, &truncation_eval_}) {
    if (auto* m = dynamic_cast<MultiPlyStrategy*>(e->get())) m->set_bearoff_db(db);
    else if (auto* r = dynamic_cast<RolloutStrategy*>(e->get())) r->set_bearoff_db(db);
  }
  if (cube_rollout_) cube_rollout_->set_bearoff_db(db);
  if (cube_late_rollout_) cube_late_rollout_->set_bearoff_db(db);
}

// prefilter_ feeds the trials' N-ply cube decisions and truncation searches. It is also pushed
// into multi-ply checker evaluators; nested rollout evaluators and cube rollouts keep their own.
void RolloutStrategy::set_move_filter(std::shared_ptr<Strategy> filter) {
  prefilter_ = std::move(filter);
  for (const std::shared_ptr<Strategy>* e : {&checker_eval_, &checker_late_eval_, &truncation_eval_}) {
    if (auto* m = dynamic_cast<MultiPlyStrategy*>(e->get())) m->prefilter = prefilter_;
  }
}

// Under dice_mutex_, clearing dice_ and zeroing n_dice_moves_ makes the next rollout draw fresh
// dice from the new seed. Until then n_dice_moves() returns 0.
void RolloutStrategy::set_seed(uint32_t seed) {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  config_.seed = seed;
  dice_.reset();
  n_dice_moves_ = 0;
}

// The local flag is pointed at, so any external cancel flag from the config is no longer read
// after this call.
void RolloutStrategy::cancel() {
  own_cancel_.store(1, std::memory_order_relaxed);
  cancel_ptr_.store(&own_cancel_, std::memory_order_relaxed);
}

// This also redirects the strategy away from an external flag, so a later external cancel is not
// seen.
void RolloutStrategy::reset_cancel() {
  own_cancel_.store(0, std::memory_order_relaxed);
  cancel_ptr_.store(&own_cancel_, std::memory_order_relaxed);
}

// With no external flag and no call to cancel or reset_cancel, the pointer is null and the answer
// is false.
bool RolloutStrategy::is_cancelled() const {
  const std::atomic<uint8_t>* p = cancel_ptr_.load(std::memory_order_relaxed);
  return p != nullptr && p->load(std::memory_order_relaxed) != 0;
}

// The flag reaches nested rollouts among the checker evaluators and both cube rollouts.
// truncation_eval_ is base_ and is not visited.
void RolloutStrategy::set_interrupted(bool on) {
  interrupted_.store(on, std::memory_order_relaxed);
  for (const std::shared_ptr<Strategy>* e : {&checker_eval_, &checker_late_eval_}) {
    if (auto* r = dynamic_cast<RolloutStrategy*>(e->get())) r->set_interrupted(on);
  }
  for (RolloutStrategy* r : {cube_rollout_.get(), cube_late_rollout_.get()}) {
    if (r != nullptr) r->set_interrupted(on);
  }
}

// A positive n_threads is used as given. Otherwise the hardware count is used, dropping to 1 for
// truncated multi-ply rollouts that do not parallelize trials. The result is clamped to between 1
// and n with a floor of 1. For example, 8 hardware threads with n 3 give 3, and n 0 gives 1.
int RolloutStrategy::rollout_thread_count(int n) const {
  int t = config_.n_threads;
  if (t <= 0) {
    t = hardware_threads();
    if (!config_.parallelize_trials && config_.truncation_depth > 0 && config_.decision_ply > 1) t = 1;
  }
  return std::max(1, std::min(n, t));
}

void RolloutStrategy::clear_internal_caches() const {
  // Only checker_eval_'s multi-ply cache is cleared here, not the late evaluator's.
  if (auto* m = dynamic_cast<const MultiPlyStrategy*>(checker_eval_.get())) m->clear_cache();
  {
    std::lock_guard<std::mutex> lock(dice_mutex_);
    // The wipe happens now, or it is deferred until the last running user of the cache ends.
    if (shared_cache_) wipe_shared_cache_locked();
  }
  clear_cubeful_eval_cache();
}

int RolloutStrategy::n_dice_moves() const {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  return n_dice_moves_;
}

// Returns a shared reference, so a later set_seed or regeneration does not free dice that a caller
// still holds.
std::shared_ptr<const RolloutStrategy::Dice> RolloutStrategy::dice() const {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  return dice_;
}

// shared_cache_ is created once and afterwards only wiped, never replaced, so the raw pointer
// stays valid for the strategy's lifetime.
SharedPosCache* RolloutStrategy::shared_cache() const {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  return shared_cache_.get();
}

// The cache is created lazily on first use. The size check runs before this run is counted, so
// with no other users an overfull cache is wiped at once; with other users the wipe is only marked
// as due.
SharedPosCache* RolloutStrategy::begin_shared_cache_use() const {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  if (!shared_cache_) shared_cache_ = std::make_unique<SharedPosCache>();
  if (shared_cache_->inserts() > SharedPosCache::kWipeAt) wipe_shared_cache_locked();
  ++shared_cache_users_;
  return shared_cache_.get();
}

// The last user to leave performs any wipe that was deferred while runs overlapped.
void RolloutStrategy::end_shared_cache_use() const {
  std::lock_guard<std::mutex> lock(dice_mutex_);
  if (--shared_cache_users_ == 0 && shared_wipe_due_) wipe_shared_cache_locked();
}

// A wipe asked for while runs use the cache only sets shared_wipe_due_, and end_shared_cache_use
// performs it later. Callers must hold dice_mutex_ and have a non-null cache.
void RolloutStrategy::wipe_shared_cache_locked() const {
  if (shared_cache_users_ > 0) {
    shared_wipe_due_ = true;
    return;
  }
  shared_cache_->wipe();
  shared_wipe_due_ = false;
}

// --- Strategy slots -----------------------------------------------------------

double RolloutStrategy::evaluate(const Board& post, bool /*race*/) const { return rollout_position(post, {}).equity; }

// A full cubeless rollout with no progress reporting; the race flag is ignored.
Probs RolloutStrategy::evaluate_probs(const Board& post, bool /*race*/) const {
  return rollout_position(post, {}).mean_probs;
}

// The pre-move board is ignored; the rollout starts from the post-move board alone.
Probs RolloutStrategy::evaluate_probs(const Board& post, const Board& /*pre*/) const {
  return rollout_position(post, {}).mean_probs;
}

// This overload does no rollout. It returns the base strategy's choice, or 0 for an empty list.
int RolloutStrategy::best_move_index(const Boards& candidates, bool race) const {
  if (candidates.empty()) return 0;
  return base_->best_move_index(candidates, race);
}

// The base equities rank the candidates, and only those within the filter threshold of the best,
// up to max_moves, are rolled out. For example, equities {0.10, 0.25, 0.22, 0.05} with max_moves 3
// and threshold 0.05 give order 1, 2, 0, 3. Candidate 2 is 0.03 behind and survives, candidate 0
// is 0.15 behind and stops the scan, so two rollouts run.
int RolloutStrategy::best_move_index(const Boards& candidates, const Board& pre) const {
  const int n = static_cast<int>(candidates.size());
  if (n < 2) return 0;
  // Each move choice starts its rollouts from cleared search caches.
  clear_internal_caches();
  std::vector<double> eq(static_cast<std::size_t>(n));
  base_->batch_evaluate_candidates_equity(candidates, pre, eq.data());
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  // Equal base equities keep list order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return eq[a] > eq[b]; });
  // A non-positive max_moves still keeps the best candidate.
  const int max_moves = std::max(1, config_.filter.max_moves);
  const double best = eq[static_cast<std::size_t>(order[0])];
  int survivors = 1;
  while (survivors < n && survivors < max_moves &&
         best - eq[static_cast<std::size_t>(order[static_cast<std::size_t>(survivors)])] <= config_.filter.threshold)
    ++survivors;
  // A lone survivor is returned without any rollout.
  if (survivors == 1) return order[0];
  int choice = order[0];
  double top = 0.0;
  // The strict comparison keeps the earlier, higher-ranked candidate when rollout equities tie.
  for (int s = 0; s < survivors; ++s) {
    const int i = order[static_cast<std::size_t>(s)];
    const double e = rollout_position(candidates[static_cast<std::size_t>(i)], {}).equity;
    if (s == 0 || e > top) {
      top = e;
      choice = i;
    }
  }
  return choice;
}

// A single cube state goes through the multi-state path with n = 1.
int RolloutStrategy::best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                                             float x) const {
  int out = 0;
  best_move_index_cubeful_multi(candidates, pre, &cube, 1, x, &out);
  return out;
}

// When n is non-positive or there are no candidates, out is left untouched. One candidate fills
// every slot with 0. Otherwise the candidates are ranked once per cube state by cubeful value from
// the base probabilities. The shortlists of all states are merged without duplicates, and each
// survivor is rolled out under every state.
void RolloutStrategy::best_move_index_cubeful_multi(const Boards& candidates, const Board& pre,
                                                    const CubeInfo* states, int n, float x, int* out) const {
  const int nc = static_cast<int>(candidates.size());
  if (n <= 0 || nc == 0) return;
  if (nc == 1) {
    std::fill(out, out + n, 0);
    return;
  }
  clear_internal_caches();
  std::vector<Probs> probs(static_cast<std::size_t>(nc));
  for (int i = 0; i < nc; ++i) {
    const Board& c = candidates[static_cast<std::size_t>(i)];
    // Finished games take their exact terminal probabilities instead of the base evaluator's.
    if (const int r = check_game_over(c); r != 0) {
      probs[static_cast<std::size_t>(i)] = terminal_probs_for_result(r);
    } else {
      probs[static_cast<std::size_t>(i)] = base_->evaluate_probs(c, pre);
    }
    clear_impossible_outcomes(probs[static_cast<std::size_t>(i)], c);
  }
  const int max_moves = std::max(1, config_.filter.max_moves);
  std::vector<int> survivors;
  std::vector<std::pair<float, int>> ranked(static_cast<std::size_t>(nc));
  // For example, shortlists {3, 1} for state 0 and {1, 5} for state 1 merge to {3, 1, 5}. That
  // gives nine cubeful rollouts for the two states.
  for (int s = 0; s < n; ++s) {
    for (int i = 0; i < nc; ++i) ranked[static_cast<std::size_t>(i)] = {cl2cf(probs[static_cast<std::size_t>(i)], states[s], x), i};
    // Equal values keep list order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const float top = ranked[0].first;
    for (int r = 0; r < nc && r < max_moves; ++r) {
      // The negated form also ends the shortlist when the gap is NaN. The best entry (r = 0) is
      // always kept.
      if (r > 0 && !(top - ranked[static_cast<std::size_t>(r)].first <= config_.filter.threshold)) break;
      const int i = ranked[static_cast<std::size_t>(r)].second;
      if (std::find(survivors.begin(), survivors.end(), i) == survivors.end()) survivors.push_back(i);
    }
  }
  // A single merged survivor is the answer for every state, and no rollout runs.
  if (survivors.size() == 1) {
    std::fill(out, out + n, survivors[0]);
    return;
  }
  std::vector<double> best(static_cast<std::size_t>(n), 0.0);
  for (std::size_t v = 0; v < survivors.size(); ++v) {
    const Board& c = candidates[static_cast<std::size_t>(survivors[v])];
    for (int j = 0; j < n; ++j) {
      // Every survivor is rolled out under every state, including states whose own shortlist did
      // not contain it. Ties keep the earlier survivor.
      const double e = cubeful_rollout_position(c, states[j], {}).cubeful_equity;
      if (v == 0 || e > best[static_cast<std::size_t>(j)]) {
        best[static_cast<std::size_t>(j)] = e;
        out[j] = survivors[v];
      }
    }
  }
}

}  // namespace tavrin

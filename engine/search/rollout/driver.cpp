// The rollout drivers: dice, move caches, the worker participants that take
// trials in blocks of 8, progress, cancellation, and the reduction of the
// trial records in trial order (so results do not depend on the threads).
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/cube/met.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/detail.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/search/rollout_cancelled.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

using rollout_detail::dice_moves_for;

using rollout_detail::cube_live;
using rollout_detail::SharedCacheScope;

constexpr int kBlock = 8;

// Sum and sum of squares of one quantity over the trials.
struct Moments {
  double s = 0.0;
  double q = 0.0;
  void add(double x) {
    s += x;
    q += x * x;
  }
  double mean(double n) const { return s / n; }
  double se(double n) const {
    const double m = s / n;
    return std::sqrt(std::max(0.0, q / n - m * m) / n);
  }
};

struct TrialSums {
  Moments eq, vr, nd, dt, p[5];
  void add(const TrialResult& r) {
    eq.add(r.equity);
    vr.add(r.vr_equity);
    for (int i = 0; i < 5; ++i) p[i].add(static_cast<double>(r.probs[static_cast<std::size_t>(i)]));
  }
  void add(const CubeTrialResult& r) {
    nd.add(r.nd);
    dt.add(r.dt);
    add(r.trial);
  }
};

RolloutResult cubeless_result(const TrialSums& s, double n) {
  RolloutResult r;
  r.equity = s.eq.mean(n);
  r.std_error = s.eq.se(n);
  for (int i = 0; i < 5; ++i) {
    r.mean_probs[static_cast<std::size_t>(i)] = static_cast<float>(s.p[i].mean(n));
    r.prob_std_errors[static_cast<std::size_t>(i)] = static_cast<float>(s.p[i].se(n));
  }
  r.scalar_vr_equity = s.vr.mean(n);
  r.scalar_vr_se = s.vr.se(n);
  return r;
}

CubeRolloutResult cube_result(const TrialSums& s, double n) {
  CubeRolloutResult r;
  r.equity_nd = s.nd.mean(n);
  r.equity_nd_se = s.nd.se(n);
  r.equity_dt = s.dt.mean(n);
  r.equity_dt_se = s.dt.se(n);
  for (int i = 0; i < 5; ++i) {
    r.probs[static_cast<std::size_t>(i)] = static_cast<float>(s.p[i].mean(n));
    r.prob_std_errors[static_cast<std::size_t>(i)] = static_cast<float>(s.p[i].se(n));
  }
  const Probs& p = r.probs;
  r.cubeless_equity = (2.0f * p[0] - 1.0f) + (p[1] + p[2]) - (p[3] + p[4]);
  r.trial_equity = s.eq.mean(n);
  r.trial_equity_se = s.eq.se(n);
  r.cubeless_se = r.trial_equity_se;
  return r;
}

// The exact result of a finished game, from the side that moved.
Probs finished_probs(int r) { return RolloutStrategy::terminal_probs_for_result(r); }

// The calling thread's search caches, emptied (a new generation: no cost).
void wipe_thread_caches() {
  thread_pos_cache().wipe();
  clear_cubeful_eval_cache();
}

// At the start of a rollout, on the calling thread: its search caches and the
// position cache's hit and miss counters, which then count this rollout only
// (the workers wipe their own caches, not the counters that all share).
void start_rollout_caches() {
  wipe_thread_caches();
  PosCache::reset_counters();
}

// The shared state of one parallel run: trial and progress counters, the
// stop flag, and the first error a participant met.
class ParallelRun {
 public:
  ParallelRun(int n, int interval, const RolloutProgress& progress) : n_(n), interval_(interval), progress_(progress) {}

  // One participant: blocks of 8 trials until they run out, the run stops or
  // stop_requested() says so. Never throws: errors are kept for rethrow().
  template <class Play, class Stop>
  void participant(Play& play, const Stop& stop_requested) {
    try {
      for (;;) {
        if (stop_.load(std::memory_order_relaxed) || stop_requested()) return;
        const int start = next_.fetch_add(kBlock, std::memory_order_relaxed);
        if (start >= n_) return;
        const int end = std::min(start + kBlock, n_);
        for (int i = start; i < end; ++i) play(i);
        if (interval_ > 0) {
          const int d = done_.fetch_add(end - start, std::memory_order_relaxed) + (end - start);
          if (d % interval_ < kBlock || d >= n_) progress_(std::min(d, n_), n_);
        }
      }
    } catch (const rollout_detail::EntryAbandoned&) {
      // Another participant failed while filling an entry; its error is kept.
      stop_.store(true, std::memory_order_relaxed);
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void fail(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::move(e);
    }
    stop_.store(true, std::memory_order_relaxed);
  }

  // After every participant has returned.
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const int n_;
  const int interval_;
  const RolloutProgress& progress_;
  std::atomic<int> next_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};

int progress_interval(const RolloutProgress& progress, int n) { return progress ? std::max(1, n / 100) : 0; }

void make_templates(const CubeInfo& cube, CubefulBranch* t) {
  t[0] = CubefulBranch{};
  t[0].cube = cube;
  // Money results are in units of the cube at the decision, and nothing else
  // in money play without a cube limit depends on the cube's size. So an even
  // cube is halved until odd, with its base: the results stay the same to the
  // bit (float and double scale exactly by powers of two), a cube of 2^29
  // plays as a cube of 1, and the trials' redoubles stay far from the int range.
  if (is_money(cube) && cube.max_cube_value <= 0) {
    while (t[0].cube.cube_value > 1 && t[0].cube.cube_value % 2 == 0) t[0].cube.cube_value /= 2;
  }
  t[0].base_cube = t[0].cube.cube_value;
  t[1] = t[0];
  t[1].cube.cube_value = doubled_cube_value(t[0].cube.cube_value);
  t[1].cube.owner = OPPONENT;
}

}  // namespace

void RolloutStrategy::check_trials(int n) {
  if (n < 1) throw std::invalid_argument("n_trials must be at least 1, got " + std::to_string(n));
}

std::shared_ptr<const RolloutStrategy::Dice> RolloutStrategy::dice_for(int n) const {
  const int m = dice_moves_for(config_.truncation_depth);
  std::lock_guard<std::mutex> lock(dice_mutex_);
  if (!dice_ || m != n_dice_moves_ || static_cast<int>(dice_->size()) < n) {
    auto d = std::make_shared<Dice>();
    tavrin::generate_stratified_dice(n, m, config_.seed, *d);
    dice_ = std::move(d);
    n_dice_moves_ = m;
  }
  return dice_;
}

template <class Play, class Prologue>
void RolloutStrategy::run_trials(int n, int threads, const RolloutProgress& progress, Play&& play,
                                 Prologue&& prologue) const {
  const int interval = progress_interval(progress, n);
  if (std::min(n, threads) > 1) {
    const SharedCacheUse use(*this);
    SharedPosCache* shared = use.cache();
    ParallelRun run(n, interval, progress);
    auto stop = [this] { return stop_requested(); };
    multipy_parallel_run(std::min(n, threads), [&] {
      wipe_thread_caches();
      SharedCacheScope scope(shared);
      try {
        prologue();
      } catch (const rollout_detail::EntryAbandoned&) {
        return;
      } catch (...) {
        run.fail(std::current_exception());
        return;
      }
      run.participant(play, stop);
    });
    run.rethrow();
    if (stop_requested()) throw RolloutCancelled();
    return;
  }
  // One thread: trials in order on the calling thread. The cancellation flag
  // is not read here; an interruption is.
  for (int i = 0; i < n; ++i) {
    if (interrupted()) throw RolloutCancelled();
    play(i);
    if (interval > 0 && ((i + 1) % interval == 0 || i + 1 == n)) progress(i + 1, n);
  }
}

RolloutResult RolloutStrategy::rollout_position(const Board& board, const RolloutProgress& progress) const {
  check_trials(config_.n_trials);
  if (const int r = check_game_over(board); r != 0) {
    RolloutResult res;
    res.mean_probs = finished_probs(r);
    res.equity = nply_equity(res.mean_probs);
    res.scalar_vr_equity = res.equity;
    return res;
  }
  return run_trials_parallel(board, progress);
}

RolloutResult RolloutStrategy::run_trials_parallel(const Board& board, const RolloutProgress& progress) const {
  const int n = config_.n_trials;
  check_trials(n);
  start_rollout_caches();
  const std::shared_ptr<const Dice> dice = dice_for(n);
  const int n_dice = static_cast<int>((*dice)[0].size());
  const int T = rollout_thread_count(n);
  auto move0 = std::make_unique<Move0Cache>();
  auto move1 = std::make_unique<Move1Cache>();
  prefill_move0_cache(flip(board), *move0, T, nullptr, nullptr, 0);
  if (config_.truncation_depth == 0 || config_.truncation_depth >= 2)
    prefill_move1_cache(*move0, *move1, T, nullptr, nullptr, 0);

  std::vector<TrialResult> records(static_cast<std::size_t>(n));
  auto play = [&](int i) {
    records[static_cast<std::size_t>(i)] = run_trial_unified(board, true, nullptr, 0, (*dice)[static_cast<std::size_t>(i)].data(),
                                                             n_dice, move0.get(), move1.get());
  };
  run_trials(n, T, progress, play, [] {});
  TrialSums sums;
  for (const TrialResult& r : records) sums.add(r);
  return cubeless_result(sums, n);
}

// The cube states the move caches of a cube decision are filled with: those
// that move 0 and move 1 of its trials choose by (none where the trials
// choose cubeless), and the cube life of the position.
struct RolloutStrategy::CacheStates {
  CubeInfo states[2];
  int n_move0 = 0;
  int n_move1 = 0;
  float x = 0.0f;
  const CubeInfo* move0() const { return n_move0 > 0 ? states : nullptr; }
  const CubeInfo* move1() const { return n_move1 > 0 ? states : nullptr; }
};

RolloutStrategy::CacheStates RolloutStrategy::cache_states(const Board& board, const CubefulBranch* templates) const {
  CacheStates cs;
  cs.states[0] = templates[0].cube;
  cs.states[1] = templates[1].cube;
  const bool cubeful = config_.cubeful_trial_moves && (cube_live(templates[0].cube) || cube_live(templates[1].cube));
  const int W = config_.cubeful_late_threshold > 0 ? config_.cubeful_late_threshold : config_.ultra_late_threshold;
  cs.n_move1 = cubeful ? 2 : 0;
  cs.n_move0 = cubeful && W > 0 ? 2 : 0;
  cs.x = cube_efficiency(Probs{}, is_race(board), board);
  return cs;
}

void RolloutStrategy::fill_cube_cache_entry(const Board& board, int k, Move0Cache& move0, Move1Cache* move1,
                                            const CacheStates& cs) const {
  const std::size_t i = static_cast<std::size_t>(k);
  rollout_detail::fill_if_unclaimed(move0.state[i],
                                    [&] { fill_move0_entry(board, move0, k, cs.move0(), cs.n_move0, cs.x); });
  if (move1 == nullptr) return;
  rollout_detail::fill_if_unclaimed(move1->state[i], [&] {
    rollout_detail::wait_ready(move0.state[i]);
    populate_move1_cache_entry(move0, k, move1->entries[i], cs.move1(), cs.n_move1);
  });
}

void RolloutStrategy::prefill_cube_caches(const Board& board, Move0Cache& move0, Move1Cache* move1,
                                          const CacheStates& cs) const {
  prefill_move0_cache(board, move0, 1, nullptr, cs.move0(), cs.n_move0);
  if (move1 != nullptr) prefill_move1_cache(move0, *move1, 1, nullptr, cs.move1(), cs.n_move1);
}

void RolloutStrategy::run_cube_trials(const Board& board, const CubefulBranch* templates, const Dice& dice, int n,
                                      int n_dice, Move0Cache& move0, Move1Cache* move1, bool caches_ready,
                                      const RolloutProgress& progress, std::vector<CubeTrialResult>& out) const {
  const int T = rollout_thread_count(n);
  out.assign(static_cast<std::size_t>(n), CubeTrialResult{});
  auto play = [&](int i) {
    CubefulBranch br[2] = {templates[0], templates[1]};
    const TrialResult tr =
        run_trial_unified(board, false, br, 2, dice[static_cast<std::size_t>(i)].data(), n_dice, &move0, move1);
    out[static_cast<std::size_t>(i)] = {br[0].result, br[1].result, tr};
  };
  if (caches_ready) {
    run_trials(n, T, progress, play, [] {});
    return;
  }
  const CacheStates cs = cache_states(board, templates);
  if (std::min(n, T) > 1) {
    // The participants fill the 21 cache entries first, then play trials;
    // a trial that needs an entry not ready yet claims it or waits for it.
    std::atomic<int> roll{0};
    run_trials(n, T, progress, play, [&] {
      for (int k = roll.fetch_add(1); k < 21; k = roll.fetch_add(1)) fill_cube_cache_entry(board, k, move0, move1, cs);
    });
    return;
  }
  prefill_cube_caches(board, move0, move1, cs);
  run_trials(n, T, progress, play, [] {});
}

CubeRolloutResult RolloutStrategy::cubeful_cube_decision(const Board& board, const CubeInfo& cube,
                                                         const RolloutProgress& progress) const {
  const int n = config_.n_trials;
  check_trials(n);
  start_rollout_caches();
  CubefulBranch templates[2];
  make_templates(cube, templates);
  auto move0 = std::make_unique<Move0Cache>();
  auto move1 = std::make_unique<Move1Cache>();
  const bool use_move1 = config_.truncation_depth == 0 || config_.truncation_depth >= 2;
  const std::shared_ptr<const Dice> dice = dice_for(n);
  std::vector<CubeTrialResult> records;
  run_cube_trials(board, templates, *dice, n, static_cast<int>((*dice)[0].size()), *move0,
                  use_move1 ? move1.get() : nullptr, false, progress, records);
  TrialSums sums;
  for (const CubeTrialResult& r : records) sums.add(r);
  CubeRolloutResult res = cube_result(sums, n);
  res.batches_run = 1;
  res.trials_run = n;
  res.converged = true;
  return res;
}

CubeRolloutResult RolloutStrategy::cubeful_cube_decision_batched(const Board& board, const CubeInfo& cube,
                                                                 const RolloutProgress& progress) const {
  const int n = config_.n_trials;
  check_trials(n);
  const int B = std::max(1, config_.max_batches);
  const int m = dice_moves_for(config_.truncation_depth);
  start_rollout_caches();
  CubefulBranch templates[2];
  make_templates(cube, templates);
  auto move0 = std::make_unique<Move0Cache>();
  auto move1 = std::make_unique<Move1Cache>();
  Move1Cache* m1 = config_.truncation_depth == 0 || config_.truncation_depth >= 2 ? move1.get() : nullptr;

  // The move caches, filled once before the first batch.
  const int T = rollout_thread_count(n);
  const CacheStates cs = cache_states(board, templates);
  if (std::min(n, T) > 1) {
    const SharedCacheUse use(*this);
    SharedPosCache* shared = use.cache();
    std::atomic<int> roll{0};
    ParallelRun fill(0, 0, progress);
    multipy_parallel_run(std::min(n, T), [&] {
      wipe_thread_caches();
      SharedCacheScope scope(shared);
      try {
        for (int k = roll.fetch_add(1); k < 21; k = roll.fetch_add(1)) fill_cube_cache_entry(board, k, *move0, m1, cs);
      } catch (const rollout_detail::EntryAbandoned&) {
      } catch (...) {
        fill.fail(std::current_exception());
      }
    });
    fill.rethrow();
  } else {
    prefill_cube_caches(board, *move0, m1, cs);
  }

  TrialSums sums;
  int64_t c = 0;
  int batches = 0;
  bool converged = false;
  Dice dice;
  std::vector<CubeTrialResult> records;
  for (int b = 0;; ++b) {
    if (b == B) break;
    tavrin::generate_stratified_dice(n, m, config_.seed - static_cast<uint32_t>(b) * 1640531527u, dice);
    run_cube_trials(board, templates, dice, n, m, *move0, m1, true, progress, records);
    for (const CubeTrialResult& r : records) sums.add(r);
    c += n;
    ++batches;
    const double se = sums.nd.se(static_cast<double>(c));
    if (!(config_.target_se > 0.0 && config_.target_se < se)) {
      converged = true;
      break;
    }
  }
  CubeRolloutResult res = cube_result(sums, static_cast<double>(c));
  res.batches_run = batches;
  res.trials_run = c;
  res.converged = converged;
  return res;
}

CubefulRolloutResult RolloutStrategy::cubeful_rollout_position(const Board& board, const CubeInfo& cube,
                                                               const RolloutProgress& progress) const {
  check_trials(config_.n_trials);
  const bool match = cube.away1 != 0 || cube.away2 != 0;
  CubefulRolloutResult res;
  if (const int r = check_game_over(board); r != 0) {
    const Probs p = finished_probs(r);
    const double eq = nply_equity(p);
    if (match) {
      res.cubeful_equity = mwc2eq(cubeless_mwc(p, cube.away1, cube.away2, cube.cube_value, cube.is_crawford),
                                  cube.away1, cube.away2, cube.cube_value, cube.is_crawford);
    } else {
      res.cubeful_equity = cube.jacoby && cube.owner == CENTERED ? 2.0 * p[0] - 1.0 : eq;
    }
    res.equity = eq;
    res.scalar_vr_equity = eq;
    res.probs = p;
    return res;
  }
  // The opponent is on roll, with his view of the cube.
  const CubeInfo oc = rollout_detail::turned(cube);
  const CubeRolloutResult R = cubeful_cube_decision(flip(board), oc, progress);
  double V;
  double se;
  const bool dead = oc.max_cube_value >= 1 && oc.cube_value >= oc.max_cube_value;
  if (!match) {
    if (dead || oc.owner == OPPONENT) {
      V = R.equity_nd;
      se = R.equity_nd_se;
    } else {
      const double B = R.equity_dt < 0.0 && oc.beaver ? 2.0 * R.equity_dt : R.equity_dt;
      const double C = std::min(B, 1.0);
      V = std::max(C, R.equity_nd);
      se = C > R.equity_nd ? (B > 1.0 ? 0.0 : R.equity_dt_se) : R.equity_nd_se;
    }
  } else {
    double value = R.equity_nd;
    double E = R.equity_nd_se;
    if (!dead && can_double_match(oc.away1, oc.away2, oc.cube_value, oc.owner, oc.is_crawford)) {
      const double DP = dp_mwc(oc.away1, oc.away2, oc.cube_value, oc.is_crawford);
      const double DT = R.equity_dt;
      if (std::min(DP, DT) > R.equity_nd || (oc.away1 >= 2 && oc.away2 == 1 && !oc.is_crawford)) {
        value = std::min(DP, DT);
        E = DT <= DP ? R.equity_dt_se : 0.0;
      }
    }
    auto to_eq = [&](double mwc) {
      return static_cast<double>(mwc2eq(static_cast<float>(mwc), oc.away1, oc.away2, oc.cube_value, oc.is_crawford));
    };
    V = to_eq(value);
    const double s = std::max(E, 0.001);
    se = std::abs(to_eq(value + s) - to_eq(value - s)) / (2.0 * s) * E;
  }
  res.cubeful_equity = -V;
  res.cubeful_se = se;
  res.equity = -R.cubeless_equity;
  res.std_error = R.cubeless_se;
  res.probs = invert_probs(R.probs);
  const Probs& e = R.prob_std_errors;
  res.prob_std_errors = {e[0], e[3], e[4], e[1], e[2]};
  res.scalar_vr_equity = -R.trial_equity;
  res.scalar_vr_se = R.trial_equity_se;
  return res;
}

}  // namespace tavrin

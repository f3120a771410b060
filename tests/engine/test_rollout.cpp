// Rollouts: stratified dice, construction, drivers (reproducibility on any
// number of threads, progress, cancellation, failures), trials and the
// strategy's slots.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/bearoff_db.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/rollout/rollout_strategy.h"
#include "engine/search/rollout_cancelled.h"
#include "tests/engine/cube_states.h"
#include "tests/engine/search_fixtures.h"

namespace tavrin {
namespace {

using testing::contact_position;
using testing::short_race;
using testing::small_five_networks;

RolloutConfig config(int trials, int depth, int threads) {
  RolloutConfig c;
  c.n_trials = trials;
  c.truncation_depth = depth;
  c.n_threads = threads;
  return c;
}

// A post-move position (the mover has positive counts) with contact.
Board contact_post() { return possible_boards(contact_position(), 5, 2)[0]; }

void expect_same(const RolloutResult& a, const RolloutResult& b) {
  EXPECT_EQ(a.equity, b.equity);
  EXPECT_EQ(a.std_error, b.std_error);
  EXPECT_EQ(a.mean_probs, b.mean_probs);
  EXPECT_EQ(a.prob_std_errors, b.prob_std_errors);
  EXPECT_EQ(a.scalar_vr_equity, b.scalar_vr_equity);
}

void expect_same(const CubeRolloutResult& a, const CubeRolloutResult& b) {
  EXPECT_EQ(a.equity_nd, b.equity_nd);
  EXPECT_EQ(a.equity_dt, b.equity_dt);
  EXPECT_EQ(a.equity_nd_se, b.equity_nd_se);
  EXPECT_EQ(a.probs, b.probs);
  EXPECT_EQ(a.trial_equity, b.trial_equity);
}

// ---- Dice --------------------------------------------------------------------

TEST(RolloutDice, StratifiedOverFirstAndSecondRolls) {
  RolloutDice dice;
  generate_stratified_dice(1296, 12, 42, dice);
  std::set<int> first;
  std::set<int> pairs;
  for (int t = 0; t < 1296; ++t) {
    const auto& d = dice[static_cast<std::size_t>(t)];
    const int c0 = (d[0].first - 1) * 6 + d[0].second - 1;
    const int c1 = (d[1].first - 1) * 6 + d[1].second - 1;
    if (t < 36) first.insert(c0);
    pairs.insert(c0 * 36 + c1);
  }
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(pairs.size(), 1296u);
}

TEST(RolloutDice, TrialsDependOnSeedTrialAndMoveOnly) {
  RolloutDice a, b, c;
  generate_stratified_dice(40, 200, 7, a);
  generate_stratified_dice(100, 200, 7, b);
  generate_stratified_dice(40, 200, 8, c);
  for (int t = 0; t < 40; ++t) EXPECT_EQ(a[static_cast<std::size_t>(t)], b[static_cast<std::size_t>(t)]);
  EXPECT_NE(a, c);
  for (const auto& trial : b) {
    for (const auto& [d1, d2] : trial) {
      EXPECT_TRUE(d1 >= 1 && d1 <= 6 && d2 >= 1 && d2 <= 6);
    }
  }
  generate_stratified_dice(3, 0, 7, a);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].empty());
  generate_stratified_dice(0, 10, 7, a);
  EXPECT_TRUE(a.empty());
}

// ---- Construction --------------------------------------------------------------

TEST(RolloutStrategy, DefaultConfigUsesTheBaseForCheckerPlay) {
  auto base = small_five_networks();
  RolloutStrategy s(base, RolloutConfig{});
  EXPECT_EQ(s.n_dice_moves(), 17);
  EXPECT_EQ(s.trunc_ply(), 1);
  EXPECT_EQ(s.checker_eval(), base);
  EXPECT_EQ(s.checker_late_eval(), base);
  EXPECT_EQ(s.cube_cfg().ply, 1);
  EXPECT_EQ(s.cube_late_cfg().ply, 1);
  EXPECT_EQ(s.cube_rollout(), nullptr);
  EXPECT_EQ(s.truncation_eval(), base);
  EXPECT_EQ(s.dice()->size(), 36u);
  // The shared position cache waits for the first parallel rollout.
  EXPECT_EQ(s.shared_cache(), nullptr);
  RolloutStrategy untruncated(base, config(36, 0, 1));
  EXPECT_EQ(untruncated.n_dice_moves(), 200);
}

TEST(RolloutStrategy, TrialEvaluatorsFollowTheirSettings) {
  auto base = small_five_networks();
  {
    RolloutConfig c;
    c.decision_ply = 3;
    c.late_ply = 2;
    RolloutStrategy s(base, c);
    auto* e = dynamic_cast<MultiPlyStrategy*>(s.checker_eval().get());
    auto* l = dynamic_cast<MultiPlyStrategy*>(s.checker_late_eval().get());
    ASSERT_TRUE(e && l);
    EXPECT_NE(e, l);
    EXPECT_EQ(e->n_plies(), 3);
    EXPECT_EQ(l->n_plies(), 2);
    EXPECT_EQ(e->move_filter().max_moves, 2);
  }
  {
    RolloutConfig c;
    c.checker = {2, 0, 5, 1};
    RolloutStrategy s(base, c);
    auto* e = dynamic_cast<MultiPlyStrategy*>(s.checker_eval().get());
    auto* l = dynamic_cast<MultiPlyStrategy*>(s.checker_late_eval().get());
    ASSERT_TRUE(e && l);
    EXPECT_NE(e, l);
    EXPECT_EQ(l->n_plies(), 2);
  }
  {
    RolloutConfig c;
    c.cube = {0, 144, 5, 1};
    RolloutStrategy s(base, c);
    ASSERT_NE(s.cube_rollout(), nullptr);
    ASSERT_NE(s.cube_late_rollout(), nullptr);
    EXPECT_NE(s.cube_rollout(), s.cube_late_rollout());
    EXPECT_EQ(s.cube_rollout()->config().n_trials, 144);
    EXPECT_EQ(s.cube_rollout()->config().truncation_depth, 5);
    EXPECT_EQ(s.cube_rollout()->config().n_threads, 1);
  }
}

TEST(RolloutStrategy, ThreadCountRule) {
  struct Case {
    const char* name;
    int threads;
    bool parallelize;
    int depth;
    int ply;
    int n;
    int expected;  // 0: the hardware's count
  };
  const Case cases[] = {
      {"explicit", 3, false, 7, 1, 100, 3},
      {"fewer items", 8, false, 7, 1, 2, 2},
      {"deep truncated search stays on one thread", 0, false, 7, 2, 100, 1},
      {"unless asked to parallelise", 0, true, 7, 2, 100, 0},
      {"hardware", 0, false, 7, 1, 100000, 0},
  };
  const int hw = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (const Case& c : cases) {
    RolloutConfig cfg = config(36, c.depth, c.threads);
    cfg.parallelize_trials = c.parallelize;
    cfg.decision_ply = c.ply;
    RolloutStrategy s(small_five_networks(), cfg);
    EXPECT_EQ(s.rollout_thread_count(c.n), c.expected == 0 ? std::min(hw, c.n) : c.expected) << c.name;
  }
}

TEST(RolloutStrategy, CancellationFollowsTheFlagItPointsTo) {
  std::atomic<uint8_t> outside{1};
  RolloutConfig c;
  c.cancel_flag = &outside;
  RolloutStrategy s(small_five_networks(), c);
  EXPECT_TRUE(s.is_cancelled());  // the outside flag until the first reset
  s.reset_cancel();
  EXPECT_FALSE(s.is_cancelled());
  s.cancel();
  EXPECT_TRUE(s.is_cancelled());
  EXPECT_EQ(outside.load(), 1);
  RolloutStrategy fresh(small_five_networks(), RolloutConfig{});
  EXPECT_FALSE(fresh.is_cancelled());
}

// ---- Drivers -------------------------------------------------------------------

TEST(RolloutDrivers, FinishedGamesAreExact) {
  RolloutStrategy s(small_five_networks(), config(36, 7, 1));
  Board gammon{};  // the mover has borne off, the opponent nothing
  gammon[12] = -15;
  const RolloutResult r = s.rollout_position(gammon, {});
  EXPECT_EQ(r.equity, 2.0);
  EXPECT_EQ(r.mean_probs, (Probs{1, 1, 0, 0, 0}));
  EXPECT_EQ(r.std_error, 0.0);
  CubeInfo jacoby;
  jacoby.jacoby = true;
  const CubefulRolloutResult cf = s.cubeful_rollout_position(gammon, jacoby, {});
  EXPECT_EQ(cf.cubeful_equity, 1.0);
  EXPECT_EQ(cf.equity, 2.0);
}

TEST(RolloutDrivers, ZeroOrNegativeTrialsAreRefused) {
  for (int n : {0, -5}) {
    RolloutStrategy s(small_five_networks(), config(n, 7, 1));
    EXPECT_THROW(s.rollout_position(contact_post(), {}), std::invalid_argument);
    EXPECT_THROW(s.cubeful_cube_decision(contact_position(), CubeInfo{}, {}), std::invalid_argument);
    EXPECT_THROW(s.cubeful_cube_decision_batched(contact_position(), CubeInfo{}, {}), std::invalid_argument);
    EXPECT_THROW(s.cubeful_rollout_position(contact_post(), CubeInfo{}, {}), std::invalid_argument);
  }
}

// The same seed gives the same result bit for bit on any number of threads.
TEST(RolloutDrivers, ResultsDoNotDependOnThreads) {
  struct Case {
    const char* name;
    int trials;
    int depth;
    int decision_ply;
  };
  const Case cases[] = {
      {"truncated", 72, 7, 1},
      {"to the end", 37, 0, 1},
      {"two-ply trials", 16, 3, 2},
  };
  for (const Case& c : cases) {
    RolloutResult one;
    CubeRolloutResult cube_one;
    for (int threads : {1, 3, 8}) {
      RolloutConfig cfg = config(c.trials, c.depth, threads);
      cfg.decision_ply = c.decision_ply;
      cfg.parallelize_trials = true;
      RolloutStrategy s(small_five_networks(), cfg);
      const RolloutResult r = s.rollout_position(contact_post(), {});
      const CubeRolloutResult cr = s.cubeful_cube_decision(contact_position(), CubeInfo{}, {});
      if (threads == 1) {
        one = r;
        cube_one = cr;
        // A second run with the same strategy gives the same again.
        expect_same(s.rollout_position(contact_post(), {}), one);
      } else {
        SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
        expect_same(r, one);
        expect_same(cr, cube_one);
      }
    }
    EXPECT_GT(one.std_error, 0.0) << c.name;
  }
}

TEST(RolloutDrivers, BatchedWithoutTargetIsOneUnbatchedRun) {
  RolloutStrategy s(small_five_networks(), config(36, 5, 2));
  const CubeRolloutResult a = s.cubeful_cube_decision(contact_position(), CubeInfo{}, {});
  const CubeRolloutResult b = s.cubeful_cube_decision_batched(contact_position(), CubeInfo{}, {});
  expect_same(a, b);
  EXPECT_EQ(b.batches_run, 1);
  EXPECT_TRUE(b.converged);
  s.config().target_se = 1e-9;
  s.config().max_batches = 3;
  const CubeRolloutResult c = s.cubeful_cube_decision_batched(contact_position(), CubeInfo{}, {});
  EXPECT_EQ(c.batches_run, 3);
  EXPECT_EQ(c.trials_run, 108);
  EXPECT_FALSE(c.converged);
}

TEST(RolloutDrivers, ProgressReachesTheTotal) {
  for (int threads : {1, 4}) {
    RolloutStrategy s(small_five_networks(), config(36, 3, threads));
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
    s.rollout_position(contact_post(), [&](int done, int total) {
      EXPECT_EQ(total, 36);
      EXPECT_LE(done, total);
      ++calls;
      if (done == total) last = done;
    });
    EXPECT_EQ(last.load(), 36);
    if (threads == 1) {
      EXPECT_EQ(calls.load(), 36);  // interval 1, after every trial
    }
  }
}

TEST(RolloutDrivers, CancellationStopsParallelRunsOnly) {
  RolloutStrategy parallel(small_five_networks(), config(64, 3, 4));
  parallel.cancel();
  EXPECT_THROW(parallel.rollout_position(contact_post(), {}), RolloutCancelled);
  EXPECT_THROW(parallel.cubeful_cube_decision(contact_position(), CubeInfo{}, {}), RolloutCancelled);
  parallel.reset_cancel();
  EXPECT_NO_THROW(parallel.rollout_position(contact_post(), {}));

  RolloutStrategy single(small_five_networks(), config(16, 3, 1));
  single.cancel();
  EXPECT_NO_THROW(single.rollout_position(contact_post(), {}));
  // An interruption stops every run.
  single.interrupt();
  EXPECT_THROW(single.rollout_position(contact_post(), {}), RolloutCancelled);
  single.clear_interrupt();
  // It also stops the nested rollouts inside trials, which can run long.
  RolloutConfig nested_cfg = config(16, 3, 1);
  nested_cfg.cube = {0, 4, 2, 1};
  nested_cfg.checker = {0, 4, 2, 1};
  RolloutStrategy nested(small_five_networks(), nested_cfg);
  auto* checker = dynamic_cast<RolloutStrategy*>(nested.checker_eval().get());
  ASSERT_NE(checker, nullptr);
  nested.interrupt();
  EXPECT_THROW(nested.cube_rollout()->cubeful_cube_decision(contact_position(), CubeInfo{}, {}), RolloutCancelled);
  EXPECT_THROW(checker->rollout_position(contact_post(), {}), RolloutCancelled);
  nested.clear_interrupt();
  EXPECT_NO_THROW(nested.cube_rollout()->cubeful_cube_decision(contact_position(), CubeInfo{}, {}));

  // Cancelled from a progress report: the run stops before its next blocks.
  RolloutStrategy s(small_five_networks(), config(400, 3, 2));
  std::atomic<int> reports{0};
  EXPECT_THROW(s.rollout_position(contact_post(),
                                  [&](int, int) {
                                    ++reports;
                                    s.cancel();
                                  }),
               RolloutCancelled);
  EXPECT_LT(reports.load(), 100);
}

// Forwards to inner; before each evaluation, runs the hook with the count of
// evaluations so far, this one included (over all threads).
class HookedStrategy : public Strategy {
 public:
  using Hook = std::function<void(int64_t)>;
  HookedStrategy(std::shared_ptr<Strategy> inner, Hook hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  double evaluate(const Board& post, bool race) const override {
    tick();
    return inner_->evaluate(post, race);
  }
  Probs evaluate_probs(const Board& post, bool race) const override {
    tick();
    return inner_->evaluate_probs(post, race);
  }
  Probs evaluate_probs(const Board& post, const Board& pre) const override {
    tick();
    return inner_->evaluate_probs(post, pre);
  }
  // Between runs only.
  void set_hook(Hook hook) {
    hook_ = std::move(hook);
    count_ = 0;
  }
  int64_t count() const { return count_; }

 private:
  void tick() const {
    const int64_t n = ++count_;
    if (hook_) hook_(n);
  }
  std::shared_ptr<Strategy> inner_;
  Hook hook_;
  mutable std::atomic<int64_t> count_{0};
};

// Ctrl-C reaches a trial between its moves: trials of whole games (or of deep
// searches) do not play on to their end once the strategy is interrupted, and
// the strategy works as before once the interruption is cleared.
TEST(RolloutDrivers, AnInterruptionStopsTrialsBetweenMoves) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    auto base = std::make_shared<HookedStrategy>(small_five_networks(), nullptr);
    RolloutStrategy s(base, config(threads, 0, threads));  // a game to its end on each thread
    const auto interrupt_at = [&](int64_t at) {
      base->set_hook([&s, at](int64_t n) {
        if (n == at) s.interrupt();
      });
    };
    const RolloutResult whole = s.rollout_position(contact_post(), {});
    const int64_t evaluations = base->count();
    // Interrupted at once, the run stops before its first trial: what it
    // evaluated is the set-up that precedes the trials.
    interrupt_at(1);
    EXPECT_THROW(s.rollout_position(contact_post(), {}), RolloutCancelled);
    const int64_t before_trials = base->count();
    s.clear_interrupt();
    const int64_t in_trials = evaluations - before_trials;
    ASSERT_GT(in_trials, 2000);  // many moves: a stop at the trials' end would come late

    interrupt_at(before_trials + in_trials / 10);
    EXPECT_THROW(s.rollout_position(contact_post(), {}), RolloutCancelled);
    EXPECT_LT(base->count(), before_trials + in_trials / 2);

    s.clear_interrupt();
    base->set_hook(nullptr);
    expect_same(s.rollout_position(contact_post(), {}), whole);
  }
}

// A worker that fails (also while it fills a shared cache entry) makes the
// whole run stop, and its error reaches the caller: no thread waits for ever.
TEST(RolloutConcurrent, AWorkerFailureReachesTheCaller) {
  for (int fail_at : {1, 30, 2000, 20000}) {
    for (int ply : {1, 2}) {
      RolloutConfig c = config(64, 4, 4);
      c.decision_ply = ply;
      c.parallelize_trials = true;
      RolloutStrategy s(std::make_shared<HookedStrategy>(small_five_networks(),
                                                         [fail_at](int64_t n) {
                                                           if (n == fail_at) throw std::runtime_error("evaluator failed");
                                                         }),
                        c);
      try {
        s.cubeful_cube_decision(contact_position(), CubeInfo{}, {});
        ADD_FAILURE() << "no error, fail_at " << fail_at;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "evaluator failed");
      }
    }
  }
}

// Small parallel runs of every driver, with two-ply trials (the shared
// position cache) and a nested cube rollout, against one thread.
TEST(RolloutConcurrent, ParallelRunsMatchOneThread) {
  struct Run {
    RolloutResult cubeless;
    CubeRolloutResult cube;
    CubeRolloutResult batched;
  };
  auto run = [](int threads) {
    RolloutConfig c = config(16, 3, threads);
    c.checker = {2, 0, 5, 1};
    c.truncation_ply = 2;
    c.cube = {0, 4, 1, 1};
    c.target_se = 1e-9;
    c.max_batches = 2;
    RolloutStrategy s(small_five_networks(), c);
    return Run{s.rollout_position(contact_post(), {}), s.cubeful_cube_decision(contact_position(), CubeInfo{}, {}),
               s.cubeful_cube_decision_batched(contact_position(), CubeInfo{}, {})};
  };
  const Run one = run(1);
  const Run four = run(4);
  expect_same(one.cubeless, four.cubeless);
  expect_same(one.cube, four.cube);
  expect_same(one.batched, four.batched);
}

// Clearing the caches while a run of the strategy uses its shared position
// cache (another thread's move choice or clear): the table is wiped when the
// run ends, not under its workers; with no run under way, at once.
TEST(RolloutConcurrent, AWipeAskedForDuringARunWaitsForItsEnd) {
  RolloutConfig c = config(32, 1, 2);
  c.decision_ply = 2;  // two-ply truncation: every trial looks in the shared cache
  RolloutStrategy s(small_five_networks(), c);
  const RolloutResult undisturbed = s.rollout_position(contact_post(), {});
  ASSERT_NE(s.shared_cache(), nullptr);
  EXPECT_GT(s.shared_cache()->inserts(), 0u);
  s.clear_internal_caches();
  EXPECT_EQ(s.shared_cache()->inserts(), 0u);

  std::atomic<int> kept{0};
  const RolloutResult r = s.rollout_position(contact_post(), [&](int, int) {
    s.clear_internal_caches();
    if (s.shared_cache()->inserts() > 0) ++kept;
  });
  EXPECT_GT(kept.load(), 0);
  EXPECT_EQ(s.shared_cache()->inserts(), 0u);
  expect_same(r, undisturbed);
}

TEST(RolloutDrivers, MoneyCubeDecisionBranches) {
  RolloutStrategy s(small_five_networks(), config(72, 5, 2));
  const CubeRolloutResult r = s.cubeful_cube_decision(contact_position(), CubeInfo{}, {});
  EXPECT_EQ(r.trials_run, 72);
  EXPECT_GT(r.equity_nd_se, 0.0);
  // The double/take branch is in units of the cube before doubling: about twice as far from 0.
  EXPECT_LE(std::abs(r.equity_dt), 2.0 * std::abs(r.equity_nd) + 1.0);
  // A dead cube: no cube action, both branches give the cubeless result scaled.
  CubeInfo dead;
  dead.max_cube_value = 1;
  const CubeRolloutResult d = s.cubeful_cube_decision(contact_position(), dead, {});
  EXPECT_DOUBLE_EQ(d.equity_nd, d.trial_equity);
  EXPECT_DOUBLE_EQ(d.equity_dt, 2.0 * d.trial_equity);
}

// Money results are in units of the cube, so a cube of 2^29 plays exactly as
// a cube of 1. The largest cubes, money or match, with or without beavers,
// never leave the int range however often trials redouble (the sanitizer
// build reports any overflow).
TEST(RolloutDrivers, HugeCubesPlayAsSmallOnesAndNeverOverflow) {
  RolloutStrategy s(small_five_networks(), config(16, 12, 2));
  CubeInfo beavers;
  beavers.beaver = true;
  CubeInfo beavers_huge = beavers;
  beavers_huge.cube_value = 1 << 29;
  expect_same(s.cubeful_cube_decision(contact_position(), beavers_huge, {}),
              s.cubeful_cube_decision(contact_position(), beavers, {}));
  beavers.cube_value = INT32_MAX / 2;
  const CubeInfo huge[] = {beavers, CubeInfo(INT32_MAX / 2 - 2, PLAYER), CubeInfo(INT32_MAX, CENTERED),
                           testing::match_state(INT32_MAX, INT32_MAX, INT32_MAX / 2, CENTERED)};
  for (const CubeInfo& c : huge) {
    SCOPED_TRACE("cube " + std::to_string(c.cube_value));
    const CubeRolloutResult r = s.cubeful_cube_decision(contact_position(), c, {});
    EXPECT_TRUE(std::isfinite(r.equity_nd) && std::isfinite(r.equity_dt));
    EXPECT_TRUE(std::isfinite(s.cubeful_rollout_position(contact_post(), c, {}).cubeful_equity));
  }
}

TEST(RolloutDrivers, NewSeedNewDice) {
  RolloutStrategy s(small_five_networks(), config(36, 5, 1));
  const RolloutResult a = s.rollout_position(contact_post(), {});
  s.config().seed = 7;  // the cached dice stay
  expect_same(s.rollout_position(contact_post(), {}), a);
  s.set_seed(7);
  EXPECT_NE(s.rollout_position(contact_post(), {}).equity, a.equity);
  // More trials than cached dice: dice for every trial.
  s.config().n_trials = 100;
  EXPECT_EQ(s.rollout_position(contact_post(), {}).std_error > 0.0, true);
  EXPECT_EQ(s.dice()->size(), 100u);
}

// ---- Trials, move choice, bearoff -----------------------------------------------

TEST(RolloutTrial, VarianceReductionOffGivesRawOutcomes) {
  RolloutConfig c = config(36, 0, 1);
  c.enable_vr = false;
  RolloutStrategy s(small_five_networks(), c);
  const Board race = short_race();
  const auto dice = s.dice();
  for (int t = 0; t < 5; ++t) {
    const TrialResult r =
        s.run_trial_unified(flip(race), true, nullptr, 0, (*dice)[static_cast<std::size_t>(t)].data(), 200, nullptr, nullptr);
    // Played to the end: a plain single win or loss of the root side.
    EXPECT_TRUE(r.probs[0] == 0.0f || r.probs[0] == 1.0f);
    EXPECT_EQ(r.equity, r.vr_equity);
    EXPECT_EQ(r.equity, r.probs[0] == 1.0f ? 1.0 : -1.0);
  }
}

TEST(RolloutMoveChoice, NoMoveOneMoveAndTerminalProbabilities) {
  auto base = small_five_networks();
  RolloutStrategy s(base, RolloutConfig{});
  EXPECT_EQ(RolloutStrategy::terminal_probs_for_result(0), (Probs{0.5f, 0, 0, 0, 0}));
  EXPECT_EQ(RolloutStrategy::terminal_probs_for_result(-2), (Probs{0, 0, 0, 1, 0}));
  int chosen = 5;
  s.best_move_probs_for_candidates(contact_position(), {}, *base, &chosen, nullptr, 0, 0.0f);
  EXPECT_EQ(chosen, -1);
  const Boards one = {contact_post()};
  CubeInfo states[6];
  s.best_move_probs_for_candidates(contact_position(), one, *base, &chosen, states, 6, 0.68f);
  EXPECT_EQ(chosen, 0);
}

TEST(RolloutStrategy, KeepsItsBearoffDatabaseAlive) {
  auto db = std::make_shared<BearoffDB>();
  db->generate();
  std::weak_ptr<BearoffDB> watch = db;
  RolloutConfig c = config(36, 3, 1);
  c.decision_ply = 2;
  RolloutStrategy s(small_five_networks(), c);
  s.set_bearoff_db(std::shared_ptr<const BearoffDB>(db));
  db.reset();
  EXPECT_FALSE(watch.expired());
  ASSERT_NE(s.bearoff_base(), nullptr);
  const Board race = short_race();
  const RolloutResult r = s.rollout_position(flip(race), {});
  EXPECT_GE(r.mean_probs[0], 0.0f);
  s.set_bearoff_db(nullptr);
  EXPECT_EQ(s.bearoff_base(), nullptr);
}

// Both sides in the bearoff database: every value a trial meets is exact, so
// with the luck of every roll removed each trial gives the position's value
// and the standard error is only the database's rounding. (A trial that went
// on from another board than the one it played at move 0 would add that
// board's difference as luck.)
TEST(RolloutTrial, ExactBearoffValuesLeaveNoLuck) {
  auto db = std::make_shared<BearoffDB>();
  db->generate();
  const Board pre = {0, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -1, -2, -3, 0, 0};
  for (int threads : {1, 4}) {
    RolloutConfig c = config(37, 0, threads);  // not a multiple of 36: the luck of move 0 is removed too
    RolloutStrategy s(small_five_networks(), c);
    s.set_bearoff_db(std::shared_ptr<const BearoffDB>(db));
    const RolloutResult r = s.rollout_position(flip(pre), {});
    EXPECT_LT(r.std_error, 2e-3) << threads << " threads";
  }
}

TEST(RolloutStrategy, MoveChoiceRollsOutOnlyTheSurvivors) {
  auto base = small_five_networks();
  RolloutConfig c = config(36, 3, 1);
  c.filter = {1, 0.0f};
  RolloutStrategy s(base, c);
  const Boards plays = testing::contact_plays();
  // One survivor: the base's best play, without a rollout.
  EXPECT_EQ(s.best_move_index(plays, contact_position()), base->best_move_index(plays, contact_position()));
  c.filter = {3, 1.0f};
  RolloutStrategy wide(base, c);
  const int i = wide.best_move_index(plays, contact_position());
  EXPECT_GE(i, 0);
  EXPECT_LT(i, static_cast<int>(plays.size()));
  int out[2] = {-1, -1};
  const CubeInfo states[2] = {CubeInfo{}, CubeInfo(2, OPPONENT)};
  wide.best_move_index_cubeful_multi(plays, contact_position(), states, 2, 0.68f, out);
  EXPECT_GE(out[0], 0);
  EXPECT_GE(out[1], 0);
  EXPECT_EQ(wide.best_move_index_cubeful(plays, contact_position(), states[1], 0.68f), out[1]);
}

// ---- Pinned results ----------------------------------------------------------------

// Every output of a few small rollouts, bit for bit as recorded: faster trial
// code must not move a single bit, on one thread or several.
enum class Driver { Cubeless, CubeDecision, CubefulPosition };

std::vector<double> outputs(const RolloutStrategy& s, Driver d, const Board& board, const CubeInfo& cube) {
  std::vector<double> v;
  auto add = [&v](const Probs& p) { v.insert(v.end(), p.begin(), p.end()); };
  switch (d) {
    case Driver::Cubeless: {
      const RolloutResult r = s.rollout_position(board, {});
      v = {r.equity, r.std_error, r.scalar_vr_equity, r.scalar_vr_se};
      add(r.mean_probs);
      add(r.prob_std_errors);
      break;
    }
    case Driver::CubeDecision: {
      const CubeRolloutResult r = s.cubeful_cube_decision(board, cube, {});
      v = {r.equity_nd, r.equity_nd_se, r.equity_dt, r.equity_dt_se, r.cubeless_equity, r.cubeless_se,
           r.trial_equity, r.trial_equity_se};
      add(r.probs);
      add(r.prob_std_errors);
      break;
    }
    case Driver::CubefulPosition: {
      const CubefulRolloutResult r = s.cubeful_rollout_position(board, cube, {});
      v = {r.cubeful_equity, r.cubeful_se, r.equity, r.std_error, r.scalar_vr_equity, r.scalar_vr_se};
      add(r.probs);
      add(r.prob_std_errors);
      break;
    }
  }
  return v;
}

TEST(RolloutPinned, ResultsAreBitForBitAsRecorded) {
  struct Case {
    const char* name;
    Driver driver;
    Board board;
    CubeInfo cube;
    int trials;
    int depth;
    int decision_ply;
    std::vector<double> expected;
    int cubeful_late_threshold = 0;  // cubeful checker play up to this move (0: the default)
  };
  const Case cases[] = {
      {"contact, 72 trials", Driver::Cubeless, contact_post(), CubeInfo{}, 72, 7, 1,
       {
           -0x1.0f0fb5de9e064p-2, 0x1.ca6bd4c01822p-5, -0x1.0f0fb5de9e064p-2, 0x1.ca6bd4c01822p-5,
           0x1.289a68p-1, 0x1.6851d6p-2, 0x1.70b5a6p-2, 0x1.04b404p-1,
           0x1.408c68p-1, 0x1.d9836cp-7, 0x1.89353ap-7, 0x1.de4d38p-7,
           0x1.5f2c94p-7, 0x1.a7ba2cp-6}},
      {"contact, 37 trials: luck of move 0 too", Driver::Cubeless, contact_post(), CubeInfo{}, 37, 7, 1,
       {
           -0x1.25dff93759f22p-2, 0x1.2ef7d73263c68p-4, -0x1.25dff93759f22p-2, 0x1.2ef7d73263c68p-4,
           0x1.1ee914p-1, 0x1.751cb8p-2, 0x1.759bf4p-2, 0x1.009262p-1,
           0x1.458c16p-1, 0x1.64e28ap-6, 0x1.1cb268p-6, 0x1.77482ep-6,
           0x1.0cf96ep-6, 0x1.280af6p-5}},
      {"race to the end", Driver::Cubeless, flip(short_race()), CubeInfo{}, 36, 0, 1,
       {
           -0x1.bcbebe2329163p-1, 0x1.1cdc5d510c1a8p-5, -0x1.bcbebe2329163p-1, 0x1.1cdc5d510c1a8p-5,
           0x1.0d0508p-4, 0x0p+0, 0x0p+0, 0x0p+0,
           0x0p+0, 0x1.1cdc5cp-6, 0x0p+0, 0x0p+0,
           0x0p+0, 0x0p+0}},
      {"two-ply trials", Driver::Cubeless, contact_post(), CubeInfo{}, 16, 3, 2,
       {
           -0x1.9a37fda71c713p-5, 0x1.9bed58631e26p-5, -0x1.9a37fda71c713p-5, 0x1.9bed58631e26p-5,
           0x1.0f43e8p-2, 0x1.0ea5cep-1, 0x1.01702p-1, 0x1.85c0f2p-2,
           0x1.d87376p-3, 0x1.18e1dep-6, 0x1.ad67a8p-6, 0x1.04d74ep-5,
           0x1.3cf09p-6, 0x1.17754cp-6}},
      {"money cube decision", Driver::CubeDecision, contact_position(), CubeInfo{}, 36, 7, 1,
       {
           0x1.699d58b99161fp-5, 0x1.2d866772b516dp-4, -0x1.02f9be4b371c9p-2, 0x1.ee8c12c44b7dap-4,
           0x1.93d1dp-4, 0x1.c71281084f947p-5, 0x1.93d1e2c6522c3p-4, 0x1.c71281084f947p-5,
           0x1.59e402p-2, 0x1.ff79bcp-2, 0x1.108884p-1, 0x1.9fa35ap-2,
           0x1.9f75eap-3, 0x1.6e63f2p-6, 0x1.5e1542p-6, 0x1.d0a262p-6,
           0x1.a8c6c8p-6, 0x1.2ebc8cp-6}},
      {"match cube decision", Driver::CubeDecision, contact_position(), testing::match_state(5, 3, 1, CENTERED), 36,
       7, 1,
       {
           0x1.b45bea5032915p-2, 0x1.2469c404f0281p-9, 0x1.80125c2ba781bp-2, 0x1.8866fc878689bp-6,
           0x1.6949p-6, 0x1.be644420d4ce2p-5, 0x1.69490ec3f35bap-6, 0x1.be644420d4ce2p-5,
           0x1.822ce6p-2, 0x1.d9e0d6p-2, 0x1.fffa8p-2, 0x1.c8093ep-2,
           0x1.ff2eaap-3, 0x1.8e7408p-6, 0x1.698f5ap-6, 0x1.f06ff8p-6,
           0x1.796a14p-6, 0x1.eaa662p-6}},
      {"cubeful position", Driver::CubefulPosition, contact_post(), CubeInfo(2, OPPONENT), 37, 7, 1,
       {
           -0x1.91d0143a98b26p-2, 0x1.4338cd233d072p-4, -0x1.fc3f28p-3, 0x1.2acf24fc60d36p-4,
           -0x1.fc3f269806268p-3, 0x1.2acf24fc60d36p-4, 0x1.23fd54p-1, 0x1.824e24p-2,
           0x1.61e1c8p-2, 0x1.fbccc4p-2, 0x1.3b3c06p-1, 0x1.5cce66p-6,
           0x1.3667d6p-6, 0x1.748b2ep-6, 0x1.ee62p-7, 0x1.2fde9cp-5}},
      {"cubeful checker play to move 5", Driver::CubeDecision, contact_position(), CubeInfo{}, 36, 7, 1,
       {
           -0x1.7e874abc587ecp-5, 0x1.37b3877054374p-4, -0x1.98a7d14baa782p-2, 0x1.ff27ef79f9552p-4,
           0x1.97e1p-6, 0x1.d13fa95fada4bp-5, 0x1.97e12553c0ca8p-6, 0x1.d13fa95fada4bp-5,
           0x1.5deb0ap-2, 0x1.f5c86ep-2, 0x1.f8760ep-2, 0x1.bc17ecp-2,
           0x1.a8fd26p-3, 0x1.5c0c14p-6, 0x1.18111ep-6, 0x1.cc92cep-6,
           0x1.711bd4p-6, 0x1.32556cp-6},
       5},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      RolloutConfig cfg = config(c.trials, c.depth, threads);
      cfg.decision_ply = c.decision_ply;
      cfg.parallelize_trials = true;
      cfg.cubeful_late_threshold = c.cubeful_late_threshold;
      RolloutStrategy s(small_five_networks(), cfg);
      const std::vector<double> got = outputs(s, c.driver, c.board, c.cube);
      ASSERT_EQ(got.size(), c.expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << "output " << i;
    }
  }
}

}  // namespace
}  // namespace tavrin

"""Rollouts: configuration records, factories, RolloutStrategy methods, the
progress bridge, cancellation, Ctrl-C, the cube-action verdict and the
stand-alone cube-decision rollout."""

import _thread
import gc
import math
import threading
import time

import pytest

import tavrin_engine as te

MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
SHORT_RACE = [0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0]
PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]


@pytest.fixture(scope="module")
def five(network_files):
    """Weight arguments of the five-network factories for the small seeded networks."""
    return dict(zip([f"{p}_weights" for p in PLANS], network_files.paths(5))) | {
        f"n_hidden_{p}": network_files.HIDDEN for p in PLANS
    }


def post_move():
    return te.possible_moves(MIDDLE_GAME, 5, 2)[0]


def rollout(five, **kwargs):
    return te.create_rollout_5nn(**five, **kwargs)


# Records


def test_trial_eval_config():
    a, b = te.TrialEvalConfig(), te.TrialEvalConfig(0, 0, 5, 1)
    for c in (a, b):
        assert (c.ply, c.rollout_trials, c.rollout_depth, c.rollout_ply) == (0, 0, 5, 1)
        assert not c.is_set() and not c.is_rollout()
    assert te.TrialEvalConfig(2).ply == 2 and te.TrialEvalConfig(2).rollout_depth == 5


@pytest.mark.parametrize(
    "kwargs, is_set, is_rollout",
    [
        ({"ply": 2}, True, False),
        ({"rollout_trials": 36}, True, True),
        ({"ply": -1, "rollout_trials": 0}, False, False),
    ],
)
def test_trial_eval_config_tests(kwargs, is_set, is_rollout):
    c = te.TrialEvalConfig(**kwargs)
    assert (c.is_set(), c.is_rollout()) == (is_set, is_rollout)


def deep_checker():
    c = te.TrialEvalConfig(ply=7)  # the deepest accepted
    c.ply = 12  # the fields stay writable; the factories check them again
    return c


# Every depth a rollout searches at obeys the N-ply rule (at most 7): deeper
# searches inside every trial never end.
@pytest.mark.parametrize(
    "make, message",
    [
        (lambda five: te.TrialEvalConfig(ply=8), "^ply must be at most 7, got 8$"),
        (lambda five: te.TrialEvalConfig(rollout_trials=36, rollout_ply=12), "^rollout_ply must be at most 7, got 12$"),
        (lambda five: rollout(five, decision_ply=12), "^decision_ply must be at most 7, got 12$"),
        (lambda five: rollout(five, late_ply=8), "^late_ply must be at most 7, got 8$"),
        (lambda five: rollout(five, checker=deep_checker()), "^checker.ply must be at most 7, got 12$"),
        (lambda five: rollout({**five, "purerace_weights": "/missing"}, cube=deep_checker()),
         "^cube.ply must be at most 7, got 12$"),
        (lambda five: te.create_rollout("nope", [], [], truncation_ply=8), "^truncation_ply must be at most 7, got 8$"),
        (lambda five: te.cube_decision_rollout(MIDDLE_GAME, decision_ply=8), "^decision_ply must be at most 7, got 8$"),
    ],
    ids=["trial ply", "nested rollout ply", "decision ply", "late ply", "checker ply", "cube ply, before any file",
         "truncation ply, before the type", "stand-alone cube decision, before any file"],
)
def test_rollout_depths_above_seven_are_refused(five, make, message):
    with pytest.raises(ValueError, match=message):
        make(five)


def test_rollout_depths_of_seven_are_accepted(five, network_files):
    seven = te.TrialEvalConfig(ply=7, rollout_ply=7)
    s = rollout(five, decision_ply=7, late_ply=7, checker=seven, checker_late=seven, cube=seven, cube_late=seven)
    assert s.config().decision_ply == 7
    made = te.create_rollout("5nn", network_files.paths(5), network_files.sizes(5), truncation_ply=7)
    assert made.config().truncation_ply == 7


def test_rollout_config_defaults_and_properties():
    c = te.RolloutConfig()
    assert (c.n_trials, c.truncation_depth, c.decision_ply, c.truncation_ply, c.enable_vr) == (36, 7, 1, -1, True)
    assert (c.filter.max_moves, c.filter.threshold) == (5, pytest.approx(0.08))
    assert (c.n_threads, c.seed, c.ultra_late_threshold, c.cubeful_trial_moves) == (0, 42, 2, True)
    assert (c.cubeful_late_threshold, c.target_se, c.max_batches) == (0, 0.0, 50)
    for hidden in ("late_threshold", "checker", "parallelize_trials", "cancel_flag"):
        assert not hasattr(c, hidden)
    with pytest.raises(TypeError):
        c.seed = -1
    c.seed = 4294967295
    assert c.seed == 4294967295
    f = c.filter
    f.max_moves = 3
    assert c.filter.max_moves == 3
    c.filter = te.MoveFilter(8, 0.16)
    assert (c.filter.max_moves, c.filter.threshold) == (8, pytest.approx(0.16))


def test_rollout_result_is_read_only(five):
    r = rollout(five, n_trials=8, n_threads=1).rollout_position(post_move())
    assert len(r.mean_probs) == 5 and len(r.prob_std_errors) == 5
    with pytest.raises(AttributeError):
        r.equity = 1.0
    with pytest.raises(TypeError):
        te.RolloutResult()
    with pytest.raises(TypeError):
        te.RolloutStrategy()


# Factories


def test_factories_build_rollout_strategies(network_files, five):
    s = rollout(five, n_trials=12)
    assert isinstance(s, te.RolloutStrategy) and isinstance(s, te.Strategy)
    c = s.config()
    assert (c.truncation_ply, c.cubeful_trial_moves, c.cubeful_late_threshold, c.target_se, c.max_batches) == (
        -1, True, 0, 0.0, 50)
    assert c.n_trials == 12
    paths, sizes = network_files.paths, network_files.sizes
    made = [
        te.create_rollout_hybrid_5nn(**five, **{f"filter_{k}": v for k, v in five.items()}, n_trials=4),
        te.create_rollout_pair(paths(17), sizes(17), n_trials=4),
        te.create_rollout_stage9(paths(19), sizes(19), n_trials=4),
        te.create_rollout("5nn", paths(5), sizes(5), target_se=0.02, max_batches=10, truncation_ply=2, n_trials=4),
    ]
    assert (made[3].config().target_se, made[3].config().max_batches, made[3].config().truncation_ply) == (
        0.02, 10, 2)
    for s in made:
        r = s.evaluate_board(post_move(), [])
        assert r["std_error"] > 0.0  # luck-corrected means may leave 0..1


def test_factory_errors(five, tmp_path):
    missing = {k: str(tmp_path / "none.bin") if k.endswith("weights") else v for k, v in five.items()}
    with pytest.raises(TypeError):
        rollout(missing, checker=None)  # before any file is opened
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: "):
        rollout(missing)
    with pytest.raises(ValueError, match="^Unknown strategy type: "):
        te.create_rollout("nope", [], [])
    with pytest.raises(TypeError):
        te.create_rollout_hybrid_5nn(**five)  # the filter networks are required


# Rollout methods


def test_evaluate_board_and_reproducibility(five):
    results = []
    for threads in (1, 4):
        s = rollout(five, n_trials=72, n_threads=threads)
        r = s.evaluate_board(post_move(), [1, 2, 3])  # pre_move_board of any length
        assert list(r) == ["probs", "equity", "std_error", "prob_std_errors", "scalar_vr_equity", "scalar_vr_se"]
        assert r["std_error"] > 0.0
        results.append(r)
        rp = s.rollout_position(post_move())
        assert (rp.equity, rp.mean_probs) == (r["equity"], r["probs"])
    assert results[0] == results[1]


def test_cubeful_evaluate_board(five):
    s = rollout(five, n_trials=36, n_threads=2)
    r = s.cubeful_evaluate_board(post_move(), [], owner=te.CubeOwner.CENTERED)
    assert list(r)[-2:] == ["cubeful_equity", "cubeful_se"] and len(r) == 8
    with pytest.raises(TypeError):
        s.cubeful_evaluate_board(post_move(), [])  # owner is required


CUBE_KEYS = ["probs", "prob_std_errors", "cubeless_equity", "cubeless_se", "equity_nd", "equity_nd_se", "equity_dt",
             "equity_dt_se", "equity_dp", "should_double", "should_take", "optimal_equity", "is_beaver", "is_race"]


@pytest.mark.parametrize(
    "cube, expect",
    [
        ({"owner": te.CubeOwner.OPPONENT}, {"should_double": False, "should_take": True, "equity_dp": 1.0}),
        ({"owner": te.CubeOwner.CENTERED, "cube_value": 4, "max_cube_value": 4},
         {"should_double": False, "should_take": True}),
        ({"owner": te.CubeOwner.CENTERED, "away1": 3, "away2": 1}, {"should_double": True, "is_beaver": False}),
    ],
    ids=["money, opponent owns", "cube at its limit", "match, opponent one away"],
)
def test_cube_decision_verdicts(five, cube, expect):
    s = rollout(five, n_trials=36, n_threads=2)
    r = s.cube_decision(MIDDLE_GAME, **cube)
    assert list(r) == CUBE_KEYS
    for k, v in expect.items():
        assert r[k] == v, k
    if not r["should_double"]:
        assert r["optimal_equity"] == r["equity_nd"]
    a = s.cube_decision(MIDDLE_GAME, 1, te.CubeOwner.CENTERED)
    b = s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED)
    assert a == b
    with pytest.raises(TypeError):
        s.cube_decision(MIDDLE_GAME)


def test_target_se_switches_to_batches(five):
    s = rollout(five, n_trials=36, n_threads=2)
    one = s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED)
    s.config().target_se = 1e-9
    s.config().max_batches = 2
    two = s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED)
    assert two["equity_nd_se"] != one["equity_nd_se"]  # 72 trials on two dice sets
    s.config().target_se = 0.0
    assert s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED) == one


def test_config_keeps_its_strategy_alive(five):
    c = rollout(five, n_trials=12).config()
    gc.collect()
    assert c.n_trials == 12


def test_seed_changes(five):
    s = rollout(five, n_trials=36, n_threads=1)
    a = s.evaluate_board(post_move(), [])
    s.config().seed = 7  # stored, the cached dice stay
    assert s.config().seed == 7 and s.evaluate_board(post_move(), []) == a
    s.set_seed(7)
    assert s.evaluate_board(post_move(), []) != a
    with pytest.raises(TypeError):
        s.set_seed(-1)


def test_bad_arguments(five):
    s = rollout(five, n_trials=4, n_threads=1)
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        s.evaluate_board(post_move()[:25], [])
    with pytest.raises(TypeError):
        s.set_move_filter(None)
    s.set_move_filter(te.PubEval())
    s.config().n_trials = 0
    with pytest.raises(ValueError, match="^n_trials must be at least 1, got 0$"):
        s.evaluate_board(post_move(), [])
    with pytest.raises(ValueError):
        s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED)
    with pytest.raises(ValueError):
        rollout(five, n_trials=-3).rollout_position(post_move())
    # A truncation deeper than any game would only size every trial's dice.
    with pytest.raises(ValueError, match="^truncation_depth must be at most 1000, got 2147483647$"):
        rollout(five, n_trials=4, truncation_depth=2**31 - 1)
    s.config().n_trials = 4
    s.config().truncation_depth = 1001
    with pytest.raises(ValueError, match="^truncation_depth must be at most 1000, got 1001$"):
        s.evaluate_board(post_move(), [])


@pytest.mark.parametrize(
    "cube, message",
    [
        ({"cube_value": 0}, "^cube_value must be at least 1, got 0$"),
        ({"away1": -1, "away2": 5}, "^away scores must not be negative, got away1=-1, away2=5$"),
        ({"cube_value": 2**30}, "^cube_value must be at most 1073741823, got 1073741824$"),
        ({"cube_value": 2**31 - 1}, "^cube_value must be at most 1073741823, got 2147483647$"),
        ({"cube_value": 2**30, "away1": 3, "away2": 5}, "^cube_value must be between 1 and 1073741823 in match play"),
    ],
    ids=["money cube 0", "negative away score", "money cube 2^30", "money cube 2^31-1", "match cube 2^30"],
)
def test_bad_cube_states(five, cube, message):
    s = rollout(five, n_trials=4, n_threads=1)
    with pytest.raises(ValueError, match=message):
        s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED, **cube)
    with pytest.raises(ValueError, match=message):
        s.cubeful_evaluate_board(post_move(), [], owner=te.CubeOwner.CENTERED, **cube)
    with pytest.raises(ValueError, match=message):
        te.cube_decision_rollout(MIDDLE_GAME, **cube)  # before the (missing) weights are read


# Money results are in units of the cube: a cube of 2^29 plays exactly as a
# cube of 1, also where deep trials redouble many times.
CUBE_CALLS = {
    "cube_decision": lambda five, settings, cube: rollout(five, n_trials=36, n_threads=2, **settings).cube_decision(
        MIDDLE_GAME, **cube),
    "cubeful_evaluate_board": lambda five, settings, cube: rollout(
        five, n_trials=36, n_threads=2, **settings).cubeful_evaluate_board(post_move(), [], **cube),
    "cube_decision_rollout": lambda five, settings, cube: te.cube_decision_rollout(
        MIDDLE_GAME, **five, n_trials=36, n_threads=2, **settings, **cube),
}


@pytest.mark.parametrize(
    "call, settings, cube",
    [
        ("cube_decision", {}, {"owner": te.CubeOwner.CENTERED}),
        ("cube_decision", {"truncation_depth": 20}, {"owner": te.CubeOwner.CENTERED}),
        ("cube_decision", {"decision_ply": 2}, {"owner": te.CubeOwner.PLAYER}),
        ("cubeful_evaluate_board", {"truncation_depth": 20}, {"owner": te.CubeOwner.CENTERED}),
        ("cube_decision_rollout", {"truncation_depth": 20}, {}),
    ],
    ids=["truncated", "20 moves deep", "two-ply trials, player owns", "cubeful position, 20 moves deep",
         "stand-alone, 20 moves deep"],
)
def test_a_cube_of_2_to_the_29_plays_as_a_cube_of_1(five, call, settings, cube):
    run = CUBE_CALLS[call]
    assert run(five, settings, {**cube, "cube_value": 2**29}) == run(five, settings, {**cube, "cube_value": 1})


# The largest accepted cubes, money or match: trials never double a cube past
# the int range (the sanitizer build reports any overflow).
@pytest.mark.parametrize(
    "call, cube",
    [
        ("cube_decision", {"owner": te.CubeOwner.CENTERED, "cube_value": 2**30 - 1}),
        ("cubeful_evaluate_board", {"owner": te.CubeOwner.PLAYER, "cube_value": 2**30 - 3}),
        ("cube_decision", {"owner": te.CubeOwner.CENTERED, "cube_value": 2**30 - 1, "away1": 2**31 - 1,
                           "away2": 2**31 - 1}),
    ],
    ids=["money", "money, player owns", "match"],
)
def test_the_largest_cubes_give_finite_results(five, call, cube):
    r = CUBE_CALLS[call](five, {"truncation_depth": 12}, cube)
    assert all(math.isfinite(v) for v in r.values() if isinstance(v, float))


# Progress and cancellation


@pytest.mark.parametrize("threads", [1, 4])
def test_progress_reports(five, threads):
    s = rollout(five, n_trials=200, n_threads=threads)
    seen = []
    s.evaluate_board(post_move(), [], progress=lambda done, total: seen.append((done, total)))
    assert seen and all(0 < d <= t == 200 for d, t in seen)
    assert max(d for d, _ in seen) == 200


@pytest.mark.threads
@pytest.mark.parametrize("threads", [1, 4])
def test_progress_error_is_raised_and_the_flag_cleared(five, threads):
    s = rollout(five, n_trials=40, n_threads=threads)
    calls = []

    def fail(done, total):
        calls.append(done)
        raise ValueError("stop here")

    with pytest.raises(ValueError, match="stop here"):
        s.evaluate_board(post_move(), [], progress=fail)
    assert not s.is_cancelled()
    if threads == 1:
        assert len(calls) == 1  # no further report after the failure
    with pytest.raises(TypeError):
        s.evaluate_board(post_move(), [], progress=5)  # not callable: fails at the first report
    calls.clear()

    def third(done, total):
        calls.append((done, total))
        if len(calls) == 3:
            raise KeyError("third")

    with pytest.raises(KeyError):
        s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED, progress=third)
    assert all(d <= t for d, t in calls[:2])


@pytest.mark.threads
def test_progress_that_cancels(five):
    parallel = rollout(five, n_trials=400, n_threads=4)
    with pytest.raises(te.RolloutCancelled, match="Rollout cancelled"):
        parallel.evaluate_board(post_move(), [], progress=lambda d, t: parallel.cancel())
    assert parallel.is_cancelled()
    with pytest.raises(te.RolloutCancelled):
        parallel.rollout_position(post_move())
    parallel.reset_cancel()
    parallel.rollout_position(post_move())
    single = rollout(five, n_trials=20, n_threads=1)
    r = single.evaluate_board(post_move(), [], progress=lambda d, t: single.cancel())
    assert r["std_error"] > 0.0 and single.is_cancelled()


@pytest.mark.threads
def test_cancel_from_another_thread(five):
    s = rollout(five, n_trials=5000, n_threads=4, truncation_depth=0, decision_ply=2)
    timer = threading.Timer(0.3, s.cancel)
    timer.start()
    try:
        with pytest.raises(te.RolloutCancelled):
            s.evaluate_board(post_move(), [])
    finally:
        timer.cancel()
    assert s.is_cancelled()


@pytest.mark.threads
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_rollout(five, threads):
    s = rollout(five, n_trials=5000, n_threads=threads, truncation_depth=0, decision_ply=2)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            s.evaluate_board(post_move(), [], progress=lambda d, t: None)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 5.0
    # The strategy is usable again at once.
    s.config().n_trials = 8
    assert s.rollout_position(post_move()).std_error > 0.0


@pytest.mark.threads
@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.evaluate_board(post_move(), []),
        lambda s: s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED),
    ],
    ids=["evaluate_board", "cube_decision"],
)
def test_ctrl_c_stops_a_rollout_whose_checker_play_is_a_rollout(five, call):
    nested = te.TrialEvalConfig(rollout_trials=720)  # each move of a trial takes seconds
    s = rollout(five, n_trials=36, n_threads=2, checker=nested)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(s)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 5.0
    # The next call (a short race keeps it cheap) runs the nested rollouts as
    # a fresh strategy does.
    fresh = rollout(five, n_trials=36, n_threads=2, checker=nested)
    assert s.evaluate_board(SHORT_RACE, []) == fresh.evaluate_board(SHORT_RACE, [])
    assert fresh.evaluate_board(SHORT_RACE, []) != rollout(five, n_trials=36, n_threads=2).evaluate_board(SHORT_RACE, [])


@pytest.mark.threads
def test_ctrl_c_after_a_progress_error_leaves_the_strategy_usable(five):
    s = rollout(five, n_trials=5000, n_threads=1, truncation_depth=0)

    def fail(done, total):
        _thread.interrupt_main()  # Ctrl-C arrives while the rollout goes on after the error
        raise ValueError("progress failed")

    with pytest.raises(KeyboardInterrupt):
        s.evaluate_board(post_move(), [], progress=fail)
    assert not s.is_cancelled()


# Position cache counters


# A rollout starts by wiping the calling thread's position cache with the
# cache's hit and miss counters, which then count that rollout only: nothing
# in a one-ply rollout, which never searches.
@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.evaluate_board(post_move(), []),
        lambda s: s.rollout_position(post_move()),
        lambda s: s.cube_decision(MIDDLE_GAME, owner=te.CubeOwner.CENTERED),
        lambda s: s.cubeful_evaluate_board(post_move(), [], owner=te.CubeOwner.CENTERED),
    ],
    ids=["evaluate_board", "rollout_position", "cube_decision", "cubeful_evaluate_board"],
)
@pytest.mark.parametrize("threads", [1, 2])
def test_a_rollout_starts_with_zero_cache_counters(five, call, threads):
    search = te.create_multipy_5nn(**five, n_plies=2, full_depth_opponent=True)
    search.clear_cache()
    search.evaluate_board(post_move(), MIDDLE_GAME)
    search.evaluate_board(post_move(), MIDDLE_GAME)
    assert (search.cache_hits(), search.cache_misses()) == (1, 1)
    call(rollout(five, n_trials=8, n_threads=threads))
    assert (search.cache_hits(), search.cache_misses()) == (0, 0)


# Stand-alone cube decision and bearoff


def test_cube_decision_rollout(five):
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        te.cube_decision_rollout(MIDDLE_GAME[:25])
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: "):
        te.cube_decision_rollout(MIDDLE_GAME)
    r = te.cube_decision_rollout(MIDDLE_GAME, **five, n_trials=36, truncation_depth=5, n_threads=2)
    assert list(r) == CUBE_KEYS
    same = rollout(five, n_trials=36, truncation_depth=5, n_threads=2).cube_decision(
        MIDDLE_GAME, owner=te.CubeOwner.CENTERED)
    assert r == same

    def fail(done, total):
        raise ValueError("from progress")

    with pytest.raises(ValueError, match="from progress"):
        te.cube_decision_rollout(MIDDLE_GAME, **five, n_trials=36, truncation_depth=5, progress=fail)


def test_rollout_set_bearoff_db_keeps_the_database(five):
    s = rollout(five, n_trials=16, n_threads=1, decision_ply=2)
    db = te.BearoffDB()
    db.generate()
    te.rollout_set_bearoff_db(s, db)
    del db
    gc.collect()
    r = s.evaluate_board(SHORT_RACE, [])
    assert -1.0 <= r["equity"] <= 1.0
    te.rollout_set_bearoff_db(s, None)
    with pytest.raises(TypeError):
        te.rollout_set_bearoff_db(None, None)

#!/usr/bin/env python3
"""Seeded fuzzing of the module as a hostile or careless caller would use it.

Every case calls the module with generated arguments (extreme checker counts,
cubes and match scores, non-finite floats, progress callbacks that raise,
Ctrl-C at random moments, several Python threads sharing one strategy) and
accepts only a result or one of the exceptions the module documents. A crash,
a sanitizer report, a hang, another exception type, a non-finite number coming
back from finite input, or a strategy that no longer works after an interrupted
call is a finding.

    scripts/fuzz.py --seed 1 --cases 2000          # driver: chunks in child processes
    scripts/fuzz.py --seed 1 --case 137 --verbose  # replay one case

The module is imported from PYTHONPATH (build/python, or a sanitizer build's
python folder with the runtime preloaded, as scripts/sanitize.sh does).
"""

import argparse
import math
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

FAMILIES = [
    "board", "numpy_boards", "cube_math", "evaluators", "bearoff", "nply", "rollout", "batch",
    "training", "scoring", "interrupt", "threads",
]

INT32_MAX = 2**31 - 1
EXTREME_COUNTS = [0, 1, -1, 2, 15, -15, 16, 2**15, -(2**15), 2**20, 2**24, -(2**24), 2**29, 2**30, -(2**30),
                  INT32_MAX - 4, INT32_MAX - 3, INT32_MAX, -INT32_MAX, -(2**31)]
EXTREME_INTS = [0, 1, 2, 3, -1, 7, 8, 12, 64, 2**16, 2**29, 2**30, 2**30 - 1, INT32_MAX, -INT32_MAX, -(2**31)]
EXTREME_FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, 1e-30, 1e30, -1e30, 3.4e38, float("inf"), float("-inf"), float("nan")]
START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
BEAROFF = [0, 3, 3, 3, 3, 2, 1] + [0] * 12 + [-2, -3, -3, -3, -2, -2] + [0]
HIDDEN = 4


class Finding(Exception):
    pass


class CallbackError(Exception):
    """Raised by the fuzzer's own progress callbacks; the module hands it back to the caller."""


def import_module():
    import tavrin_engine as te
    return te


def allowed_errors(te):
    # MemoryError: a size the machine cannot hold (a rollout of 2**31 - 1 trials) fails cleanly.
    return (ValueError, RuntimeError, TypeError, IndexError, OverflowError, MemoryError, te.RolloutCancelled,
            CallbackError)


# --------------------------------------------------------------------------- inputs

def random_position(rng):
    """A legal-looking position: 15 checkers a side, some borne off or on the bar."""
    b = [0] * 26
    for sign, bar in ((1, 25), (-1, 0)):
        n = rng.randint(0, 15)
        for _ in range(n):
            while True:
                p = rng.randint(1, 24) if rng.random() > 0.05 else bar
                if p == bar or b[p] * sign >= 0:
                    break
            if p == bar:
                b[p] += 1
            else:
                b[p] += sign
    return b


def extreme_board(rng):
    b = random_position(rng) if rng.random() < 0.5 else [0] * 26
    for _ in range(rng.randint(1, 4)):
        b[rng.randrange(26)] = rng.choice(EXTREME_COUNTS)
    return b


def any_board(rng):
    r = rng.random()
    if r < 0.45:
        return random_position(rng)
    if r < 0.9:
        return extreme_board(rng)
    return rng.choice([[0] * 26, list(START), list(BEAROFF), [0] * 25, [0] * 27])


def any_float(rng):
    return rng.choice(EXTREME_FLOATS) if rng.random() < 0.5 else rng.uniform(-2, 2)


def any_probs(rng):
    if rng.random() < 0.5:
        w = rng.random()
        g = w * rng.random()
        l_ = (1 - w) * rng.random()
        return [w, g, g * rng.random(), l_, l_ * rng.random()]
    return [any_float(rng) for _ in range(5)]


def cube_args(rng):
    money = rng.random() < 0.5
    away1 = 0 if money else rng.choice([1, 2, 3, 5, 7, 15, 25, 26, 64, -1, INT32_MAX])
    away2 = 0 if money else rng.choice([1, 2, 3, 5, 7, 15, 25, 26, 64, -1, INT32_MAX])
    return dict(cube_value=rng.choice(EXTREME_INTS + [1, 1, 2, 4]), away1=away1, away2=away2,
                is_crawford=rng.random() < 0.2)


# --------------------------------------------------------------------------- fixtures

class Fixtures:
    """Tiny networks on disk and strategies over them, made once per process."""

    def __init__(self, te, folder):
        self.te = te
        self.folder = folder
        self.files = []
        for i in range(24):
            path = os.path.join(folder, f"net{i}.bin")
            assert te.NeuralNetwork(HIDDEN, 196 if i == 0 else 244, 0.5, 100 + i).save_weights(path)
            self.files.append(path)
        plans = ["purerace", "racing", "attacking", "priming", "anchoring"]
        self.five = {f"{p}_weights": f for p, f in zip(plans, self.files[:5])}
        self.five.update({f"n_hidden_{p}": HIDDEN for p in plans})
        self.gameplan = te.GamePlanStrategy(*self.files[:5], *[HIDDEN] * 5)
        self.pair = te.GamePlanPairStrategy(self.files[:17], [HIDDEN] * 17)
        self.db = te.BearoffDB()
        self.db.generate()
        self.scenarios = te.ScenarioSet()
        for d1, d2 in [(3, 1), (6, 5), (4, 2), (6, 1), (5, 3), (2, 1), (6, 6), (1, 1)]:
            plays = [te.flip_board(p) for p in te.possible_moves(START, d1, d2)]
            self.scenarios.add(START, d1, d2, plays, [0.01 * j for j in range(len(plays))])

    def sizes(self, n):
        return [HIDDEN] * n

    def multipy(self, rng, plies=None):
        te = self.te
        return te.create_multipy("5nn", self.files[:5], self.sizes(5), n_plies=plies or rng.choice([1, 2]),
                                 parallel_evaluate=rng.random() < 0.5, parallel_threads=rng.choice([0, 1, 2]))

    def rollout(self, rng, **overrides):
        te = self.te
        args = dict(n_trials=rng.choice([1, 2, 7, 36]), truncation_depth=rng.choice([1, 2, 5]),
                    decision_ply=rng.choice([1, 1, 2]), n_threads=rng.choice([1, 2, 4]), seed=rng.randrange(2**31))
        args.update(overrides)
        return te.create_rollout("5nn", self.files[:5], self.sizes(5), **args)


# --------------------------------------------------------------------------- checks

def finite_result(value, path="result"):
    """Raises Finding when a float anywhere in value is not finite."""
    if isinstance(value, float):
        if not math.isfinite(value):
            raise Finding(f"non-finite number at {path}: {value}")
    elif isinstance(value, dict):
        for k, v in value.items():
            finite_result(v, f"{path}[{k!r}]")
    elif isinstance(value, (list, tuple)):
        for i, v in enumerate(value):
            finite_result(v, f"{path}[{i}]")
    else:
        for attr in ("equity", "std_error", "mean_probs", "equity_nd", "equity_dt", "equity_dp", "optimal_equity"):
            if hasattr(value, attr) and not callable(getattr(value, attr)):
                finite_result(getattr(value, attr), f"{path}.{attr}")


def inputs_finite(*values):
    for v in values:
        if isinstance(v, float) and not math.isfinite(v):
            return False
        if isinstance(v, (list, tuple)) and not inputs_finite(*v):
            return False
        if isinstance(v, dict) and not inputs_finite(*v.values()):
            return False
    return True


# --------------------------------------------------------------------------- families

def fam_board(te, fx, rng, log):
    b = any_board(rng)
    one_board = ["is_race", "is_crashed", "classify_position", "classify_game_plan", "backgame_category",
                 "containment_category", "snake_category", "massive_category", "backgame_phase",
                 "compute_extended_contact_inputs", "compute_tesauro_inputs", "hitting_shots",
                 "double_hitting_shots", "back_escapes", "max_point", "max_anchor_point", "prob_no_enter_from_bar",
                 "forward_anchor_points", "break_contact", "free_pip", "compute_piploss", "timing_feature",
                 "backbone_feature", "backg_feature", "backg1_feature", "enter_loss", "containment_feature",
                 "acontainment_feature", "mobility_feature", "moment2_feature", "back_rescue_escapes",
                 "flip_board", "check_game_over", "pip_counts"]
    name = rng.choice(one_board + ["possible_moves", "possible_single_die_moves"])
    log(f"{name}({b})")
    if name == "possible_moves":
        d1, d2 = rng.choice([1, 3, 6, 0, 7, -1]), rng.choice([1, 2, 6, 0, 7])
        return getattr(te, name)(b, d1, d2)
    if name == "possible_single_die_moves":
        return te.possible_single_die_moves(b, rng.choice([1, 4, 6, 0, 7, -3]))
    return getattr(te, name)(b)


def fam_numpy_boards(te, fx, rng, log):
    import numpy as np
    n = rng.choice([0, 1, 3, 17])
    dtype = rng.choice([np.int32, np.int64, np.float64, np.int16])
    boards = np.array([extreme_board(rng) if rng.random() < 0.5 else random_position(rng) for _ in range(n)],
                      dtype=np.int64).reshape(n, 26)
    if dtype is np.float64:
        boards = boards.astype(np.float64)
        if n and rng.random() < 0.5:
            boards[0, rng.randrange(26)] = rng.choice([np.nan, np.inf, 1e12, 0.5])
    elif dtype is np.int64 and n and rng.random() < 0.5:
        boards[0, rng.randrange(26)] = rng.choice([2**31, -(2**31) - 1, 2**40])
    else:
        boards = boards.astype(dtype)
    if rng.random() < 0.1:
        boards = boards.reshape(-1)
    name = rng.choice(["encode_boards_batch", "classify_game_plans_batch", "classify_game_plan_pairs_batch"])
    log(f"{name}(shape {boards.shape} {boards.dtype})")
    if name == "encode_boards_batch":
        return te.encode_boards_batch(boards, rng.choice([196, 244, 0, 245]))
    return getattr(te, name)(boards)


def fam_cube_math(te, fx, rng, log):
    C = te.CubeOwner
    owner = rng.choice([C.CENTERED, C.PLAYER, C.OPPONENT])
    p, x = any_probs(rng), any_float(rng)
    c = cube_args(rng)
    name = rng.choice(["cube_decision_1ply", "cl2cf_money", "cl2cf", "cubeless_mwc", "eq2mwc", "mwc2eq",
                       "can_double_match", "match_live_cash_points", "get_met", "cube_efficiency",
                       "cubeless_equity", "invert_probs_py"])
    log(f"{name} probs={p} x={x} owner={owner} {c}")
    finite_in = inputs_finite(p, x)
    if name == "cube_decision_1ply":
        r = te.cube_decision_1ply(p, c["cube_value"], owner, x, c["away1"], c["away2"], c["is_crawford"])
    elif name == "cl2cf_money":
        r = te.cl2cf_money(p, owner, x, rng.random() < 0.5)
    elif name == "cl2cf":
        r = te.cl2cf(p, c["cube_value"], owner, x, c["away1"], c["away2"], c["is_crawford"])
    elif name == "cubeless_mwc":
        r = te.cubeless_mwc(p, c["away1"], c["away2"], c["cube_value"], c["is_crawford"])
    elif name in ("eq2mwc", "mwc2eq"):
        r = getattr(te, name)(x, c["away1"], c["away2"], c["cube_value"], c["is_crawford"])
    elif name == "can_double_match":
        r = te.can_double_match(c["away1"], c["away2"], c["cube_value"], owner, c["is_crawford"])
    elif name == "match_live_cash_points":
        r = te.match_live_cash_points(c["away1"], c["away2"], c["cube_value"], c["is_crawford"], *p[:4])
    elif name == "get_met":
        r = te.get_met(c["away1"], c["away2"], c["is_crawford"])
    elif name == "cube_efficiency":
        r = te.cube_efficiency(p, rng.random() < 0.5, rng.choice(EXTREME_INTS), rng.choice(EXTREME_INTS))
    elif name == "cubeless_equity":
        r = te.cubeless_equity(p)
    else:
        r = te.invert_probs_py(p)
    if finite_in and name in ("cubeless_mwc", "get_met", "can_double_match"):
        finite_result(r)
    return r


def fam_evaluators(te, fx, rng, log):
    b, pre = any_board(rng), any_board(rng)
    s = rng.choice([fx.gameplan, fx.pair])
    log(f"{type(s).__name__}.evaluate_board({b}, {pre})")
    r = s.evaluate_board(b, pre)
    if rng.random() < 0.3:
        nn = te.NeuralNetwork(rng.choice([1, 4, 0, -1, 2**20, INT32_MAX]), rng.choice([196, 244, 0, 257, INT32_MAX]),
                              any_float(rng), rng.randrange(2**32))
        log(f"NeuralNetwork({nn.n_hidden()}, {nn.n_inputs()})")
    return r


def fam_bearoff(te, fx, rng, log):
    b = any_board(rng)
    log(f"BearoffDB lookups {b}")
    fx.db.is_bearoff(b)
    r = fx.db.lookup_probs(b, rng.random() < 0.5)
    bs = te.BearoffStrategy(fx.gameplan, fx.db)
    bs.evaluate_board(b, any_board(rng))
    return r


def fam_nply(te, fx, rng, log):
    C = te.CubeOwner
    b = any_board(rng) if rng.random() < 0.6 else random_position(rng)
    c = cube_args(rng)
    plies = rng.choice([1, 2, 2, 0, -1, 8, 12, INT32_MAX])
    threads = rng.choice([1, 2, 0])
    owner = rng.choice([C.CENTERED, C.PLAYER, C.OPPONENT])
    which = rng.choice(["cube_decision_nply", "cube_decision_nply_unified", "cubeful_equity_nply",
                        "cubeful_probs_nply", "cubeful_probs_and_equity_nply", "multipy_eval", "multipy_move"])
    log(f"{which} board={b} plies={plies} threads={threads} owner={owner} {c}")
    if which == "cube_decision_nply":
        return te.cube_decision_nply(b, c["cube_value"], owner, plies, **fx.five, n_threads=threads,
                                     away1=c["away1"], away2=c["away2"], is_crawford=c["is_crawford"],
                                     incl_2ply_details=rng.random() < 0.3,
                                     bearoff_db=fx.db if rng.random() < 0.3 else None)
    if which == "cube_decision_nply_unified":
        return te.cube_decision_nply_unified(b, c["cube_value"], owner, plies, "pair", fx.files[:17], fx.sizes(17),
                                             n_threads=threads, away1=c["away1"], away2=c["away2"])
    if which.startswith("cubeful"):
        f = getattr(te, which)
        return f(b, owner, fx.gameplan, plies, n_threads=threads, cube_value=c["cube_value"], away1=c["away1"],
                 away2=c["away2"])
    s = fx.multipy(rng)
    if which == "multipy_eval":
        return s.evaluate_board(b, any_board(rng))
    cands = [any_board(rng) for _ in range(rng.randint(0, 4))]
    return s.best_move_index(cands, b)


def raising_progress(rng):
    when = rng.randint(0, 3)
    calls = [0]

    def progress(*args):
        calls[0] += 1
        if calls[0] > when:
            raise CallbackError("stop")
    return progress


def fam_rollout(te, fx, rng, log):
    C = te.CubeOwner
    b = random_position(rng) if rng.random() < 0.6 else any_board(rng)
    c = cube_args(rng)
    owner = rng.choice([C.CENTERED, C.PLAYER, C.OPPONENT])
    extreme = rng.random() < 0.3
    overrides = {}
    if extreme:
        overrides[rng.choice(["n_trials", "truncation_depth", "decision_ply", "n_threads"])] = rng.choice(
            [0, -1, 8, 12, 1001, INT32_MAX])
    which = rng.choice(["rollout_position", "evaluate_board", "cubeful_evaluate_board", "cube_decision",
                        "cube_decision_rollout", "trial_eval"])
    log(f"{which} board={b} {c} owner={owner} overrides={overrides}")
    if which == "cube_decision_rollout":
        return te.cube_decision_rollout(b, c["cube_value"], owner, **fx.five, n_trials=rng.choice([1, 4]),
                                        truncation_depth=2, n_threads=rng.choice([1, 2]), away1=c["away1"],
                                        away2=c["away2"])
    if which == "trial_eval":
        cfg = te.TrialEvalConfig(rng.choice([0, 1, 2, 8, 12, -1]), rng.choice([0, 1, 4, -1]),
                                 rng.choice([1, 5, 0, -1, 1001]), rng.choice([1, 2, 8, -1]))
        log(f"TrialEvalConfig({cfg.ply}, {cfg.rollout_trials}, {cfg.rollout_depth}, {cfg.rollout_ply})")
        return cfg.is_set()
    s = fx.rollout(rng, **overrides)
    progress = raising_progress(rng) if rng.random() < 0.4 else None
    if which == "rollout_position":
        return s.rollout_position(b)
    if which == "evaluate_board":
        return s.evaluate_board(b, any_board(rng), progress)
    if which == "cubeful_evaluate_board":
        return s.cubeful_evaluate_board(b, any_board(rng), c["cube_value"], owner, c["away1"], c["away2"])
    return s.cube_decision(b, c["cube_value"], owner, c["away1"], c["away2"], c["is_crawford"])


def fam_batch(te, fx, rng, log):
    C = te.CubeOwner
    items = []
    for _ in range(rng.randint(0, 5)):
        c = cube_args(rng)
        item = {"board": any_board(rng), "die1": rng.choice([1, 3, 6, 0, 7]), "die2": rng.choice([2, 6, -1]),
                "cube_value": c["cube_value"], "cube_owner": rng.choice([C.CENTERED, C.PLAYER, C.OPPONENT])}
        if c["away1"]:
            item.update(away1=c["away1"], away2=c["away2"], is_crawford=c["is_crawford"])
        items.append(item)
    which = rng.choice(["batch_checker_play", "batch_evaluate_positions", "batch_evaluate_post_move"])
    strategy = fx.gameplan if rng.random() < 0.6 else fx.multipy(rng, plies=rng.choice([1, 2]))
    log(f"{which} {items} with {type(strategy).__name__}")
    if which == "batch_checker_play":
        return te.batch_checker_play(items, strategy, n_threads=rng.choice([1, 2, 0]))
    if which == "batch_evaluate_positions":
        return te.batch_evaluate_positions([(i["board"], i["cube_value"], i["cube_owner"]) for i in items], strategy,
                                           n_threads=rng.choice([1, 2]))
    return te.batch_evaluate_post_move([(i["board"], i["cube_owner"]) for i in items], strategy,
                                       n_threads=rng.choice([1, 2]))


def fam_training(te, fx, rng, log):
    import numpy as np
    alpha = rng.choice([0.1, 1e30, float("inf"), float("nan"), -1.0, 0.0])
    eps = rng.choice([0.1, -1.0, float("inf"), float("nan"), 1e30])
    d = tempfile.mkdtemp(dir=fx.folder)
    which = rng.choice(["td_train", "td_train_multi", "td_train_gameplan", "td_train_gameplan_pair",
                        "td_train_ardel", "supervised_train"])
    log(f"{which} alpha={alpha} eps={eps}")
    common = dict(n_games=rng.choice([1, 2]), alpha=alpha, eps=eps, benchmark_interval=1, models_dir=d,
                  seed=rng.randrange(1000))
    if which == "td_train":
        return te.td_train(n_hidden=rng.choice([2, 4]), **common)
    if which == "td_train_multi":
        return te.td_train_multi(n_hidden_contact=4, n_hidden_crashed=4, n_hidden_race=4, **common)
    if which == "td_train_gameplan":
        return te.td_train_gameplan(n_hidden_purerace=4, n_hidden_racing=4, n_hidden_attacking=4, n_hidden_priming=4,
                                    n_hidden_anchoring=4, **common)
    if which == "td_train_gameplan_pair":
        return te.td_train_gameplan_pair(hidden_sizes=fx.sizes(17), **common)
    if which == "td_train_ardel":
        return te.td_train_ardel(n_hidden=4, start_board=random_position(rng), **common)
    boards = np.array([random_position(rng) for _ in range(4)], dtype=np.int32)
    targets = np.array([any_probs(rng) for _ in range(4)], dtype=np.float32)
    return te.supervised_train(boards, targets, n_hidden=4, alpha=alpha, epochs=2, batch_size=2,
                               save_path=os.path.join(d, "s.bin"))


def fam_scoring(te, fx, rng, log):
    s = te.ScenarioSet()
    for _ in range(rng.randint(0, 3)):
        b = any_board(rng)
        try:
            s.add(b, rng.choice([1, 3, 6, 0]), rng.choice([2, 6, 7]), [any_board(rng) for _ in range(rng.randint(0, 3))],
                  [any_float(rng) for _ in range(rng.randint(0, 3))])
        except allowed_errors(te):
            pass
    scen = rng.choice([s, fx.scenarios])
    which = rng.choice(["score_benchmarks_pubeval", "score_benchmarks_5nn", "score_benchmarks_multipy",
                        "score_benchmarks_rollout"])
    threads = rng.choice([1, 2, 0])
    log(f"{which} scenarios={scen.size()} threads={threads}")
    if which == "score_benchmarks_pubeval":
        return te.score_benchmarks_pubeval(scen, n_threads=threads)
    if which == "score_benchmarks_5nn":
        return te.score_benchmarks_5nn(scen, *fx.files[:5], *fx.sizes(5), n_threads=threads)
    if which == "score_benchmarks_multipy":
        return te.score_benchmarks_multipy(scen, fx.multipy(rng), n_threads=threads)
    return te.score_benchmarks_rollout(scen, fx.rollout(rng, n_trials=rng.choice([1, 4])), n_threads=threads)


def long_call(te, fx, rng):
    """A call that runs for seconds unless interrupted, and a check that its object still works."""
    which = rng.choice(["rollout", "nested_rollout", "scoring_rollout", "training", "series", "nply_unified"])
    if which == "rollout":
        s = fx.rollout(rng, n_trials=1296, truncation_depth=0, n_threads=rng.choice([1, 2]))
        return which, lambda: s.rollout_position(START), lambda: fx.rollout(rng, n_trials=2).rollout_position(START)
    if which == "nested_rollout":
        s = te.create_rollout("5nn", fx.files[:5], fx.sizes(5), n_trials=36, truncation_depth=0, n_threads=2,
                              checker=te.TrialEvalConfig(0, 720, 5, 1))
        return which, lambda: s.rollout_position(START), lambda: None
    if which == "scoring_rollout":
        s = fx.rollout(rng, n_trials=1296, truncation_depth=0, n_threads=1)
        return which, lambda: te.score_benchmarks_rollout(fx.scenarios, s, n_threads=2), lambda: None
    if which == "training":
        d = tempfile.mkdtemp(dir=fx.folder)
        return which, lambda: te.td_train_gameplan(n_games=100000, benchmark_interval=100000, models_dir=d,
                                                   n_hidden_purerace=4, n_hidden_racing=4, n_hidden_attacking=4,
                                                   n_hidden_priming=4, n_hidden_anchoring=4), lambda: None
    if which == "series":
        return which, lambda: te.play_games_5nn_vs_self(*fx.files[:5], *fx.sizes(5), n_games=10**7), lambda: None
    return which, lambda: te.cube_decision_nply_unified(START, 1, te.CubeOwner.CENTERED, 3, "5nn", fx.files[:5],
                                                          fx.sizes(5), n_threads=2), lambda: None


def fam_interrupt(te, fx, rng, log):
    import _thread
    which, call, after = long_call(te, fx, rng)
    delay = rng.uniform(0.0, 1.5)
    log(f"interrupt {which} after {delay:.2f}s")
    fired = [None]

    def fire():
        time.sleep(delay)
        fired[0] = time.monotonic()
        _thread.interrupt_main()
    t = threading.Thread(target=fire, daemon=True)
    t.start()
    try:
        call()
        t.join()
        # A call that finished before the signal: the interrupt lands here instead.
        time.sleep(0.1)
    except KeyboardInterrupt:
        latency = time.monotonic() - (fired[0] or time.monotonic())
        if latency > 3.0:
            raise Finding(f"{which}: KeyboardInterrupt {latency:.1f}s after Ctrl-C")
    except allowed_errors(te):
        pass
    t.join()
    after()  # the object (or the module) must work normally again


def fam_threads(te, fx, rng, log):
    kind = rng.choice(["multipy", "rollout", "gameplan", "batch"])
    n = rng.choice([2, 3, 4])
    boards = [random_position(rng) for _ in range(n)]
    if kind == "multipy":
        s = fx.multipy(rng)
        work = lambda b: s.evaluate_board(b, b)["probs"]  # noqa: E731
    elif kind == "rollout":
        s = fx.rollout(rng, n_trials=4, truncation_depth=2)
        work = lambda b: list(s.rollout_position(b).mean_probs)  # noqa: E731
    elif kind == "gameplan":
        work = lambda b: te.cube_decision_nply(b, n_plies=2, **fx.five, n_threads=1)  # noqa: E731
    else:
        work = lambda b: te.batch_checker_play([{"board": b, "die1": 3, "die2": 1, "cube_value": 1,  # noqa: E731
                                                 "cube_owner": te.CubeOwner.CENTERED}], fx.gameplan, n_threads=2)
    log(f"threads {kind} x{n}")
    serial = [work(b) for b in boards]
    results = [None] * n
    errors = []

    def run(i):
        try:
            for _ in range(3):
                results[i] = work(boards[i])
        except BaseException as e:  # noqa: BLE001
            errors.append(e)
    ts = [threading.Thread(target=run, args=(i,)) for i in range(n)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if errors:
        raise Finding(f"threads {kind}: {errors[0]!r}")
    if kind != "rollout" and results != serial:
        raise Finding(f"threads {kind}: results differ from one thread")


# --------------------------------------------------------------------------- running

def run_case(te, fx, seed, index, family, verbose, timeout):
    import faulthandler
    rng = random.Random(f"{seed}:{index}")
    family = family or rng.choice(FAMILIES)
    lines = []
    log = (lambda s: print(f"  {s}", file=sys.stderr)) if verbose else lines.append
    faulthandler.dump_traceback_later(timeout, exit=True)
    try:
        result = globals()[f"fam_{family}"](te, fx, rng, log)
        if verbose:
            print(f"  -> {result!r}"[:2000], file=sys.stderr)
        return family, None
    except allowed_errors(te) as e:
        if verbose:
            print(f"  -> {type(e).__name__}: {e}", file=sys.stderr)
        return family, None
    except KeyboardInterrupt:
        return family, None if family == "interrupt" else "KeyboardInterrupt outside an interrupt case"
    except Finding as e:
        return family, f"{e} | {' | '.join(lines)}"[:3000]
    except BaseException as e:  # noqa: BLE001
        return family, f"{type(e).__name__}: {e} | {' | '.join(lines)}\n{traceback.format_exc()}"[:3000]
    finally:
        faulthandler.cancel_dump_traceback_later()


def child(args):
    # The Ctrl-C cases need Python's usual handler: a child of a background job
    # started by a non-interactive shell inherits SIGINT ignored, and then
    # _thread.interrupt_main() does nothing.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    te = import_module()
    with tempfile.TemporaryDirectory() as folder:
        fx = Fixtures(te, folder)
        for i in range(args.start, args.start + args.count):
            with open(args.state, "w") as f:
                f.write(str(i))
            family, problem = run_case(te, fx, args.seed, i, args.family, args.verbose, args.timeout)
            # Trainers print to the same stream: the case lines carry a mark.
            print(f"@@fuzz {i} {family} {'FINDING ' + problem if problem else 'ok'}", flush=True)


def driver(args):
    counts, findings = {}, []
    i, end = args.first, args.first + args.cases
    state = tempfile.NamedTemporaryFile(delete=False).name
    started = time.monotonic()
    while i < end:
        count = min(args.chunk, end - i)
        cmd = [sys.executable, __file__, "--child", "--seed", str(args.seed), "--start", str(i), "--count", str(count),
               "--state", state, "--timeout", str(args.timeout)] + (["--family", args.family] if args.family else [])
        with open(state, "w") as f:
            f.write(str(i))
        proc = subprocess.run(cmd, capture_output=True, text=True)
        for line in proc.stdout.splitlines():
            if not line.startswith("@@fuzz "):
                continue
            idx, fam, verdict = line[len("@@fuzz "):].split(" ", 2)
            counts[fam] = counts.get(fam, 0) + 1
            if verdict != "ok":
                findings.append(f"case {idx} ({fam}): {verdict}")
        last = int(open(state).read() or i)
        if proc.returncode != 0:
            findings.append(f"case {last}: process ended with {proc.returncode}\n{proc.stderr[-4000:]}")
            i = last + 1
        else:
            i += count
    os.unlink(state)
    print(f"seed {args.seed}: cases {args.first}..{end - 1} in {time.monotonic() - started:.0f} s")
    print("cases per family: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    for f in findings:
        print("FINDING " + f)
    print(f"{len(findings)} finding(s)")
    return 1 if findings else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--cases", type=int, default=500, help="number of cases (driver)")
    p.add_argument("--first", type=int, default=0, help="index of the first case (driver)")
    p.add_argument("--case", type=int, help="replay this one case in this process")
    p.add_argument("--family", choices=FAMILIES, help="only this family")
    p.add_argument("--chunk", type=int, default=100, help="cases per child process")
    p.add_argument("--timeout", type=float, default=120.0, help="seconds one case may take before it counts as a hang")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--start", type=int, help=argparse.SUPPRESS)
    p.add_argument("--count", type=int, help=argparse.SUPPRESS)
    p.add_argument("--state", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.child:
        child(args)
        return 0
    if args.case is not None:
        args.start, args.count, args.verbose = args.case, 1, True
        args.state = os.devnull
        child(args)
        return 0
    return driver(args)


if __name__ == "__main__":
    sys.exit(main())

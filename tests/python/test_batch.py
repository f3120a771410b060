"""Batch analyses: pre-roll and post-move evaluations and checker play (one ply, N-ply rescoring) on the call's own
threads."""

import pathlib
import random
import runpy
import struct
import threading
import time
import _thread

import pytest

import tavrin_engine as te

C = te.CubeOwner
START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
# On the bar against a closed board: no roll can be played.
CLOSED_OUT = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -2, -2, -2, -2, -2, 14, 1]
# One checker left on the ace point: every roll ends the game.
LAST_CHECKER = [0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -15, 0]
# Checkers spread one per point: small doubles give thousands of plays.
SPREAD = [2, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0]
SHORT_RACE = [0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0]
# Checkers spread one per point against a whole opposing army: a 2-2 has over a thousand plays, each with replies.
SPREAD_CONTACT = [0, 0, -3, 1, -3, 1, -3, 1, 1, 1, 1, 1, 1, 1, 1, 1, -2, 1, -2, 1, -2, 1, 0, 1, 0, 0]
MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
MOVE_KEYS = ["board", "equity", "cubeless_equity", "probs", "equity_diff", "eval_level"]
PRE_ROLL_KEYS = [
    "probs", "cubeless_equity", "cubeful_equity", "equity_nd", "equity_dt", "equity_dp",
    "should_double", "should_take", "is_beaver", "optimal_action",
]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def game_positions(n, seed=5):
    """Positions of games played with random legal plays, each from the side to move next."""
    rng = random.Random(seed)
    board, out = list(START), []
    while len(out) < n:
        play = rng.choice(te.possible_moves(board, rng.randint(1, 6), rng.randint(1, 6)))
        board = list(START) if te.check_game_over(play) else te.flip_board(play)
        out.append(board)
    return out


POSITIONS = game_positions(40)
MATCHES = [(0, 0, False), (3, 5, False), (1, 4, True), (2, 2, False)]


def checker_inputs(positions=POSITIONS, seed=9):
    rng = random.Random(seed)
    items = []
    for i, b in enumerate(positions):
        item = {"board": b, "die1": rng.randint(1, 6), "die2": rng.randint(1, 6), "cube_value": 1,
                "cube_owner": [C.CENTERED, C.PLAYER, C.OPPONENT][i % 3]}
        away1, away2, crawford = MATCHES[i % len(MATCHES)]
        if away1:
            item.update(away1=away1, away2=away2, is_crawford=crawford, cube_value=1 if crawford else 2)
        items.append(item)
    return items


def position_items(short, long, positions=POSITIONS):
    """Every other item in its short form (money play), the others with a match state."""
    items = []
    for i, b in enumerate(positions):
        owner = [C.CENTERED, C.PLAYER, C.OPPONENT][i % 3]
        items.append(short(b, owner) if i % 2 else long(b, owner, *MATCHES[i % len(MATCHES)]))
    return items


def pre_roll_items():
    return position_items(lambda b, owner: (b, 1, owner), lambda b, owner, *match: (b, 1, owner, *match))


def post_move_items():
    return position_items(lambda b, owner: (b, owner), lambda b, owner, *match: (b, owner, 1, *match))


@pytest.fixture(scope="module")
def strategies(network_files):
    return {
        "5nn": te.GamePlanStrategy(*network_files.paths(5), *network_files.sizes(5)),
        "pair": te.GamePlanPairStrategy(network_files.paths(17), network_files.sizes(17)),
        "search": te.create_multipy_5nn(*network_files.paths(5), *network_files.sizes(5), n_plies=2),
    }


@pytest.fixture(scope="module")
def searches(network_files):
    """Searches over the five networks, by depth."""
    return {n: te.create_multipy_5nn(*network_files.paths(5), *network_files.sizes(5), n_plies=n) for n in (1, 2, 3)}


# A MultiPlyStrategy reaches the search overloads of the evaluations and the
# any-Strategy overload of one-ply checker play (labelled "1-ply").
@pytest.fixture(params=["5nn", "pair", "search"])
def strategy(request, strategies):
    return strategies[request.param]


def cube_x(probs, board):
    race = te.is_race(board)
    return te.cube_efficiency(probs, race, *te.pip_counts(board))


def double_order_equity(p):
    return f32(((2.0 * p[0] - 1.0) + p[1] - p[3]) + p[2] - p[4])


# Checker play


def test_checker_play_scores_every_play_of_the_roll(strategy):
    items = checker_inputs()
    results = te.batch_checker_play(items, strategy)
    assert len(results) == len(items)
    for item, result in zip(items, results):
        assert list(result) == ["moves"]
        moves = result["moves"]
        pre = item["board"]
        assert sorted(m["board"] for m in moves) == te.possible_moves(pre, item["die1"], item["die2"])
        away1, away2 = item.get("away1", 0), item.get("away2", 0)
        for m in moves:
            assert list(m) == MOVE_KEYS
            assert m["eval_level"] == "1-ply"
            probs = strategy.evaluate_board(m["board"], pre)["probs"]
            assert m["probs"] == probs
            assert m["cubeless_equity"] == double_order_equity(probs)
            assert m["equity"] == te.cl2cf(probs, item["cube_value"], item["cube_owner"], cube_x(probs, m["board"]),
                                           away1, away2, item.get("is_crawford", False), True)
            assert m["equity_diff"] == f32(m["equity"] - moves[0]["equity"])
        keys = [(-m["equity"], -m["cubeless_equity"], m["board"]) for m in moves]
        assert keys == sorted(keys)


def test_a_play_that_ends_the_game_gets_the_fixed_outcome(strategies):
    # The opponent has borne off nothing: bearing off the last checker wins a gammon.
    results = te.batch_checker_play([{"board": LAST_CHECKER, "die1": 6, "die2": 5, "cube_value": 1,
                                      "cube_owner": C.CENTERED}], strategies["5nn"])
    [move] = results[0]["moves"]
    assert move["board"] == [0] * 24 + [-15, 0]
    assert move["probs"] == [1.0, 1.0, 0.0, 0.0, 0.0]
    assert move["cubeless_equity"] == 2.0


def test_a_roll_that_cannot_be_played_keeps_the_board(strategy):
    [result] = te.batch_checker_play([{"board": CLOSED_OUT, "die1": 6, "die2": 6, "cube_value": 1,
                                       "cube_owner": C.CENTERED}], strategy)
    [move] = result["moves"]
    assert move["board"] == CLOSED_OUT
    assert move["equity_diff"] == 0.0


def test_jacoby_counts_only_for_a_centred_money_cube(strategies):
    base = {"board": START, "die1": 6, "die2": 4, "cube_value": 1}
    s = strategies["5nn"]

    def equities(owner, jacoby, **match):
        [r] = te.batch_checker_play([dict(base, cube_owner=owner, **match)], s, jacoby=jacoby)
        return [m["equity"] for m in r["moves"]]

    assert equities(C.CENTERED, True) != equities(C.CENTERED, False)
    assert equities(C.PLAYER, True) == equities(C.PLAYER, False)
    assert equities(C.CENTERED, True, away1=3, away2=5) == equities(C.CENTERED, False, away1=3, away2=5)
    assert equities(C.CENTERED, True, away1=3, away2=5) != equities(C.CENTERED, True)


def test_filter_settings_and_beaver_leave_one_ply_results_alone(strategies):
    items = checker_inputs()[:12]
    s = strategies["5nn"]
    expected = te.batch_checker_play(items, s)
    assert te.batch_checker_play(items, s, 1, 0.0, beaver=False) == expected
    assert te.batch_checker_play(items, s, filter_max_moves=50, filter_threshold=5.0) == expected


def test_crawford_flag_is_read_only_with_away_scores(strategies):
    s = strategies["5nn"]
    money = {"board": START, "die1": 3, "die2": 1, "cube_value": 1, "cube_owner": C.CENTERED}
    assert te.batch_checker_play([dict(money, is_crawford=True)], s) == te.batch_checker_play([money], s)


# Checker play with N-ply rescoring


def survivor_count(one_ply_moves, max_moves, threshold):
    """Leading one-ply plays within the threshold (strictly, in single precision), at most max_moves, at least 1."""
    best, count = one_ply_moves[0]["equity"], 0
    while (count < max(max_moves, 0) and count < len(one_ply_moves)
           and f32(threshold) > f32(best - one_ply_moves[count]["equity"])):
        count += 1
    return max(count, 1)


def boards_of(moves):
    return {tuple(m["board"]) for m in moves}


def check_rescored(item, moves, one_ply_moves, s1, sn, label, kept):
    """The first two plays carry N-ply probabilities; beside them only the kept plays of the one-ply order do, and
    plays promoted while they led (which only a tie in equity can push down the list)."""
    pre = item["board"]
    assert boards_of(moves) == boards_of(one_ply_moves) and len(moves) == len(one_ply_moves)
    nply = boards_of(m for m in moves if m["eval_level"] == label)
    assert boards_of(one_ply_moves[:kept]) <= nply
    promoted = nply - boards_of(one_ply_moves[:kept])
    leading = {m["equity"] for m in moves[:2]}
    assert all(m["equity"] in leading for m in moves if tuple(m["board"]) in promoted)
    assert all(m["eval_level"] == label for m in moves[:2])
    for m in moves:
        assert list(m) == MOVE_KEYS
        assert m["eval_level"] in (label, "1-ply")
        evaluator = sn if m["eval_level"] == label else s1
        assert m["probs"] == evaluator.evaluate_board(m["board"], pre)["probs"]
        assert m["cubeless_equity"] == double_order_equity(m["probs"])
        assert m["equity_diff"] == f32(m["equity"] - moves[0]["equity"])
    keys = [(-m["equity"], -m["cubeless_equity"], m["board"]) for m in moves]
    assert keys == sorted(keys)


@pytest.mark.parametrize("kind", ["5nn", "pair"])
def test_nply_checker_play_rescores_every_play(strategies, searches, kind):
    s1, sn = strategies[kind], searches[2]
    items = checker_inputs()[:16]
    results = te.batch_checker_play(items, s1, sn)
    for item, result, first in zip(items, results, te.batch_checker_play(items, s1)):
        assert list(result) == ["moves"]
        check_rescored(item, result["moves"], first["moves"], s1, sn, "2-ply", survivor_count(first["moves"], 5, 0.08))
    assert te.batch_checker_play(items, strategy_1ply=s1, strategy_nply=sn, filter_max_moves=5) == results


@pytest.mark.parametrize(
    "max_moves, threshold, every_play",
    [(0, 0.08, False), (-3, 0.08, False), (5, 0.0, False), (5, -1.0, False), (1000, 1000.0, True)],
)
def test_nply_filter_settings_choose_the_plays_searched(strategies, searches, max_moves, threshold, every_play):
    s1, sn = strategies["5nn"], searches[2]
    items = checker_inputs()[:8]
    results = te.batch_checker_play(items, s1, sn, max_moves, threshold)
    for item, result, first in zip(items, results, te.batch_checker_play(items, s1)):
        moves = result["moves"]
        kept = len(moves) if every_play else 1
        assert survivor_count(first["moves"], max_moves, threshold) == kept
        check_rescored(item, moves, first["moves"], s1, sn, "2-ply", kept)
        if every_play:
            assert all(m["eval_level"] == "2-ply" for m in moves)


@pytest.mark.parametrize("n_plies", [1, 3])
def test_nply_labels_name_the_search_depth(strategies, searches, n_plies):
    s1 = strategies["5nn"]
    items = [dict(GOOD, die1=6, die2=5), dict(GOOD, board=SHORT_RACE, die1=2, die2=1)]
    for result in te.batch_checker_play(items, s1, searches[n_plies]):
        labels = [m["eval_level"] for m in result["moves"]]
        assert set(labels) <= {"1-ply", f"{n_plies}-ply"} and labels[:2] == [f"{n_plies}-ply"] * 2
        if n_plies == 1:
            assert set(labels) == {"1-ply"}


@pytest.mark.parametrize(
    "owner, jacoby, equity",
    [(C.CENTERED, True, 1.0), (C.CENTERED, False, 2.0), (C.PLAYER, True, 2.0), (C.OPPONENT, True, 2.0)],
)
def test_nply_rescoring_of_a_play_that_wins_a_gammon(strategies, searches, owner, jacoby, equity):
    # The cube is at 1 after the move whatever the item's cube value; the Jacoby rule holds for a centred cube only.
    item = {"board": LAST_CHECKER, "die1": 6, "die2": 5, "cube_value": 4, "cube_owner": owner}
    [result] = te.batch_checker_play([item], strategies["5nn"], searches[2], jacoby=jacoby)
    [move] = result["moves"]
    assert (move["equity"], move["probs"], move["eval_level"]) == (equity, [1.0, 1.0, 0.0, 0.0, 0.0], "2-ply")


def test_nply_roll_that_cannot_be_played(strategies, searches):
    [result] = te.batch_checker_play([dict(GOOD, board=CLOSED_OUT, die1=6, die2=6)], strategies["pair"], searches[2])
    [move] = result["moves"]
    assert (move["board"], move["eval_level"], move["equity_diff"]) == (CLOSED_OUT, "2-ply", 0.0)


def test_nply_rescored_equities_ignore_the_cube_value_and_money_crawford_flag(strategies, searches):
    s1, sn = strategies["5nn"], searches[2]
    match = dict(GOOD, board=MIDDLE_GAME, die1=4, die2=2, away1=3, away2=5)

    def equities(item):
        [result] = te.batch_checker_play([item], s1, sn)
        return {tuple(m["board"]): m["equity"] for m in result["moves"]}

    assert equities(dict(match, cube_value=1)) == equities(dict(match, cube_value=2))
    assert equities(dict(match, cube_value=1)) != equities(dict(match, away1=0, away2=0))
    money = dict(GOOD, board=MIDDLE_GAME, die1=4, die2=2)
    assert te.batch_checker_play([dict(money, away1=0, away2=0, is_crawford=True)], s1, sn) == \
        te.batch_checker_play([money], s1, sn)


def test_nply_results_are_in_input_order_and_the_same_for_any_thread_count(strategies, searches):
    s1, sn = strategies["pair"], searches[2]
    items = checker_inputs()[:12]
    expected = te.batch_checker_play(items, s1, sn, n_threads=1)
    for n_threads in (3, 0, 100):
        assert te.batch_checker_play(items, s1, sn, n_threads=n_threads) == expected
    assert [te.batch_checker_play([item], s1, sn)[0] for item in items] == expected


@pytest.mark.parametrize(
    "run",
    [
        lambda s1, s, items, n: te.batch_checker_play([dict(GOOD, board=b) for b in items], s1, s, n_threads=n),
        lambda s1, s, items, n: te.batch_evaluate_positions([(b, 1, C.CENTERED) for b in items], s, n_threads=n),
        lambda s1, s, items, n: te.batch_evaluate_post_move([(b, C.CENTERED) for b in items], s, n_threads=n),
    ],
    ids=["checker play", "pre-roll", "post-move"],
)
def test_search_overloads_empty_the_search_cache_after_the_batch(network_files, strategies, run):
    # A full-depth search keeps positions in the calling thread's cache; the items run on two other threads.
    s = te.create_multipy_5nn(*network_files.paths(5), *network_files.sizes(5), n_plies=2, full_depth_opponent=True)
    for items in ([], [START, MIDDLE_GAME]):
        s.evaluate_board(MIDDLE_GAME, MIDDLE_GAME)
        assert s.cache_size() > 0
        run(strategies["5nn"], s, items, 2)
        assert (s.cache_size(), s.cache_hits(), s.cache_misses()) == (0, 0, 0)


def test_nply_refuses_none_and_evaluators_without_the_strategy_base(strategies, searches):
    bad_item = [dict(GOOD, die1=9)]  # never read: the strategies are refused first
    for s1, sn in ((strategies["5nn"], None), (None, searches[2]), (te.PubEval(), searches[2]),
                   (strategies["5nn"], strategies["5nn"])):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            te.batch_checker_play(bad_item, s1, sn)
    for run in (te.batch_evaluate_positions, te.batch_evaluate_post_move):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            run([5], None)


@pytest.mark.parametrize("n_threads", [1, 2])
def test_ctrl_c_stops_an_nply_batch_within_a_roll(strategies, searches, n_threads):
    # A 3-ply rescoring of every play takes some twenty seconds per roll, a fiftieth of a second per play.
    items = [dict(GOOD, board=SPREAD_CONTACT, die1=2, die2=2)] * 4
    timer = threading.Timer(0.3, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            te.batch_checker_play(items, strategies["5nn"], searches[3], n_threads=n_threads)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 2.0


# Pre-roll and post-move evaluations


def test_pre_roll_evaluation_matches_the_one_ply_cube_decision(strategy):
    items = pre_roll_items()
    results = te.batch_evaluate_positions(items, strategy, beaver=False)
    for item, r in zip(items, results):
        board, cube_value, owner = item[:3]
        away1, away2, crawford = item[3:] if len(item) == 6 else (0, 0, False)
        flipped = te.flip_board(board)
        q = strategy.evaluate_board(flipped, flipped)["probs"]
        p = [f32(1.0 - q[0]), q[3], q[4], q[1], q[2]]
        x = cube_x(p, board)
        d = te.cube_decision_1ply(p, cube_value, owner, x, away1, away2, crawford, True)
        assert list(r) == PRE_ROLL_KEYS
        assert r["probs"] == p
        assert r["cubeless_equity"] == te.cubeless_equity(p)
        assert r["cubeful_equity"] == te.cl2cf(p, cube_value, owner, x, away1, away2, crawford, True)
        assert (r["equity_nd"], r["equity_dt"], r["equity_dp"]) == (d.equity_nd, d.equity_dt, d.equity_dp)
        assert (r["should_double"], r["should_take"], r["is_beaver"]) == (d.should_double, d.should_take, False)


def test_optimal_action_names_the_verdict(strategies):
    items = [(b, 1, owner) for b in game_positions(300, seed=11) for owner in (C.CENTERED, C.OPPONENT)]
    seen = set()
    for beaver in (True, False):
        for item, r in zip(items, te.batch_evaluate_positions(items, strategies["5nn"], beaver=beaver)):
            if not r["should_double"]:
                expected = "No Double"
            elif r["is_beaver"]:
                expected = "Double/Beaver"
            else:
                expected = "Double/Take" if r["should_take"] else "Double/Pass"
            assert r["optimal_action"] == expected
            if item[2] == C.OPPONENT:
                assert r["optimal_action"] == "No Double"
            if not beaver:
                assert not r["is_beaver"]
            seen.add(expected)
    assert len(seen) >= 3


def test_post_move_evaluation_is_the_inverse_of_the_opponents_pre_roll(strategy):
    items = post_move_items()
    results = te.batch_evaluate_post_move(items, strategy)
    pre_roll = te.batch_evaluate_positions([(te.flip_board(b), 1, C.CENTERED) for b, *_ in items], strategy)
    for item, r, opp in zip(items, results, pre_roll):
        board, owner = item[:2]
        away1, away2, crawford = item[3:] if len(item) == 6 else (0, 0, False)
        p = strategy.evaluate_board(board, board)["probs"]
        assert list(r) == ["probs", "cubeless_equity", "cubeful_equity"]
        assert r["probs"] == p
        assert r["cubeless_equity"] == double_order_equity(p)
        assert r["cubeful_equity"] == te.cl2cf(p, 1, owner, cube_x(p, board), away1, away2, crawford, True)
        assert opp["probs"] == [f32(1.0 - p[0]), p[3], p[4], p[1], p[2]]


@pytest.mark.parametrize(
    "short, long",
    [
        ((START, 2, C.PLAYER), (START, 2, C.PLAYER, 0, 0, False)),
        ((START, 2, C.PLAYER, 3, 5), (START, 2, C.PLAYER)),
        ((START, 2, C.PLAYER, 3, 5, True, "extra"), (START, 2, C.PLAYER, 3, 5, True)),
    ],
    ids=["money as six elements", "five elements are money", "extra elements ignored"],
)
def test_pre_roll_item_forms(strategies, short, long):
    s = strategies["5nn"]
    assert te.batch_evaluate_positions([short], s) == te.batch_evaluate_positions([long], s)


@pytest.mark.parametrize(
    "short, long",
    [
        ((START, C.CENTERED), (START, C.CENTERED, 1, 0, 0)),
        ((START, C.CENTERED, 4, 3), (START, C.CENTERED)),
        ((START, C.CENTERED, 1, 3, 5), (START, C.CENTERED, 1, 3, 5, False)),
        ([START, C.CENTERED], (START, C.CENTERED)),
    ],
    ids=["two elements are money with cube 1", "four elements keep cube 1", "no crawford flag", "list item"],
)
def test_post_move_item_forms(strategies, short, long):
    s = strategies["5nn"]
    assert te.batch_evaluate_post_move([short], s) == te.batch_evaluate_post_move([long], s)


def test_match_scores_change_the_equities(strategies):
    s = strategies["5nn"]
    [money] = te.batch_evaluate_post_move([(START, C.CENTERED)], s)
    [match] = te.batch_evaluate_post_move([(START, C.CENTERED, 1, 3, 5)], s)
    assert money["probs"] == match["probs"]
    assert money["cubeful_equity"] != match["cubeful_equity"]


# The frame


def all_families(s, n_threads):
    return (
        te.batch_checker_play(checker_inputs(), s, n_threads=n_threads),
        te.batch_evaluate_positions(pre_roll_items(), s, n_threads=n_threads),
        te.batch_evaluate_post_move(post_move_items(), s, n_threads=n_threads),
    )


def test_results_are_in_input_order_and_the_same_for_any_thread_count(strategy):
    expected = all_families(strategy, 1)
    for n_threads in (2, 3, 0, -1, 100):
        assert all_families(strategy, n_threads) == expected
    # Item by item, in input order.
    singles = [te.batch_checker_play([item], strategy)[0] for item in checker_inputs()]
    assert singles == expected[0]


def test_empty_batches(strategy):
    assert te.batch_checker_play([], strategy) == []
    assert te.batch_evaluate_positions([], strategy, n_threads=4) == []
    assert te.batch_evaluate_post_move([], strategy) == []


def test_items_may_be_other_mappings_and_sequences(strategies):
    s = strategies["5nn"]
    item = {"board": START, "die1": 3, "die2": 1, "cube_value": 1, "cube_owner": C.CENTERED}
    assert te.batch_checker_play([list(item.items())], s) == te.batch_checker_play([item], s)
    assert te.batch_evaluate_positions([[START, 1, C.CENTERED]], s) == te.batch_evaluate_positions(
        [(START, 1, C.CENTERED)], s)


GOOD = {"board": START, "die1": 3, "die2": 1, "cube_value": 1, "cube_owner": C.CENTERED}


def bad_checker(**change):
    item = dict(GOOD, **change)
    return [GOOD, GOOD, {k: v for k, v in item.items() if v is not None}]


@pytest.mark.parametrize(
    "call, items, error, message",
    [
        ("checker", bad_checker(board=START[:25]), RuntimeError, r"^inputs\[2\]: Board must have exactly 26 elements$"),
        ("checker", bad_checker(die1=None), KeyError, r"inputs\[2\]: missing key 'die1'"),
        ("checker", bad_checker(away1=3), KeyError, r"inputs\[2\]: missing key 'away2'"),
        ("checker", bad_checker(die2=7), ValueError, r"^inputs\[2\]: die values must be between 1 and 6, got 7$"),
        ("checker", bad_checker(die1=0), ValueError, r"^inputs\[2\]: die values must be between 1 and 6, got 0$"),
        ("checker", bad_checker(die1=2.0), RuntimeError, r"^inputs\[2\]: die1 must be a 32-bit integer, got 2.0$"),
        ("checker", bad_checker(cube_owner=1), RuntimeError, r"^inputs\[2\]: cube_owner must be a CubeOwner member"),
        ("checker", bad_checker(cube_value=0, away1=3, away2=5), ValueError,
         r"^inputs\[2\]: cube_value must be between 1 and \d+ in match play, got 0$"),
        ("checker", bad_checker(away1=-1, away2=5), ValueError, r"^inputs\[2\]: away scores must not be negative"),
        ("checker", bad_checker(cube_value=1 << 30), ValueError,
         r"^inputs\[2\]: cube_value must be at most 1073741823, got 1073741824$"),
        ("checker", bad_checker(board="x" * 26), RuntimeError, r"^inputs\[2\]: board must be a list of 26 integers"),
        ("checker", [GOOD, 7], TypeError, r"^inputs\[1\]: "),
        ("pre-roll", [(START, 1, C.CENTERED), (START, 1)], IndexError,
         r"^positions\[1\]: expected \(board, cube_value, owner\) or .* got 2 elements$"),
        ("pre-roll", [(START, 1, C.CENTERED), (START[:-1], 1, C.CENTERED)], RuntimeError,
         r"^positions\[1\]: Board must have exactly 26 elements$"),
        ("pre-roll", [(START, 1, 0)], RuntimeError, r"^positions\[0\]: owner must be a CubeOwner member"),
        ("pre-roll", [(START, -1, C.CENTERED, 3, 5, False)], ValueError, r"^positions\[0\]: cube_value must be"),
        ("pre-roll", [(START, 2**31 - 1, C.CENTERED)], ValueError, r"^positions\[0\]: cube_value must be at most"),
        ("pre-roll", [(START, 1, C.CENTERED, 3, 5, "yes")], RuntimeError,
         r"^positions\[0\]: is_crawford must be a truth value, got str$"),
        ("pre-roll", [5], TypeError, r"^positions\[0\]: 'int' object is not iterable$"),
        ("post-move", [(START,)], IndexError, r"^positions\[0\]: expected \(board, owner\)"),
        ("post-move", [(START, C.CENTERED, 0, 3, 5)], ValueError, r"^positions\[0\]: cube_value must be"),
        ("post-move", [(START, 2)], RuntimeError, r"^positions\[0\]: owner must be a CubeOwner member"),
    ],
)
def test_the_first_bad_item_fails_the_call_naming_its_index(strategies, call, items, error, message):
    run = {"checker": te.batch_checker_play, "pre-roll": te.batch_evaluate_positions,
           "post-move": te.batch_evaluate_post_move}[call]
    with pytest.raises(error, match=message):
        run(items, strategies["5nn"])


def test_money_play_passes_any_cube_value(strategies):
    s = strategies["5nn"]
    assert te.batch_evaluate_post_move([(START, C.CENTERED, 0, 0, 0)], s) == te.batch_evaluate_post_move(
        [(START, C.CENTERED)], s)


@pytest.mark.parametrize("n_threads", [1, 2])
def test_an_exception_names_the_first_failing_item_only_after_all_items_were_read(strategies, n_threads):
    # The bad item is read before any evaluation starts, whatever comes first.
    items = [GOOD] * 500 + [dict(GOOD, board=[0] * 3)]
    with pytest.raises(RuntimeError, match=r"^inputs\[500\]: "):
        te.batch_checker_play(items, strategies["5nn"], n_threads=n_threads)


@pytest.mark.parametrize("bad", [None, "pubeval", "nn"])
def test_strategies_without_the_strategy_base_are_refused(bad, network_files):
    strategy = {"pubeval": te.PubEval(), "nn": te.NNStrategy(network_files.network(0)), None: None}[bad]
    for run, items in ((te.batch_checker_play, [GOOD]), (te.batch_evaluate_positions, [(START, 1, C.CENTERED)]),
                       (te.batch_evaluate_post_move, [(START, C.CENTERED)])):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            run(items, strategy)


def test_item_lists_must_be_lists(strategies):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.batch_checker_play((GOOD,), strategies["5nn"])


@pytest.mark.parametrize("n_threads", [1, 2])
def test_ctrl_c_stops_a_long_batch(strategies, n_threads):
    items = [dict(GOOD, board=SPREAD, die1=1, die2=1)] * 2000  # seconds of work
    timer = threading.Timer(0.3, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            te.batch_checker_play(items, strategies["5nn"], n_threads=n_threads)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 2.0


def run_batch_example(capsys, *args):
    example = runpy.run_path(str(pathlib.Path(__file__).resolve().parents[2] / "examples" / "batch_example.py"),
                             run_name="example")
    assert example["main"](list(args)) == 0
    return capsys.readouterr().out.splitlines()


def test_batch_example_prints_a_table_of_the_best_plays(tmp_path, capsys):
    lines = run_batch_example(capsys, "--games", "1", "--threads", "2", "--dir", str(tmp_path))
    assert lines[0].split()[:6] == ["position", "roll", "plays", "equity", "cubeless", "level"]
    assert [line.split()[0] for line in lines[1:6]] == ["opening", "opening", "blitz", "bear-in", "on"]
    assert all(line.startswith("game 1 turn ") for line in lines[6:-1])
    assert all(line[50:55] == "1-ply" for line in lines[1:-1])
    assert lines[-1].startswith(f"{len(lines) - 2} rolls, ")


def test_batch_example_rescores_at_n_ply_when_asked(tmp_path, capsys):
    lines = run_batch_example(capsys, "--games", "0", "--plies", "2", "--dir", str(tmp_path))
    assert len(lines) == 7 and all(line[50:55] == "2-ply" for line in lines[1:-1])

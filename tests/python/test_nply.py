"""N-ply search: MultiPlyStrategy, MoveFilter, the search factories and the bearoff setter."""

import gc
import os
import subprocess
import sys
import threading

import pytest

import tavrin_engine as te

MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
SHORT_RACE = [0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0]
BEAROFF = [0, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -2, -3, 0, 0]


@pytest.fixture(scope="module")
def five(network_files):
    """Arguments of create_multipy_5nn for the small seeded networks."""
    return dict(zip(
        ["purerace_weights", "racing_weights", "attacking_weights", "priming_weights", "anchoring_weights"],
        network_files.paths(5),
    )) | {f"n_hidden_{p}": network_files.HIDDEN for p in ["purerace", "racing", "attacking", "priming", "anchoring"]}


def search(five, **kwargs):
    return te.create_multipy_5nn(**five, **kwargs)


def plays(board=MIDDLE_GAME, d1=5, d2=2):
    return te.possible_moves(board, d1, d2)


# MoveFilter


def test_move_filter_values_and_presets():
    assert (te.MoveFilter().max_moves, te.MoveFilter().threshold) == (8, pytest.approx(0.16))
    f = te.MoveFilter(0, -1.0)
    assert (f.max_moves, f.threshold) == (0, -1.0)  # only the consumers normalise
    presets = [te.MOVE_FILTER_TINY, te.MOVE_FILTER_NARROW, te.MOVE_FILTER_NORMAL, te.MOVE_FILTER_LARGE,
               te.MOVE_FILTER_HUGE]
    assert [p.max_moves for p in presets] == [5, 8, 8, 16, 20]
    assert te.MOVE_FILTER_HUGE.threshold == 0.4399999976158142
    te.MOVE_FILTER_TINY.max_moves = 7
    try:
        assert te.MOVE_FILTER_NARROW.max_moves == 8 and te.MoveFilter().max_moves == 8
    finally:
        te.MOVE_FILTER_TINY.max_moves = 5


# Factories and settings


@pytest.mark.parametrize(
    "n_plies, max_moves, threshold, chain",
    [
        (1, 5, 0.08, []),
        (2, 5, 0.08, [(1, 5, 0.08)]),
        (3, 5, 0.08, [(1, 5, 0.08)]),
        (4, 5, 0.08, [(1, 5, 0.08), (3, 2, 0.02)]),
        (5, 20, 0.44, [(1, 20, 0.44), (4, 8, 0.11)]),
        (2, 0, -1.0, [(1, 1, 0.0)]),
    ],
)
def test_filter_chain(five, n_plies, max_moves, threshold, chain):
    s = search(five, n_plies=n_plies, filter_max_moves=max_moves, filter_threshold=threshold)
    assert s.n_plies() == n_plies
    got = s.filter_chain()
    assert [list(step) for step in got] == [["ply", "max_moves", "threshold"]] * len(chain)
    assert [(st["ply"], st["max_moves"]) for st in got] == [c[:2] for c in chain]
    assert [st["threshold"] for st in got] == pytest.approx([c[2] for c in chain], abs=1e-7)


@pytest.mark.parametrize("n_plies", [0, -1, 8, 100])
def test_depth_outside_one_to_seven_is_refused(five, network_files, n_plies):
    with pytest.raises(ValueError, match=f"^n_plies must be between 1 and 7, got {n_plies}$"):
        search(five, n_plies=n_plies)
    with pytest.raises(ValueError):
        te.create_multipy("pair", network_files.paths(17), network_files.sizes(17), n_plies=n_plies)


def test_depth_one_answers_as_the_base(five, network_files):
    s = search(five, n_plies=1)
    base = te.GamePlanStrategy(*network_files.paths(5), *network_files.sizes(5))
    moves = plays()
    assert s.evaluate_board(moves[0], MIDDLE_GAME) == base.evaluate_board(moves[0], MIDDLE_GAME)
    assert s.best_move_index(moves, MIDDLE_GAME) == max(
        range(len(moves)), key=lambda i: (base.evaluate_board(moves[i], MIDDLE_GAME)["equity"], -i))


def test_every_factory_builds_a_search(network_files, five):
    paths, sizes = network_files.paths, network_files.sizes
    filters = {f"filter_{k}": v for k, v in five.items()}
    made = [
        search(five),
        te.create_multipy_hybrid_5nn(**five, **filters),
        te.create_multipy_nn(paths(1)[0], network_files.HIDDEN, 196),
        te.create_multipy_pair(paths(17), sizes(17)),
        te.create_multipy_stage9(paths(19), sizes(19)),
        te.create_multipy("backgame_pair", paths(19), sizes(19)),
    ]
    for s in made:
        assert isinstance(s, te.MultiPlyStrategy) and isinstance(s, te.Strategy)
        result = s.evaluate_board(plays()[0], MIDDLE_GAME)
        assert all(0.0 <= p <= 1.0 for p in result["probs"])
        assert 0 <= s.best_move_index(plays(), MIDDLE_GAME) < len(plays())
    # The factory by type name builds the same search as the dedicated one.
    a = te.create_multipy("pair", paths(17), sizes(17), n_plies=2)
    b = te.create_multipy_pair(paths(17), sizes(17), n_plies=2)
    assert a.evaluate_board(plays()[1], MIDDLE_GAME) == b.evaluate_board(plays()[1], MIDDLE_GAME)


def test_factory_errors(network_files, five, tmp_path):
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: "):
        search(five | {"n_hidden_purerace": 9})
    with pytest.raises(RuntimeError, match="^Failed to load weights from: "):
        te.create_multipy_nn(network_files.paths(1)[0], 9)
    with pytest.raises(ValueError, match="^Unknown strategy type: "):
        te.create_multipy("nope", [], [])
    with pytest.raises(TypeError):
        te.create_multipy_hybrid_5nn(**five)  # the filter networks are required


def test_multiply_strategy_has_no_constructor():
    with pytest.raises(TypeError):
        te.MultiPlyStrategy()


def test_settings_and_cache_counters(five):
    s = search(five, n_plies=2, full_depth_opponent=True)
    s.set_cache_enabled(False)
    assert s.cache_enabled() is False
    s.set_cache_enabled()
    assert s.cache_enabled() is True
    s.set_prefilter_params(threshold=10, keep=3)
    s.clear_cache()
    assert (s.cache_hits(), s.cache_misses(), s.cache_size()) == (0, 0, 0)
    first = s.evaluate_board(plays()[0], MIDDLE_GAME)
    assert s.cache_size() == 1 and s.cache_misses() == 1
    assert s.evaluate_board(plays()[0], MIDDLE_GAME) == first
    assert s.cache_hits() == 1
    assert search(five).cache_hits() == 1  # the counters are process-wide
    s.clear_cache()
    assert s.cache_hits() == 0


# Move choice and evaluation


def test_best_move_index_checks_every_board(five):
    s = search(five)
    moves = plays()
    assert s.best_move_index([moves[3]], MIDDLE_GAME) == 0
    for bad in ([moves[0][:25]] + moves, moves + [moves[0] + [0]]):
        with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
            s.best_move_index(bad, MIDDLE_GAME)
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        s.best_move_index(moves, MIDDLE_GAME[:25])
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        s.best_move_index(moves + [[0.5] * 26], MIDDLE_GAME)
    with pytest.raises(TypeError):
        s.best_move_index(tuple(moves), MIDDLE_GAME)


def test_evaluate_board(five):
    s = search(five)
    result = s.evaluate_board(plays()[0], MIDDLE_GAME)
    p = result["probs"]
    assert list(result) == ["probs", "equity"] and len(p) == 5
    assert result["equity"] == ((((2 * p[0] - 1) + p[1]) - p[3]) + p[2]) - p[4]
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        s.evaluate_board(plays()[0][:25], MIDDLE_GAME)
    assert s.evaluate_board(plays()[0], MIDDLE_GAME) == result  # the interpreter keeps working


@pytest.mark.parametrize("full_depth", [False, True], ids=["cubeless tree", "full depth"])
def test_results_do_not_depend_on_threads_or_caches(five, full_depth):
    moves = plays()
    reference = search(five, n_plies=3, full_depth_opponent=full_depth)
    reference.clear_cache()
    expected = (reference.evaluate_board(moves[2], MIDDLE_GAME), reference.best_move_index(moves, MIDDLE_GAME))
    for threads in (1, 3, 64):  # 64 is more than the hardware has
        s = search(five, n_plies=3, full_depth_opponent=full_depth, parallel_evaluate=True, parallel_threads=threads)
        for _ in range(2):  # cold, then warm
            assert (s.evaluate_board(moves[2], MIDDLE_GAME), s.best_move_index(moves, MIDDLE_GAME)) == expected


def test_four_plies_with_more_threads_than_the_hardware(five):
    board = plays()[0]
    one = search(five, n_plies=4).evaluate_board(board, MIDDLE_GAME)
    many = search(five, n_plies=4, parallel_evaluate=True, parallel_threads=64)
    assert many.evaluate_board(board, MIDDLE_GAME) == one


def test_searches_from_several_python_threads(five):
    s = search(five, n_plies=2)
    moves = plays()
    expected = [s.evaluate_board(m, MIDDLE_GAME) for m in moves[:4]]
    results = [None] * 4

    def work(i):
        results[i] = s.evaluate_board(moves[i], MIDDLE_GAME)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


@pytest.mark.parametrize("full_depth", [False, True], ids=["cubeless tree", "full depth"])
def test_deepest_search_finishes(five, full_depth):
    s = search(five, n_plies=7, full_depth_opponent=full_depth)
    moves = plays(SHORT_RACE, 2, 1)
    assert 0 <= s.best_move_index(moves, SHORT_RACE) < len(moves)
    assert all(0.0 <= p <= 1.0 for p in s.evaluate_board(moves[0], SHORT_RACE)["probs"])


def test_deep_prefilter_keep_below_one_keeps_one_reply(network_files):
    """TAVRIN_CUBEFUL_DEEP_KEEP=0 searches as if it were 1 (the move choice prunes deep replies)."""
    code = (
        "import sys, tavrin_engine as te\n"
        f"paths = {network_files.paths(5)!r}\n"
        f"s = te.create_multipy_5nn(*paths, *[{network_files.HIDDEN}] * 5, n_plies=3)\n"
        f"b = {MIDDLE_GAME!r}\n"
        "print([s.best_move_index(te.possible_moves(b, d, 2), b) for d in range(1, 7)])\n"
    )
    outputs = {}
    for keep in ("0", "1"):
        env = dict(os.environ, TAVRIN_CUBEFUL_DEEP_KEEP=keep, TAVRIN_CUBEFUL_DEEP_THRESHOLD="0")
        run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        outputs[keep] = run.stdout
    assert outputs["0"] == outputs["1"]


# Bearoff database


def test_bearoff_database_answers_exactly_and_stays_alive(five, db):
    s = search(five, n_plies=2)
    board = BEAROFF
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.multipy_set_bearoff_db(None, db)
    own = te.BearoffDB()
    own.generate()
    te.multipy_set_bearoff_db(s, own)
    del own
    gc.collect()
    exact = db.lookup_probs(board, post_move=True)
    assert s.evaluate_board(board, board)["probs"] == pytest.approx(exact, abs=1e-7)
    # None clears the search's own look-up: the position is searched, with
    # every leaf still answered by the database through the wrapper.
    te.multipy_set_bearoff_db(s, None)
    searched = s.evaluate_board(board, board)["probs"]
    assert searched != exact and searched == pytest.approx(exact, abs=2e-3)

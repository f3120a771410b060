"""N-ply cube decisions from strategies built from weight files, with per-roll details on request."""

import threading

import pytest

import tavrin_engine as te

KEYS = [
    "probs",
    "cubeless_equity",
    "equity_nd",
    "equity_dt",
    "equity_dp",
    "should_double",
    "should_take",
    "optimal_equity",
    "is_beaver",
    "n_plies",
]
MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
SHORT_RACE = [0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0]
BEAROFF = [0, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, 0, 0]
ROLLS = [(d, d) for d in range(1, 7)] + [(a, b) for a in range(1, 7) for b in range(a + 1, 7)]


def calls(files):
    """Each function, and a strategy with the same networks as the one it builds."""
    five = files.gameplan_args()

    def gameplan(b, **kw):
        return te.cube_decision_nply(b, **five, **kw)

    def pair(b, **kw):
        return te.cube_decision_nply_pair(b, weight_paths=files.paths(17), hidden_sizes=files.sizes(17), **kw)

    def unified(b, **kw):
        return te.cube_decision_nply_unified(
            b, strategy_type="5nn", weight_paths=files.paths(5), hidden_sizes=files.sizes(5), **kw
        )

    return {
        "5nn": (gameplan, te.GamePlanStrategy(*files.paths(5), *files.sizes(5))),
        "pair": (pair, te.GamePlanPairStrategy(files.paths(17), files.sizes(17))),
        "unified": (unified, te.GamePlanStrategy(*files.paths(5), *files.sizes(5))),
    }


ALL = ["5nn", "pair", "unified"]
CUBES = [
    {},
    {"cube_value": 2, "owner": te.CubeOwner.PLAYER, "jacoby": False},
    {"cube_value": 4, "owner": te.CubeOwner.OPPONENT},
    {"away1": 5, "away2": 3, "cube_value": 2},
    {"away1": 4, "away2": 1},
]


@pytest.mark.parametrize("which", ALL)
@pytest.mark.parametrize("cube", CUBES, ids=["centred", "player owns", "opponent owns", "match", "opponent 1-away"])
def test_decision_is_the_cubeful_value_of_the_state(network_files, which, cube):
    call, strategy = calls(network_files)[which]
    result = call(MIDDLE_GAME, n_plies=2, beaver=False, **cube)
    assert list(result) == KEYS
    assert result["n_plies"] == 2
    p = result["probs"]
    assert result["cubeless_equity"] == pytest.approx(2 * p[0] - 1 + p[1] + p[2] - p[3] - p[4], abs=1e-6)
    # With the roller free to double, the cube-aware tree values the state at the decision's optimal equity.
    state = {k: v for k, v in cube.items() if k != "owner"}
    equity = te.cubeful_equity_nply(
        MIDDLE_GAME, cube.get("owner", te.CubeOwner.CENTERED), strategy, 2, beaver=False, **state
    )
    if cube.get("away2") == 1:  # the trailer always doubles a leader at 1-away after the Crawford game
        assert result["should_double"] is True
        assert result["optimal_equity"] == min(result["equity_dt"], result["equity_dp"])
        return
    if which != "unified":  # the unified decision pre-ranks wide reply lists: another search
        assert result["optimal_equity"] == pytest.approx(equity, abs=1e-5)
    assert result["should_double"] == (result["optimal_equity"] != result["equity_nd"])


@pytest.mark.parametrize("which", ALL)
def test_one_ply_is_the_one_ply_decision(network_files, start, which):
    call, _ = calls(network_files)[which]
    one_ply = {
        "5nn": lambda **kw: te.evaluate_cube_decision(start, **network_files.gameplan_args(), **kw),
        "pair": lambda **kw: te.evaluate_cube_decision_pair(
            start, weight_paths=network_files.paths(17), hidden_sizes=network_files.sizes(17), **kw
        ),
        "unified": lambda **kw: te.evaluate_cube_decision_unified(
            start, strategy_type="5nn", weight_paths=network_files.paths(5), hidden_sizes=network_files.sizes(5), **kw
        ),
    }[which]
    for n_plies in (1, 0, -3):  # reported as given, searched as one ply
        for cube in ({}, {"away1": 3, "away2": 6}):
            result = call(start, n_plies=n_plies, **cube)
            expected = one_ply(**cube)
            assert result["n_plies"] == n_plies
            assert result["probs"] == expected["probs"]
            for key in KEYS[2:9]:
                assert result[key] == expected[key], key


@pytest.mark.parametrize("which", ALL)
@pytest.mark.parametrize("n_plies", [2, 3])
def test_details(network_files, which, n_plies):
    call, _ = calls(network_files)[which]
    result = call(MIDDLE_GAME, n_plies=n_plies, incl_2ply_details=True)
    assert list(result) == KEYS + ["details"]
    # The probabilities come from the same search with or without details; the
    # decision's values may differ, its plays at the first two plies being chosen cubelessly.
    assert result["probs"] == call(MIDDLE_GAME, n_plies=n_plies)["probs"]
    details = result["details"]
    assert list(details) == ["nd", "dt"]
    for branch in ("nd", "dt"):
        rolls = details[branch]
        assert [(r["die1"], r["die2"]) for r in rolls] == ROLLS
        for r in rolls:
            assert list(r)[:5] == ["die1", "die2", "checkers", "cubeful_equity", "probs"]
            assert len(r["checkers"]) == 26 and len(r["probs"]) == 5
            extra = list(r)[5:]
            if n_plies == 2:
                assert extra == []
            elif extra == ["opponent_dp"]:
                assert r["opponent_dp"] is True
            else:
                assert extra == ["opponent_rolls"]
                replies = r["opponent_rolls"]
                assert [(o["die1"], o["die2"]) for o in replies] == ROLLS
                assert all(list(o) == ["die1", "die2", "checkers", "cubeful_equity", "probs"] for o in replies)
    # The same roll plays the same move in both branches.
    assert [r["checkers"] for r in details["nd"]] == [r["checkers"] for r in details["dt"]]


def test_a_play_that_ends_the_game_has_no_opponent_entries(network_files):
    call, _ = calls(network_files)["5nn"]
    last_checker = [0] * 26
    last_checker[1] = 1
    last_checker[19] = last_checker[20] = last_checker[21] = -5
    for r in call(last_checker, n_plies=3, incl_2ply_details=True)["details"]["nd"]:
        assert list(r) == ["die1", "die2", "checkers", "cubeful_equity", "probs"]
        assert r["probs"] == [1.0, 1.0, 0.0, 0.0, 0.0] and r["cubeful_equity"] == 1.0  # Jacoby: the gammon counts once


@pytest.mark.parametrize(
    "which, message",
    [
        ("5nn", "incl_2ply_details requires n_plies >= 2 (analysis depth not deep enough)"),
        ("pair", "incl_2ply_details requires n_plies >= 2 (analysis depth not deep enough)"),
        ("unified", "incl_2ply_details requires n_plies >= 2"),
    ],
)
def test_details_need_two_plies_and_that_is_checked_first(network_files, which, message):
    call, _ = calls(network_files)[which]
    with pytest.raises(ValueError) as e:
        call([0] * 25, n_plies=1, incl_2ply_details=True)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"checkers": [0] * 25}, RuntimeError, "^Board must have exactly 26 elements$"),
        ({"cube_value": 0}, ValueError, "^cube_value must be at least 1, got 0$"),
        ({"cube_value": -2, "away1": 3, "away2": 3}, ValueError, "^cube_value must be at least 1, got -2$"),
        ({"away1": -1, "away2": 3}, ValueError, "^away scores must not be negative"),
        ({"away1": 3, "away2": -3}, ValueError, "^away scores must not be negative"),
        ({"cube_value": 1 << 30, "away1": 3, "away2": 3}, ValueError, "^cube_value must be between 1 and"),
        ({"cube_value": 2**31 - 1}, ValueError, "^cube_value must be at most 1073741823, got 2147483647$"),
        ({"n_plies": 8}, ValueError, "^n_plies must be at most 7, got 8$"),
    ],
    ids=["board", "cube 0", "match cube below 1", "away1 negative", "away2 negative", "huge match cube",
         "huge money cube", "too deep"],
)
@pytest.mark.parametrize("which", ALL)
def test_bad_input_is_refused_before_any_weight_file_is_read(tmp_path, which, kwargs, error, message):
    missing = str(tmp_path / "missing.bin")
    args = {"checkers": MIDDLE_GAME, **kwargs}
    call = {
        "5nn": lambda **kw: te.cube_decision_nply(purerace_weights=missing, **kw),
        "pair": lambda **kw: te.cube_decision_nply_pair(weight_paths=[missing] * 17, hidden_sizes=[8] * 17, **kw),
        "unified": lambda **kw: te.cube_decision_nply_unified(
            strategy_type="5nn", weight_paths=[missing] * 5, hidden_sizes=[8] * 5, **kw
        ),
    }[which]
    with pytest.raises(error, match=message):
        call(**args)


def test_owners_that_name_no_owner_and_none_are_refused(network_files):
    call, _ = calls(network_files)["5nn"]
    with pytest.raises(ValueError, match="^CubeOwner must be"):
        call(MIDDLE_GAME, owner=te.CubeOwner(3))
    with pytest.raises(TypeError):
        call(MIDDLE_GAME, owner=None)
    with pytest.raises(TypeError):
        call(MIDDLE_GAME, owner=1)


def test_strategy_errors_pass_through(start):
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: $"):
        te.cube_decision_nply(start)
    with pytest.raises(RuntimeError, match="got 0/0$"):
        te.cube_decision_nply_pair(start)
    with pytest.raises(ValueError, match="^Unknown strategy type: 5NN. Valid types"):
        te.cube_decision_nply_unified(start, strategy_type="5NN", weight_paths=[], hidden_sizes=[])
    with pytest.raises(TypeError):  # arguments after the defaults go by keyword
        te.cube_decision_nply_unified(start, "5nn", [], [])


def test_docstrings():
    assert te.cube_decision_nply.__doc__.strip().startswith("cube_decision_nply(")
    assert te.cube_decision_nply.__doc__.strip().endswith("-> dict")
    assert te.cube_decision_nply_pair.__doc__.strip().endswith("N-ply cube decision using 17-NN pair strategy.")
    assert te.cube_decision_nply_unified.__doc__.strip().endswith("Unified N-ply cube decision for any strategy type.")


@pytest.mark.threads
@pytest.mark.parametrize("details", [False, True], ids=["decision", "details"])
def test_results_do_not_depend_on_threads(network_files, details):
    call, _ = calls(network_files)["unified"]
    one = call(MIDDLE_GAME, n_plies=3, n_threads=1, incl_2ply_details=details)
    for threads in (0, 4, 64):  # 0: one per hardware thread; 64 is more than the hardware has
        assert call(MIDDLE_GAME, n_plies=3, n_threads=threads, incl_2ply_details=details) == one


@pytest.mark.threads
def test_concurrent_detailed_decisions_from_python_threads(network_files):
    """Decisions of different cube states on one position, at once: none is served another's cached values."""
    call, _ = calls(network_files)["5nn"]
    cubes = [{}, {"away1": 3, "away2": 5}, {"away1": 6, "away2": 2, "cube_value": 2, "owner": te.CubeOwner.PLAYER},
             {"cube_value": 4, "owner": te.CubeOwner.OPPONENT}, {"away1": 7, "away2": 7, "is_crawford": False}]
    alone = [call(MIDDLE_GAME, n_plies=3, n_threads=4, incl_2ply_details=True, **c) for c in cubes]
    rounds = 2
    together = [[None] * len(cubes) for _ in range(rounds)]
    start = threading.Barrier(len(cubes))

    # The same Python threads for every round: a thread that ends and a new one
    # in its place would only show ThreadSanitizer the C library reusing the
    # ended thread's memory.
    def work(i):
        for r in range(rounds):
            start.wait()
            together[r][i] = call(MIDDLE_GAME, n_plies=3, n_threads=4, incl_2ply_details=True, **cubes[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(cubes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == [alone] * rounds


@pytest.mark.parametrize("which", ALL)
def test_a_loaded_bearoff_database_answers_bearoff_positions(network_files, db, which):
    call, _ = calls(network_files)[which]
    with_db = call(BEAROFF, n_plies=2, bearoff_db=db)
    assert with_db != call(BEAROFF, n_plies=2)
    assert call(BEAROFF, n_plies=2, bearoff_db=te.BearoffDB()) == call(BEAROFF, n_plies=2, bearoff_db=None)
    # An exact race: the database's chances are a fixed point of the look-ahead (up to rounding).
    assert call(SHORT_RACE, n_plies=2, bearoff_db=db)["probs"][0] == pytest.approx(
        1.0 - db.lookup_probs(te.flip_board(SHORT_RACE), post_move=True)[0], abs=1e-5
    )

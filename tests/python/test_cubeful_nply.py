"""Cubeful N-ply equities and probabilities of the cube-aware tree, and the profiling counters."""

import pytest

import tavrin_engine as te

MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
BEAROFF = [0, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, 0, 0]
CENTERED = te.CubeOwner.CENTERED
COUNTER_KEYS = ["leaf_count", "internal_count", "cache_hit_count", "move_gen_count", "total_candidates"]


@pytest.fixture(scope="module")
def strategies(network_files):
    """A GamePlanStrategy (first overloads), a pair strategy and a search (the later ones)."""
    f = network_files
    return {
        "5nn": te.GamePlanStrategy(*f.paths(5), *f.sizes(5)),
        "pair": te.GamePlanPairStrategy(f.paths(17), f.sizes(17)),
        "search": te.create_multipy_5nn(*f.paths(5), *f.sizes(5), n_plies=1),
    }


def test_combined_docstrings_list_every_overload_in_registration_order():
    equity = te.cubeful_equity_nply.__doc__
    parts = [
        "Compute cubeful equity for a pre-roll position at N-ply depth.\n"
        "Uses recursive cube decision modeling (Janowski only at 1-ply leaves).\n"
        "Returns cubeful equity normalized to cube value 1.",
        "Compute cubeful equity for a pre-roll position at N-ply depth (pair strategy overload).",
        "Compute cubeful equity for a pre-roll position at N-ply depth (unified, any Strategy).",
    ]
    positions = [equity.index(p) for p in parts]
    assert positions == sorted(positions)
    assert [equity.index(f"{i}. cubeful_equity_nply(") for i in (1, 2, 3)] == sorted(
        equity.index(f"{i}. cubeful_equity_nply(") for i in (1, 2, 3)
    )
    assert "strategy: tavrin_engine.GamePlanStrategy" in equity.split("2. ")[0]
    probs = te.cubeful_probs_nply.__doc__
    assert probs.index("Returns probs from the player-on-roll's perspective at the input board.") < probs.index(
        "Post-roll cubeless probs from the N-ply CUBE-AWARE tree (unified, any Strategy)."
    )
    assert te.cubeful_probs_and_equity_nply.__doc__.strip().endswith(
        "Post-roll probs AND cubeful equity from the N-ply CUBE-AWARE tree (single traversal)."
    )
    assert te.reset_cubeful_counters.__doc__.strip().endswith("Reset cubeful recursion profiling counters to zero.")
    assert te.get_cubeful_counters.__doc__.strip().endswith("Snapshot cubeful recursion profiling counters.")


@pytest.mark.parametrize("which", ["5nn", "pair", "search"])
def test_one_traversal_gives_both_answers(strategies, which):
    s = strategies[which]
    for state in ({}, {"cube_value": 2, "away1": 3, "away2": 5}):
        both = te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 3, **state)
        assert list(both) == ["probs", "equity"]
        assert both["probs"] == te.cubeful_probs_nply(MIDDLE_GAME, CENTERED, s, 3, **state)
        assert both["equity"] == te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, s, 3, **state)
        assert len(both["probs"]) == 5 and all(0.0 <= p <= 1.0 for p in both["probs"])


@pytest.mark.parametrize(
    "given, same_as",
    [
        ({"away1": 3, "away2": 0, "is_crawford": True}, {}),
        ({"away1": 0, "away2": 5}, {}),
        ({"away1": -2, "away2": 5}, {}),
        ({"away1": 3, "away2": 5, "is_crawford": False}, {"away1": 3, "away2": 5}),
    ],
    ids=["one score zero", "other score zero", "negative", "match"],
)
def test_equity_plays_money_unless_both_away_scores_are_positive(strategies, given, same_as):
    s = strategies["5nn"]
    assert te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, s, 2, **given) == te.cubeful_equity_nply(
        MIDDLE_GAME, CENTERED, s, 2, **same_as
    )


def test_probabilities_raise_negative_away_scores_to_zero(strategies):
    s = strategies["pair"]
    clamped = te.cubeful_probs_nply(MIDDLE_GAME, CENTERED, s, 2, away1=-2, away2=5)
    assert clamped == te.cubeful_probs_nply(MIDDLE_GAME, CENTERED, s, 2, away1=0, away2=5)
    assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, away1=5, away2=-1) == (
        te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, away1=5, away2=0)
    )


def test_match_and_cube_arguments_change_the_equity(strategies):
    s = strategies["5nn"]
    money = te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, s, 2)
    assert te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, s, 2, away1=3, away2=5) != money
    assert te.cubeful_equity_nply(MIDDLE_GAME, te.CubeOwner.OPPONENT, s, 2) != money


def test_move_filter_arguments_change_nothing(strategies):
    s = strategies["5nn"]
    plain = te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 3)
    for max_moves, threshold in [(0, 0.0), (-3, -1.0), (50, 9.0)]:
        assert te.cubeful_probs_and_equity_nply(
            MIDDLE_GAME, CENTERED, s, 3, filter_max_moves=max_moves, filter_threshold=threshold
        ) == plain


@pytest.mark.threads
def test_results_do_not_depend_on_threads(strategies):
    s = strategies["pair"]
    one = te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 3, n_threads=1)
    for threads in (0, 2, 64):
        assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 3, n_threads=threads) == one
        assert te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, s, 3, n_threads=threads) == one["equity"]


def test_root_board(network_files):
    s = te.BackgameAwarePairStrategy(network_files.paths(21), network_files.sizes(21))
    plain = te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2)
    assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, root_board=[]) == plain
    assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, root_board=MIDDLE_GAME) == plain  # no pin
    s.set_root_pinned([s.select_nn_idx(MIDDLE_GAME)])
    assert s.root_pin_for(MIDDLE_GAME) >= 0
    assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, root_board=MIDDLE_GAME) != plain
    assert te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2) == plain
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        te.cubeful_probs_and_equity_nply(MIDDLE_GAME, CENTERED, s, 2, root_board=[0] * 25)


@pytest.mark.parametrize(
    "call",
    [
        lambda b, o, s, **kw: te.cubeful_equity_nply(b, o, s, **kw),
        lambda b, o, s, **kw: te.cubeful_probs_nply(b, o, s, **kw),
        lambda b, o, s, **kw: te.cubeful_probs_and_equity_nply(b, o, s, **kw),
    ],
    ids=["equity", "probs", "both"],
)
@pytest.mark.parametrize(
    "board, kwargs, error, message",
    [
        ([0] * 27, {}, RuntimeError, "^Board must have exactly 26 elements$"),
        (MIDDLE_GAME, {"cube_value": 0}, ValueError, "^cube_value must be at least 1, got 0$"),
        (MIDDLE_GAME, {"cube_value": -4, "away1": 2, "away2": 2}, ValueError, "^cube_value must be at least 1"),
        (MIDDLE_GAME, {"cube_value": 1 << 30, "away1": 2, "away2": 2}, ValueError, "^cube_value must be between"),
        (MIDDLE_GAME, {"cube_value": 1 << 30}, ValueError, "^cube_value must be at most 1073741823, got 1073741824$"),
        (MIDDLE_GAME, {"n_plies": 8}, ValueError, "^n_plies must be at most 7, got 8$"),
    ],
    ids=["board", "cube 0", "match cube below 1", "huge match cube", "huge money cube", "too deep"],
)
def test_bad_input(strategies, call, board, kwargs, error, message):
    for s in strategies.values():
        with pytest.raises(error, match=message):
            call(board, CENTERED, s, **kwargs)


@pytest.mark.parametrize(
    "call",
    [te.cubeful_equity_nply, te.cubeful_probs_nply, te.cubeful_probs_and_equity_nply],
    ids=["equity", "probs", "both"],
)
def test_none_for_the_owner_or_the_strategy_matches_no_overload(strategies, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(MIDDLE_GAME, CENTERED, None)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(MIDDLE_GAME, None, strategies["5nn"])
    with pytest.raises(ValueError, match="^CubeOwner must be"):
        call(MIDDLE_GAME, te.CubeOwner(7), strategies["5nn"])


def test_bearoff_database(strategies, db):
    s = strategies["5nn"]
    plain = te.cubeful_probs_and_equity_nply(BEAROFF, CENTERED, s, 2)
    assert te.cubeful_probs_and_equity_nply(BEAROFF, CENTERED, s, 2, bearoff_db=te.BearoffDB()) == plain
    exact = te.cubeful_probs_and_equity_nply(BEAROFF, CENTERED, s, 2, bearoff_db=db)
    assert exact != plain
    assert te.cubeful_equity_nply(BEAROFF, CENTERED, s, 2, bearoff_db=db) == exact["equity"]


def test_counters(network_files, strategies):
    te.reset_cubeful_counters()
    zeros = te.get_cubeful_counters()
    assert list(zeros) == COUNTER_KEYS and set(zeros.values()) == {0}
    te.cubeful_equity_nply(MIDDLE_GAME, CENTERED, strategies["5nn"], 3)
    te.cubeful_probs_nply(MIDDLE_GAME, CENTERED, strategies["5nn"], 3)
    assert te.get_cubeful_counters() == zeros  # only the detailed decision counts

    te.cube_decision_nply(MIDDLE_GAME, n_plies=4, incl_2ply_details=True, **network_files.gameplan_args())
    c = te.get_cubeful_counters()
    assert all(isinstance(v, int) for v in c.values())
    assert c["internal_count"] > 0 and c["leaf_count"] > c["internal_count"]
    assert c["move_gen_count"] == 21 * c["internal_count"]
    assert c["total_candidates"] >= c["move_gen_count"]
    assert te.reset_cubeful_counters() is None
    assert te.get_cubeful_counters() == zeros

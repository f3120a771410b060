"""One-ply cube decisions from strategies built from weight files."""

import struct

import pytest

import tavrin_engine as te

KEYS = [
    "probs",
    "cubeless_equity",
    "cube_x",
    "equity_nd",
    "equity_dt",
    "equity_dp",
    "should_double",
    "should_take",
    "optimal_equity",
    "is_beaver",
    "is_race",
]
RACE = [0, 0, 0, 2, 3, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -4, -3, -3, -3, -2, 0, 0, 0, 0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def preroll_probs(strategy, board):
    """The player's pre-roll probabilities: the flipped board evaluated as the opponent's post-move position."""
    flipped = te.flip_board(board)
    q = strategy.evaluate_board(flipped, flipped)["probs"]
    return [f32(1.0 - q[0]), q[3], q[4], q[1], q[2]]


def equity_f32(p):
    e = f32(p[0] + p[0])
    for term in (-1.0, p[1], -p[3], p[2], -p[4]):
        e = f32(e + term)
    return e


def calls(files):
    """Each function, and a strategy with the same networks as the one it builds."""
    five = files.gameplan_args()

    def gameplan(b, **kw):
        return te.evaluate_cube_decision(b, **five, **kw)

    def pair(b, **kw):
        return te.evaluate_cube_decision_pair(b, weight_paths=files.paths(17), hidden_sizes=files.sizes(17), **kw)

    def unified(strategy_type, n):
        def call(b, **kw):
            return te.evaluate_cube_decision_unified(
                b, strategy_type=strategy_type, weight_paths=files.paths(n), hidden_sizes=files.sizes(n), **kw
            )

        return call

    return {
        "5nn": (gameplan, te.GamePlanStrategy(*files.paths(5), *files.sizes(5))),
        "pair": (pair, te.GamePlanPairStrategy(files.paths(17), files.sizes(17))),
        "unified 5nn": (unified("5nn", 5), te.GamePlanStrategy(*files.paths(5), *files.sizes(5))),
        "unified backgame": (
            unified("backgame_pair", 21),
            te.BackgameAwarePairStrategy(files.paths(21), files.sizes(21)),
        ),
    }


@pytest.mark.parametrize("which", ["5nn", "pair", "unified 5nn", "unified backgame"])
@pytest.mark.parametrize(
    "position, cube",
    [
        ("start", {}),
        ("start", {"cube_value": 2, "owner": te.CubeOwner.PLAYER, "jacoby": False}),
        ("race", {"owner": te.CubeOwner.OPPONENT, "cube_value": 4}),
        ("start", {"away1": 5, "away2": 3, "cube_value": 2}),
        ("start", {"away1": 0, "away2": 3}),
        ("race", {"away1": 2, "away2": 1, "is_crawford": True}),
    ],
)
def test_dictionary_keys_and_values(network_files, start, which, position, cube):
    board = start if position == "start" else RACE
    call, strategy = calls(network_files)[which]
    result = call(board, beaver=False, **cube)
    assert list(result) == KEYS

    p = preroll_probs(strategy, board)
    race = te.is_race(board)
    x = te.cube_efficiency(p, race, *te.pip_counts(board))
    assert result["probs"] == p
    assert result["cubeless_equity"] == equity_f32(p)
    assert result["cube_x"] == x
    assert result["is_race"] is race
    assert result["is_beaver"] is False
    expected = te.cube_decision_1ply(
        p,
        cube.get("cube_value", 1),
        cube.get("owner", te.CubeOwner.CENTERED),
        x,
        cube.get("away1", 0),
        cube.get("away2", 0),
        cube.get("is_crawford", False),
        cube.get("jacoby", True),
    )
    for key in ["equity_nd", "equity_dt", "equity_dp", "should_double", "should_take", "optimal_equity"]:
        assert result[key] == getattr(expected, key), key


def test_cube_life_index(network_files, start):
    call, strategy = calls(network_files)["5nn"]
    assert call(start)["cube_x"] == 0.6800000071525574
    assert call(start, cube_x_override=float("nan"))["cube_x"] == 0.6800000071525574
    race_x = call(RACE)["cube_x"]
    assert race_x == te.cube_efficiency([0.0] * 5, True, *te.pip_counts(RACE))
    assert 0.6 <= race_x <= 0.7
    zero = call(start, cube_x_override=0.0, beaver=False)
    assert zero["cube_x"] == 0.0
    assert zero["equity_nd"] == te.cube_decision_1ply(preroll_probs(strategy, start), cube_x=0.0).equity_nd


def fixed_output_network(path, n_inputs, biases):
    """A weight file whose network answers sigmoid(bias) for every input: exactly 1 for 10, 0 for -10."""
    hidden = 8
    w2 = []
    for bias in biases:
        w2 += [0.0] * hidden + [bias]
    with open(path, "wb") as f:
        f.write(struct.pack("<3i", hidden, n_inputs, 5))
        f.write(struct.pack(f"<{hidden * (n_inputs + 1)}f", *([0.0] * (hidden * (n_inputs + 1)))))
        f.write(struct.pack(f"<{len(w2)}f", *w2))
    return path


NO = -10.0


@pytest.mark.parametrize(
    "opponent_biases, beaver, expected",
    [
        # The opponent surely wins: the player's double is beavered when allowed.
        ((10.0, NO, NO, NO, NO), True, {"should_double": False, "is_beaver": True}),
        ((10.0, NO, NO, NO, NO), False, {"should_double": False, "is_beaver": False}),
        # The opponent wins 18%, no gammons: double, pass.
        ((-1.5, NO, NO, NO, NO), True, {"should_double": True, "should_take": False, "optimal_equity": 1.0}),
    ],
)
def test_decisions_at_known_probabilities(tmp_path, start, opponent_biases, beaver, expected):
    race = fixed_output_network(str(tmp_path / "r.bin"), 196, opponent_biases)
    contact = fixed_output_network(str(tmp_path / "c.bin"), 244, opponent_biases)
    sizes = {f"n_hidden_{n}": 8 for n in ["purerace", "racing", "attacking", "priming", "anchoring"]}
    paths = {f"{n}_weights": contact for n in ["racing", "attacking", "priming", "anchoring"]}
    paths["purerace_weights"] = race
    result = te.evaluate_cube_decision(start, beaver=beaver, **paths, **sizes)
    assert result["probs"][1:] == [0.0, 0.0, 0.0, 0.0]
    for key, value in expected.items():
        assert result[key] == value, key
    plain = te.cube_decision_1ply(result["probs"], cube_x=0.68)
    assert result["equity_dt"] == (2 if result["is_beaver"] else 1) * plain.equity_dt


@pytest.mark.parametrize("length", [25, 27])
def test_board_is_checked_before_any_weight_file(tmp_path, length):
    missing = str(tmp_path / "missing.bin")
    for call in (
        lambda b: te.evaluate_cube_decision(b, purerace_weights=missing),
        lambda b: te.evaluate_cube_decision_pair(b, weight_paths=[missing]),
        lambda b: te.evaluate_cube_decision_unified(b, strategy_type="nope", weight_paths=[], hidden_sizes=[]),
    ):
        with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
            call([0] * length)


def test_strategy_errors_pass_through(tmp_path, start):
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: $"):
        te.evaluate_cube_decision(start)
    with pytest.raises(RuntimeError, match="got 0/0$"):
        te.evaluate_cube_decision_pair(start)
    with pytest.raises(ValueError, match="^Unknown strategy type: 5NN. Valid types"):
        te.evaluate_cube_decision_unified(start, strategy_type="5NN", weight_paths=[], hidden_sizes=[])
    with pytest.raises(ValueError, match="requires exactly 5 weight paths"):
        te.evaluate_cube_decision_unified(start, strategy_type="5nn", weight_paths=["a"] * 4, hidden_sizes=[8] * 4)


def test_unified_arguments_after_defaults_go_by_keyword(start):
    with pytest.raises(TypeError):
        te.evaluate_cube_decision_unified(start, "5nn", [], [])


def test_impossible_match_cube_is_refused_before_loading(tmp_path, start):
    with pytest.raises(ValueError, match="cube_value"):
        te.evaluate_cube_decision(start, cube_value=0, away1=3, away2=3, purerace_weights=str(tmp_path / "x"))


@pytest.mark.parametrize("kwargs", [{"owner": None}, {"checkers": None}], ids=["owner", "checkers"])
def test_none_for_an_object_is_a_type_error(start, kwargs):
    args = {"checkers": start, **kwargs}
    with pytest.raises(TypeError):
        te.evaluate_cube_decision(**args)
    with pytest.raises(TypeError):
        te.evaluate_cube_decision_pair(**args)


BEAROFF = [0, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, 0, 0]


@pytest.mark.parametrize("which", ["5nn", "pair", "unified backgame"])
def test_a_loaded_bearoff_database_answers_bearoff_positions(network_files, db, start, which):
    call, _ = calls(network_files)[which]
    q = db.lookup_probs(te.flip_board(BEAROFF), post_move=True)
    exact = [f32(1.0 - q[0]), q[3], q[4], q[1], q[2]]
    with_db = call(BEAROFF, bearoff_db=db)
    assert with_db["probs"] == exact
    assert with_db["is_race"] is True
    assert with_db != call(BEAROFF)
    assert call(BEAROFF, bearoff_db=te.BearoffDB()) == call(BEAROFF, bearoff_db=None) == call(BEAROFF)
    assert call(start, bearoff_db=db) == call(start)

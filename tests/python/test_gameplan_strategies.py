"""Game-plan, pair and back-game strategies and the strategy factory."""

import importlib.util
import os
import pathlib
import subprocess
import sys

import pytest

import tavrin_engine as te

# One position per game plan and per pair network, from the mover's side.
PLAN_BOARDS = {
    "purerace": [0, 9, -2, 0, 0, 0, -1, -1, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, -1, -5, 0],
    "racing": [0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -1, 0, -5, -1, 0, -1, 0, 1, 0],
    "attacking": [0, -2, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, -5, 4, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0],
    "priming": [1, 1, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -6, 0, 0, 0, 0, 2, 0],
    "anchoring": [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0],
}
PAIR_BOARDS = {
    "purerace": PLAN_BOARDS["purerace"],
    "race_race": [0, 4, 2, 0, 0, -1, 0, -1, 1, 1, -2, -1, 0, -2, 1, 2, 1, 1, 1, 0, 1, 0, -2, -2, -4, 0],
    "race_att": [2, 1, 2, 1, 1, 0, 2, 0, 0, 0, 0, 0, -5, 5, 0, 0, 0, -1, 1, -6, 1, -1, 1, 0, 0, 0],
    "race_prim": PLAN_BOARDS["racing"],
    "race_anch": [0, 1, -2, -2, -1, 0, 5, 2, 1, 0, 1, 0, -4, 3, 0, 0, 0, 0, 1, -2, 1, 0, -1, -1, -2, 0],
    "att_race": [0, 2, 1, 3, 1, 0, -2, 0, 1, 0, -2, 1, -2, 0, -1, -1, 1, 0, 0, -6, 2, 2, 0, -1, 1, 0],
    "att_att": [1, 0, 0, -1, 1, -1, 6, -1, 1, 0, 0, 0, -5, 5, 0, 0, 0, 0, 0, -2, 0, 1, -1, -2, -1, 1],
    "att_prim": [1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 0, 0, -5, 5, 0, 0, 0, -2, 0, -6, 0, -1, 0, 0, 2, 0],
    "att_anch": PLAN_BOARDS["attacking"],
    "prim_race": PLAN_BOARDS["priming"],
    "prim_att": [0, 0, 0, 1, -1, -1, 3, 1, 3, 0, 1, 0, -5, 3, 0, 0, 0, -3, 0, -4, 1, 1, 1, 0, -1, 0],
    "prim_prim": [0, -2, 0, 0, 0, 1, 4, 0, 4, 0, 0, 0, -4, 4, -1, 0, 0, -2, 0, -5, 0, -1, 0, 0, 2, 0],
    "prim_anch": [0, -3, 2, 2, 3, 0, 3, 0, 0, 0, 0, 0, -4, 3, 1, 0, 0, 0, 0, -3, -1, 0, -2, 1, -2, 0],
    "anch_race": [0, 2, 1, 1, 0, -1, 2, -1, 0, 0, 0, 0, -5, 4, 0, 0, 0, -1, -1, -5, 0, 1, 2, 2, -1, 0],
    "anch_att": [1, 1, 2, 1, 1, 0, 2, 0, 0, 0, 0, 0, -5, 5, 0, 0, 0, -1, 0, -6, 1, -1, -1, 0, 2, 0],
    "anch_prim": [1, 2, 1, 1, 0, 1, 3, 0, 0, 0, 0, -1, -3, 4, 0, 0, 0, 0, 1, -3, 0, -3, -2, -2, 2, 0],
    "anch_anch": [0, -2, 0, 1, 0, 0, 5, 0, 2, 1, 0, 0, -4, 4, 0, 0, 0, -4, 0, -4, 0, 0, 0, -1, 2, 0],
}


def board(*counts):
    b = [0] * 26
    for point, n in counts:
        b[point] = n
    return b


RACING_OPPONENT = [(13, -5), (14, -5), (15, -3), (16, -2)]
# The mover holds the anchors, trails and faces a racing opponent.
THREE_ANCHORS_180 = board((22, 2), (21, 2), (20, 2), (6, 9), *RACING_OPPONENT)
TWO_ANCHORS_210_SEVEN_BACK = board((22, 4), (20, 3), (8, 6), (7, 2), *RACING_OPPONENT)
TWO_ANCHORS_210_SIX_BACK = board((22, 4), (20, 2), (9, 8), (10, 1), *RACING_OPPONENT)
SNAKE_AND_CONTAINMENT = board(
    (13, 2), (14, 2), (15, 2), (16, 2), (6, 7), (3, -1), (19, -2), (20, -2), (21, -2), (22, -2), (23, -2)
)


# Network selection


def test_plan_boards_classify_as_named():
    for plan, b in PLAN_BOARDS.items():
        assert te.classify_game_plan(b) == plan
    assert te.game_plan_pair_names() == list(PAIR_BOARDS)


@pytest.mark.parametrize("plan", list(PLAN_BOARDS))
def test_gameplan_strategy_uses_the_network_of_the_plan_before_the_move(network_files, start, plan):
    strategy = te.GamePlanStrategy(*network_files.paths(5), *network_files.sizes(5))
    pre = PLAN_BOARDS[plan]
    # Network i with its own encoding (196 inputs for the purerace network).
    own = te.NNStrategy(network_files.network(list(PLAN_BOARDS).index(plan)))
    for post in (start, pre):
        assert strategy.evaluate_board(post, pre) == own.evaluate_board(post, pre)
        assert te.Strategy.evaluate_board(strategy, post, pre) == own.evaluate_board(post, pre)


@pytest.mark.parametrize("index, name", list(enumerate(PAIR_BOARDS)))
def test_pair_strategy_uses_the_network_of_the_pair_before_the_move(network_files, start, index, name):
    strategy = te.GamePlanPairStrategy(network_files.paths(17), network_files.sizes(17))
    pre = PAIR_BOARDS[name]
    own = te.NNStrategy(network_files.network(index))
    for post in (start, pre):
        assert strategy.evaluate_board(post, pre) == own.evaluate_board(post, pre)


@pytest.mark.parametrize(
    "n, phased, b, expected",
    [
        (19, False, TWO_ANCHORS_210_SEVEN_BACK, 17),
        (19, False, te.flip_board(TWO_ANCHORS_210_SEVEN_BACK), 18),
        (21, False, TWO_ANCHORS_210_SEVEN_BACK, 1000),
        (21, False, TWO_ANCHORS_210_SIX_BACK, 17),
        (21, False, te.flip_board(THREE_ANCHORS_180), 1001),
        (20, False, THREE_ANCHORS_180, 18),
        (22, True, SNAKE_AND_CONTAINMENT, 21),
        (23, True, SNAKE_AND_CONTAINMENT, 22),
        (24, True, THREE_ANCHORS_180, 23),
        (24, True, PLAN_BOARDS["purerace"], 0),
        (19, False, PAIR_BOARDS["prim_att"], 10),
    ],
)
def test_backgame_network_choice(network_files, n, phased, b, expected):
    strategy = te.BackgameAwarePairStrategy(network_files.paths(n), network_files.sizes(n), phased)
    assert strategy.select_nn_idx(b) == expected
    if expected < 1000:
        own = te.NNStrategy(network_files.network(expected))
        assert strategy.evaluate_board(b, b) == own.evaluate_board(b, b)


def test_backgame_blend_mixes_the_two_back_game_networks(network_files):
    strategy = te.BackgameAwarePairStrategy(network_files.paths(21), network_files.sizes(21))
    b = THREE_ANCHORS_180
    p1 = te.NNStrategy(network_files.network(17)).evaluate_board(b, b)["probs"]
    p2 = te.NNStrategy(network_files.network(19)).evaluate_board(b, b)["probs"]
    blended = strategy.evaluate_board(b, b)["probs"]
    w = (0.5 + 10 / 120) * 0.7  # 180 pips: 0.5 + 10/120; three anchors: 0.7
    for a, c, r in zip(p1, p2, blended):
        assert r == pytest.approx(a + w * (c - a), abs=1e-6)


def test_select_and_root_pin_check_the_board(network_files):
    strategy = te.BackgameAwarePairStrategy(network_files.paths(19), network_files.sizes(19))
    for method in (strategy.select_nn_idx, strategy.root_pin_for):
        with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
            method([0] * 25)


LIMIT = 2**20  # checkers a side may have on its points and bar
ABSURD = board((19, 1000), (20, LIMIT - 1005), (6, 5), (1, -15))  # anchors far beyond any position
SPREAD = LIMIT // 25  # on all 24 points and a bar: 25 entries of one side


@pytest.mark.parametrize("n, phased", [(19, False), (20, False), (21, False), (22, True), (23, True), (24, True)])
@pytest.mark.parametrize(
    "b",
    [ABSURD, te.flip_board(ABSURD), [SPREAD] * 26, [-SPREAD] * 26, board((22, LIMIT - 2), (21, 2), (13, -15))],
    ids=["anchors", "flipped", "all max", "all min", "deep max"],
)
def test_backgame_strategies_take_absurd_counts(network_files, n, phased, b):
    """Counts no position holds, up to the checker limit, still give a network and five probabilities."""
    strategy = te.BackgameAwarePairStrategy(network_files.paths(n), network_files.sizes(n), phased)
    assert 0 <= strategy.select_nn_idx(b) <= 23 or strategy.select_nn_idx(b) in (1000, 1001)
    probs = strategy.evaluate_board(b, b)["probs"]
    assert all(0.0 <= p <= 1.0 for p in probs)


# Root pins


def test_root_pins_can_be_replaced_and_are_copied(network_files, start):
    strategy = te.BackgameAwarePairStrategy(network_files.paths(21), network_files.sizes(21), phase_containment=False)
    assert strategy.root_pinned() == []
    assert strategy.root_pin_for(start) == -1
    strategy.set_root_pinned(nn_indices=[0, 0, 99])
    pins = strategy.root_pinned()
    assert pins == [0, 0, 99]
    pins.append(16)
    assert strategy.root_pinned() == [0, 0, 99]
    assert strategy.root_pin_for(PLAN_BOARDS["purerace"]) == 0
    assert strategy.root_pin_for(start) == -1
    strategy.set_root_pinned([])
    assert strategy.root_pin_for(PLAN_BOARDS["purerace"]) == -1


ROOT_PIN_SCRIPT = """
import sys, tavrin_engine as te
paths = sys.argv[1:]
snake = {snake}
for n in (22, 23, 24):
    s = te.BackgameAwarePairStrategy(paths[:n], [{hidden}] * n, True)
    made = te.create_strategy("backgame_pair_phased", paths[:n], [{hidden}] * n)
    print(n, s.root_pinned(), made.root_pinned(), s.root_pin_for(snake))
"""


@pytest.mark.parametrize("env", [None, "", "1"], ids=["absent", "empty", "set"])
def test_root_routing_environment_variable(network_files, env):
    environ = {k: v for k, v in os.environ.items() if k != "SELVANE_NO_ROOT_ROUTING"}
    if env is not None:
        environ["SELVANE_NO_ROOT_ROUTING"] = env
    script = ROOT_PIN_SCRIPT.format(snake=SNAKE_AND_CONTAINMENT, hidden=network_files.HIDDEN)
    out = subprocess.run(
        [sys.executable, "-c", script, *network_files.paths(24)],
        env=environ,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.splitlines()
    if env is None:
        assert out == ["22 [] [] -1", "23 [22] [22] 22", "24 [22] [22] 22"]
    else:
        assert out == ["22 [] [] -1", "23 [] [] -1", "24 [] [] -1"]


# Construction and the factory


def test_gameplan_strategy_defaults_and_load_failures(tmp_path, network_files, start):
    race, contact = str(tmp_path / "race.bin"), str(tmp_path / "contact.bin")
    te.NeuralNetwork(80, 196, 0.1, 1).save_weights(race)
    te.NeuralNetwork(120, 244, 0.1, 2).save_weights(contact)
    strategy = te.GamePlanStrategy(race, contact, contact, contact, contact)
    assert isinstance(strategy, te.Strategy)
    assert list(strategy.evaluate_board(start, start)) == ["probs", "equity"]
    missing = str(tmp_path / "missing.bin")
    with pytest.raises(RuntimeError, match=f"^Failed to load priming weights: {missing}$"):
        te.GamePlanStrategy(race, contact, contact, missing, missing)
    with pytest.raises(RuntimeError, match=f"^Failed to load racing weights: {contact}$"):
        te.GamePlanStrategy(race, contact, contact, contact, contact, n_hidden_racing=100)
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: $"):
        te.GamePlanStrategy("", contact, contact, contact, contact)


@pytest.mark.parametrize(
    "strategy_type, n, cls",
    [
        ("5nn", 5, "GamePlanStrategy"),
        ("pair", 17, "GamePlanPairStrategy"),
        ("backgame_pair", 19, "BackgameAwarePairStrategy"),
        ("backgame_pair", 21, "BackgameAwarePairStrategy"),
        ("backgame_pair_phased", 22, "BackgameAwarePairStrategy"),
        ("backgame_pair_phased", 24, "BackgameAwarePairStrategy"),
    ],
)
def test_factory_builds_each_type(network_files, start, strategy_type, n, cls):
    made = te.create_strategy(strategy_type, network_files.paths(n), network_files.sizes(n))
    assert type(made).__name__ == cls
    assert isinstance(made, te.Strategy)
    direct = {
        "5nn": lambda: te.GamePlanStrategy(*network_files.paths(5), *network_files.sizes(5)),
        "pair": lambda: te.GamePlanPairStrategy(network_files.paths(17), network_files.sizes(17)),
        "backgame_pair": lambda: te.BackgameAwarePairStrategy(network_files.paths(n), network_files.sizes(n)),
        "backgame_pair_phased": lambda: te.BackgameAwarePairStrategy(
            network_files.paths(n), network_files.sizes(n), True
        ),
    }[strategy_type]()
    for b in PAIR_BOARDS.values():
        assert made.evaluate_board(start, b) == direct.evaluate_board(start, b)


VALID = ". Valid types: 5nn, pair, backgame_pair, backgame_pair_phased"
FIVE = "GamePlanStrategy vector constructor requires exactly 5 weight paths and 5 hidden sizes"


@pytest.mark.parametrize(
    "strategy_type, n_paths, n_sizes, error, message",
    [
        ("5NN", 5, 5, ValueError, "Unknown strategy type: 5NN" + VALID),
        (" 5nn", 5, 5, ValueError, "Unknown strategy type:  5nn" + VALID),
        ("", 0, 3, ValueError, "Unknown strategy type: " + VALID),
        ("5nn", 4, 5, ValueError, FIVE),
        ("5nn", 6, 6, ValueError, FIVE),
        ("5nn", 5, 4, ValueError, FIVE),
        (
            "pair",
            16,
            17,
            RuntimeError,
            "GamePlanPairStrategy requires exactly 17 weight paths and hidden sizes, got 16/17",
        ),
        (
            "backgame_pair",
            22,
            22,
            RuntimeError,
            "BackgameAwarePairStrategy requires 19, 20 or 21 weight paths and matching hidden sizes, got 22/22",
        ),
        (
            "backgame_pair_phased",
            21,
            21,
            RuntimeError,
            "Phased BackgameAwarePairStrategy requires 22, 23 or 24 weight paths and matching hidden sizes, got 21/21",
        ),
    ],
)
def test_factory_errors_come_before_any_load(tmp_path, strategy_type, n_paths, n_sizes, error, message):
    # None of the files exists, so any load attempt would fail with another message.
    paths = [str(tmp_path / f"missing{i}.bin") for i in range(n_paths)]
    with pytest.raises(error) as info:
        te.create_strategy(strategy_type, paths, [8] * n_sizes)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "strategy_type, n, bad, message",
    [
        ("5nn", 5, 3, "Failed to load priming weights: "),
        ("pair", 17, 4, "Failed to load weights for race_anch: "),
        ("backgame_pair", 20, 19, "Failed to load weights for index 19: "),
    ],
)
def test_factory_load_failures_name_the_file(network_files, tmp_path, strategy_type, n, bad, message):
    paths = network_files.paths(n)
    paths[bad] = str(tmp_path / "missing.bin")
    with pytest.raises(RuntimeError) as info:
        te.create_strategy(strategy_type, paths, network_files.sizes(n))
    assert str(info.value) == message + paths[bad]


@pytest.mark.parametrize("size", [0, -3])
def test_hidden_sizes_below_one_fail_like_a_mismatched_file(network_files, size):
    sizes = network_files.sizes(17)
    sizes[4] = size
    paths = network_files.paths(17)
    with pytest.raises(RuntimeError) as info:
        te.create_strategy("pair", paths, sizes)
    assert str(info.value) == "Failed to load weights for race_anch: " + paths[4]


@pytest.mark.parametrize(
    "call",
    [
        lambda f: te.create_strategy(None, f.paths(5), f.sizes(5)),
        lambda f: te.create_strategy("5nn", None, f.sizes(5)),
        lambda f: te.GamePlanStrategy(None, *f.paths(4)),
        lambda f: te.GamePlanPairStrategy(None, f.sizes(17)),
        lambda f: te.Strategy.evaluate_board(None, [0] * 26, [0] * 26),
    ],
    ids=["type", "paths", "5nn path", "pair paths", "strategy"],
)
def test_none_is_a_type_error(network_files, call):
    with pytest.raises(TypeError):
        call(network_files)


# The example


def test_gameplan_example_ranks_plays_and_decides_the_cube(tmp_path, capsys):
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "gameplan_example.py"
    spec = importlib.util.spec_from_file_location("gameplan_example", path)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    example.main(["--dice", "6", "5", "--dir", str(tmp_path)])
    out = capsys.readouterr().out
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(f"{plan}.bin" for plan in example.PLANS)
    assert "plays of 6-5, best first:" in out
    assert "create_strategy differs" not in out
    assert "cube decision" in out


def test_bearoff_wrapper_reaches_the_root_pins_of_its_immediate_base(network_files, db, start):
    if "SELVANE_NO_ROOT_ROUTING" in os.environ:
        pytest.skip("root routing is switched off in this environment")
    base = te.BackgameAwarePairStrategy(network_files.paths(23), network_files.sizes(23), True)
    wrapped = te.BearoffStrategy(base, db)
    assert wrapped.root_pinned() == [22]
    assert wrapped.root_pin_for(SNAKE_AND_CONTAINMENT) == 22
    wrapped.set_root_pinned([])
    assert base.root_pinned() == []
    wrapped.set_root_pinned([16, 16])
    assert base.root_pinned() == [16, 16]
    assert wrapped.root_pin_for(PAIR_BOARDS["anch_anch"]) == 16

    outer = te.BearoffStrategy(wrapped, db)
    assert outer.root_pin_for(PAIR_BOARDS["anch_anch"]) == 16
    assert outer.root_pinned() == []
    with pytest.raises(RuntimeError, match="^wrapped strategy has no root routing$"):
        outer.set_root_pinned([22])
    assert base.root_pinned() == [16, 16]

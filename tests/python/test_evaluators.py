"""Evaluator classes: the public evaluator, networks and network strategies."""

import re
import struct

import pytest

import tavrin_engine as te


def f32(x):
    """x rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


@pytest.fixture
def weight_file(tmp_path):
    """Path of a freshly saved network (n_hidden, n_inputs, seed)."""

    def make(n_hidden=120, n_inputs=196, seed=1, name="w.bin"):
        path = tmp_path / name
        assert te.NeuralNetwork(n_hidden, n_inputs, 0.1, seed).save_weights(str(path))
        return str(path)

    return make


# PubEval


def test_pubeval_weight_sets(start):
    assert te.PubEvalWeights.TESAURO.value == 0 and int(te.PubEvalWeights.LISTNET) == 1
    assert not hasattr(te, "TESAURO")
    assert te.PubEvalWeights(5).value == 5
    for made in (te.PubEval(), te.PubEval(te.PubEvalWeights.LISTNET), te.PubEval(weights=te.PubEvalWeights(5))):
        assert isinstance(made, te.PubEval)


def test_pubeval_is_not_a_strategy():
    assert not isinstance(te.PubEval(), te.Strategy)
    with pytest.raises(TypeError):
        te.Strategy()


# NeuralNetwork


def test_network_defaults():
    nn = te.NeuralNetwork()
    assert (nn.n_hidden(), nn.n_inputs()) == (120, 196)
    eps_default = next(a for a in te.NeuralNetwork.__init__.__doc__.split(",") if "eps" in a)
    assert "0.10000000149011612" in eps_default


@pytest.mark.parametrize(
    "n_hidden, n_inputs", [(0, 196), (-1, 196), (120, 0), (120, 257)], ids=["no hidden", "negative", "no inputs", "257"]
)
def test_network_sizes_refused(n_hidden, n_inputs):
    with pytest.raises(ValueError):
        te.NeuralNetwork(n_hidden, n_inputs)


# Sizes whose weights could not be counted or allocated: refused at once, before any weight is drawn or read.
TOO_WIDE = [
    ("NeuralNetwork", lambda src, dst: te.NeuralNetwork(2**31 - 1, 1), ValueError,
     "n_hidden must be at most 65536, got 2147483647"),
    ("NeuralNetwork 65537", lambda src, dst: te.NeuralNetwork(65537, 196), ValueError,
     "n_hidden must be at most 65536, got 65537"),
    ("widening", lambda src, dst: te.create_extended_from_tesauro(src, dst, 2**31 - 1), ValueError,
     "n_hidden must be at most 65536, got 2147483647"),
    ("NNStrategy", lambda src, dst: te.NNStrategy(src, 2**31 - 1, 196), RuntimeError,
     "Failed to load weights from: {src}"),
]


@pytest.mark.parametrize("make, error, message", [row[1:] for row in TOO_WIDE], ids=[row[0] for row in TOO_WIDE])
def test_hidden_sizes_too_large_for_any_network(make, error, message, tmp_path, weight_file):
    src, dst = weight_file(seed=1), str(tmp_path / "dst")
    with pytest.raises(error, match=f"^{re.escape(message.format(src=src))}$"):
        make(src, dst)
    assert not (tmp_path / "dst").exists()


@pytest.mark.parametrize("eps", [float("nan"), float("inf"), -float("inf")])
def test_non_finite_eps_refused(eps):
    with pytest.raises(ValueError, match="^eps must be finite"):
        te.NeuralNetwork(8, 196, eps)


def test_weight_file_round_trip(tmp_path, weight_file):
    path = weight_file(seed=3)
    data = open(path, "rb").read()
    assert len(data) == 96992
    assert struct.unpack("<3i", data[:12]) == (120, 196, 5)
    nn = te.NeuralNetwork(120, 196, 0.1, 99)
    assert nn.load_weights(path) is True
    again = tmp_path / "again.bin"
    assert nn.save_weights(str(again))
    assert again.read_bytes() == data


def with_weight(path, index, value):
    """The weight file at path with weight number index (w1 first, then w2) set to value."""
    with open(path, "r+b") as f:
        f.seek(12 + 4 * index)
        f.write(struct.pack("<f", value))
    return path


@pytest.mark.parametrize(
    "case",
    ["missing", "other hidden", "truncated", "NaN weight", "infinite weight", "infinite output bias"],
)
def test_failed_load_returns_false_and_keeps_the_network(tmp_path, weight_file, case):
    nn = te.NeuralNetwork(120, 196, 0.1, 7)
    before = tmp_path / "before.bin"
    nn.save_weights(str(before))
    if case == "missing":
        path = str(tmp_path / "nope.bin")
    elif case == "other hidden":
        path = weight_file(n_hidden=80)
    elif case == "truncated":
        path = weight_file()
        with open(path, "r+b") as f:
            f.truncate(96992 - 4)
    else:
        index = {"NaN weight": 5, "infinite weight": 120 * 197 + 3, "infinite output bias": 120 * 197 + 5 * 121 - 1}
        path = with_weight(weight_file(), index[case], float("nan") if case == "NaN weight" else float("inf"))
    assert nn.load_weights(path) is False
    after = tmp_path / "after.bin"
    nn.save_weights(str(after))
    assert after.read_bytes() == before.read_bytes()


def test_save_weights_reports_failure_and_is_positional(tmp_path):
    nn = te.NeuralNetwork(4, 4)
    assert nn.save_weights(str(tmp_path / "missing_dir" / "w.bin")) is False
    with pytest.raises(TypeError):
        nn.save_weights(path=str(tmp_path / "w.bin"))


@pytest.mark.parametrize(
    "probs, equity",
    [
        ([1, 0, 0, 0, 0], 1.0),
        ([0, 0, 0, 1, 1], -3.0),
        ([0.5, 0, 0, 0, 0], 0.0),
        # single-precision inputs widened, then ((((2*p0 - 1) + p1) - p3) + p2) - p4
        ([0.6, 0.2, 0.05, 0.1, 0.01], (((2 * f32(0.6) - 1 + f32(0.2)) - f32(0.1)) + f32(0.05)) - f32(0.01)),
    ],
)
def test_compute_equity(probs, equity):
    assert te.NeuralNetwork.compute_equity(probs) == equity


@pytest.mark.parametrize("probs", [[0.5] * 4, [0.5] * 6, None])
def test_compute_equity_needs_five_numbers(probs):
    with pytest.raises(TypeError):
        te.NeuralNetwork.compute_equity(probs)


# Network strategies


def test_nn_strategy_from_a_network_follows_its_weights(start, weight_file):
    nn = te.NeuralNetwork(120, 196, 0.1, 1)
    strategy = te.NNStrategy(nn)
    before = strategy.evaluate_board(start, start)
    assert list(before) == ["probs", "equity"]
    p = before["probs"]
    assert before["equity"] == ((((2 * p[0] - 1) + p[1]) - p[3]) + p[2]) - p[4]
    assert nn.load_weights(weight_file(seed=2))
    after = strategy.evaluate_board(start, start)
    assert after != before
    assert te.NNStrategy(weights_path=weight_file(seed=2)).evaluate_board(start, start) == after


def test_nn_strategy_refuses_none_and_unusable_networks(start):
    with pytest.raises(TypeError):
        te.NNStrategy(None)
    with pytest.raises(ValueError, match="196 or 244"):
        te.NNStrategy(te.NeuralNetwork(10, 100))


@pytest.mark.parametrize(
    "case, n_hidden",
    [("244 inputs", 120), ("NaN weight", 120), ("8 million hidden", 8_000_000), ("2^31-1 hidden", 2**31 - 1)],
)
def test_nn_strategy_load_failure_names_the_file(weight_file, case, n_hidden):
    """The hidden sizes the file does not hold fail on its header, before a network of that size is built."""
    path = weight_file(n_inputs=244) if case == "244 inputs" else weight_file()
    if case == "NaN weight":
        with_weight(path, 0, float("nan"))
    with pytest.raises(RuntimeError, match=f"^Failed to load weights from: {path}$"):
        te.NNStrategy(path, n_hidden, 196)


@pytest.mark.parametrize("bad", ["board", "pre"])
def test_evaluate_board_checks_both_boards(start, bad):
    strategy = te.NNStrategy(te.NeuralNetwork())
    board, pre = (start[:25], start) if bad == "board" else (start, start + [0])
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        strategy.evaluate_board(board, pre)


def test_finished_game_has_fixed_probabilities():
    board = [0] * 26
    board[7] = -14  # the mover is off, the opponent has borne one off
    result = te.NNStrategy(te.NeuralNetwork()).evaluate_board(board, board)
    assert result == {"probs": [1.0, 0.0, 0.0, 0.0, 0.0], "equity": 1.0}


def test_multi_nn_strategy_overloads(start, weight_file):
    contact, race = weight_file(n_inputs=244, name="c.bin"), weight_file(n_inputs=196, name="r.bin")
    two = te.MultiNNStrategy(contact, race)
    three = te.MultiNNStrategy(contact, contact, race)
    sizes = te.MultiNNStrategy(contact, contact, race, 120, 120, 120)
    assert two.evaluate_board(start, start) == three.evaluate_board(start, start) == sizes.evaluate_board(start, start)
    assert not isinstance(two, te.Strategy)
    with pytest.raises(RuntimeError, match=f"^Failed to load race weights from: {contact}$"):
        te.MultiNNStrategy(contact, contact, 120)
    with pytest.raises(RuntimeError, match=f"^Failed to load crashed weights from: {race}$"):
        te.MultiNNStrategy(contact, race, race)


# The example's ranking


def test_example_ranks_plays_by_a_network(start, weight_file, capsys, example):
    plays = te.possible_moves(start, 3, 1)
    path = weight_file()
    ranked = example.rank_plays(start, plays, path)
    assert sorted(map(tuple, (r[0] for r in ranked))) == sorted(map(tuple, plays))
    equities = [r[1] for r in ranked]
    assert equities == sorted(equities, reverse=True)
    assert example.main(["--weights", path]) == 0
    assert "plays ranked by the network" in capsys.readouterr().out
    assert example.main(["--weights", path + ".missing"]) == 1
    assert "Failed to load weights from" in capsys.readouterr().err

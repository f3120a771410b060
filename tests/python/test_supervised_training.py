"""The supervised trainer, the accelerated-trainer front ends and weight widening."""

import re
import struct

import numpy as np
import pytest

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


@pytest.fixture
def data():
    """Six positions after the opening moves, with made-up targets."""
    boards = np.array([te.flip_board(b) for b in te.possible_moves(START, 3, 1)[:6]], dtype=np.int32)
    rng = np.random.default_rng(4)
    targets = rng.random((len(boards), 5), dtype=np.float32)
    return boards, targets


def train(data, **kwargs):
    boards, targets = data
    args = dict(n_hidden=4, epochs=3, seed=9)
    args.update(kwargs)
    return te.supervised_train(boards, targets, **args)


def test_result_keys_and_files(data, tmp_path, capfd):
    assert list(train(data)) == ["best_score", "epochs", "total_seconds"]
    save = str(tmp_path / "sl.weights")
    result = train(data, save_path=save, print_interval=2)
    assert list(result) == ["best_score", "epochs", "total_seconds", "weights_path", "best_weights_path"]
    assert result["best_score"] == 1e9 and result["epochs"] == 3
    assert (result["weights_path"], result["best_weights_path"]) == (save, save + ".best")
    # No benchmark set: no best-so-far file.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sl.weights"]
    lines = capfd.readouterr().out.splitlines()
    assert [line[:10] for line in lines[-2:]] == ["Epoch    0", "Epoch    2"]
    assert re.fullmatch(r"Epoch    2  loss=\d\.\d{6}  score=-1\.00  time=\d+\.\ds", lines[-1])
    nn = te.NeuralNetwork(4, 196)
    assert nn.load_weights(save)


def test_benchmark_set_scored_after_every_epoch(data, tmp_path, capfd, small_benchmark):
    save = str(tmp_path / "sl.weights")
    result = train(data, save_path=save, benchmark_scenarios=small_benchmark)
    lines = capfd.readouterr().out.splitlines()[-3:]
    scores = [float(re.search(r"  score=(-?\d+\.\d\d)  ", line).group(1)) for line in lines]
    assert all(score >= 0 for score in scores)
    assert result["best_score"] == pytest.approx(min(scores), abs=0.005)
    assert (tmp_path / "sl.weights.best").is_file()
    # 244 inputs: race positions of the set go to an untrained race network, contact ones to the trained one.
    assert train(data, n_inputs=244, benchmark_scenarios=small_benchmark)["best_score"] < 1e9
    with pytest.raises(TypeError):
        train(data, benchmark_scenarios=None)


def test_epoch_number_right_aligned_after_the_pair_trainer(data, tmp_path, capfd):
    # The pair trainer leaves standard output left-justified.
    te.td_train_gameplan_pair(n_games=1, benchmark_interval=1, hidden_sizes=[4] * 17, models_dir=str(tmp_path))
    train(data, epochs=1)
    assert capfd.readouterr().out.splitlines()[-1].startswith("Epoch    0  loss=")


def test_batch_size_does_not_change_the_weights(data, tmp_path, capfd):
    for batch in (1, 512):
        train(data, batch_size=batch, save_path=str(tmp_path / f"b{batch}"), n_inputs=244)
    assert (tmp_path / "b1").read_bytes() == (tmp_path / "b512").read_bytes()


def test_no_epochs(data, tmp_path, capfd):
    result = train(data, epochs=-2, save_path=str(tmp_path / "w"))
    assert (result["best_score"], result["epochs"]) == (1e9, -2)
    assert capfd.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


def test_resume_from_weights(data, tmp_path, capfd):
    start = str(tmp_path / "start.weights")
    te.NeuralNetwork(4, 196, 0.3, 1).save_weights(start)
    train(data, weights_path=start, save_path=str(tmp_path / "a"))
    train(data, save_path=str(tmp_path / "b"))
    assert (tmp_path / "a").read_bytes() != (tmp_path / "b").read_bytes()
    with pytest.raises(RuntimeError, match=f"^Failed to load weights: {start}$"):
        train(data, weights_path=start, n_hidden=5)


@pytest.mark.parametrize("boards_shape, targets_shape, message", [
    ((3, 25), (3, 5), r"boards must be shape \[N, 26\]"),
    ((3,), (3, 5), r"boards must be shape \[N, 26\]"),
    ((3, 26), (3, 4), r"targets must be shape \[N, 5\]"),
    ((3, 26), (2, 5), "boards and targets must have same number of rows"),
])
def test_array_shapes(boards_shape, targets_shape, message):
    boards = np.zeros(boards_shape, dtype=np.int32)
    targets = np.zeros(targets_shape, dtype=np.float32)
    for call in (te.supervised_train, te.cuda_supervised_train):
        with pytest.raises(RuntimeError, match=f"^{message}$"):
            call(boards, targets)


@pytest.mark.parametrize("kwargs, message", [
    (dict(batch_size=0), "batch_size must be at least 1, got 0"),
    (dict(print_interval=0), "print_interval must not be 0"),
    (dict(n_inputs=100), "n_inputs must be between 196 and 256, got 100"),
    (dict(n_inputs=300), "n_inputs must be between 196 and 256, got 300"),
    (dict(save_path="/no/such/folder/w"), "directory does not exist: /no/such/folder"),
    (dict(alpha=float("inf")), "alpha must be finite, got inf"),
    (dict(alpha=float("nan")), "alpha must be finite, got nan"),
    (dict(n_hidden=2**31 - 1), "n_hidden must be at most 65536, got 2147483647"),
])
def test_settings_the_trainer_cannot_use(data, kwargs, message, capfd):
    with pytest.raises(ValueError, match=f"^{message}$"):
        train(data, **kwargs)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("alpha", [float("inf"), float("nan")], ids=["inf", "nan"])
def test_accelerated_trainers_refuse_a_learning_rate_that_is_not_finite(data, alpha, capfd):
    boards, targets = data
    inputs = np.zeros((len(boards), 196), dtype=np.float32)
    for call, first in ((te.cuda_supervised_train, boards), (te.cuda_supervised_train_preencoded, inputs)):
        with pytest.raises(ValueError, match=f"^alpha must be finite, got {alpha}$"):
            call(first, targets, alpha=alpha)
    assert capfd.readouterr().out == ""


def test_cuda_placeholder_and_summary_line(data, capfd):
    boards, targets = data
    assert te.cuda_available() is False
    expected = {"best_score": 1e9, "best_epoch": -1, "epochs_completed": 0, "total_seconds": 0.0,
                "weights_path": "", "best_weights_path": ""}
    result = te.cuda_supervised_train(boards, targets, epochs=7, batch_size=0, save_path="/no/such/file")
    assert result == expected and list(result) == list(expected)
    te.cuda_supervised_train(boards, targets, label="L", sample_weights=np.ones(len(boards)), n_hidden=8)
    te.cuda_supervised_train(boards, targets, alpha=0.5)
    lines = capfd.readouterr().out.splitlines()
    assert lines[-2].endswith("  hidden=8  alpha=1  batch=4096  seed=42  [L]  (sample weights enabled)") or \
        lines[-2].endswith("  hidden=8  alpha=1.0  batch=4096  seed=42  [L]  (sample weights enabled)")
    assert lines[-2].startswith(f"Pre-encoded {len(boards)} positions (196 inputs each)  hidden=8  alpha=")
    assert lines[-1].endswith("  batch=4096  seed=42")
    inputs = np.zeros((len(boards), 244), dtype=np.float32)
    assert te.cuda_supervised_train_preencoded(inputs, targets, n_inputs=244, label="ignored") == expected
    assert capfd.readouterr().out == ""
    # The benchmark set comes right after save_path, before sample_weights and label.
    settings = ("", 8, 196, 1.0, 100, 4096, 42, 1, "", te.ScenarioSet(), None, "L")
    assert te.cuda_supervised_train(boards, targets, *settings) == expected
    assert capfd.readouterr().out.rstrip().endswith("  [L]")
    assert te.cuda_supervised_train_preencoded(np.zeros((len(boards), 196), dtype=np.float32), targets,
                                               *settings) == expected


@pytest.mark.parametrize("inputs_shape, targets_shape, n_inputs, weights, message", [
    ((3,), (3, 5), 196, None, r"inputs must be 2D array \[N, n_inputs\]"),
    ((3, 244), (3, 6), 196, None, r"targets must be shape \[N, 5\]"),
    ((3, 244), (3, 5), 196, None, "inputs dim 1 must match n_inputs"),
    ((3, 196), (2, 5), 196, None, "inputs and targets must have same N"),
    ((3, 196), (3, 5), 196, np.ones(2), r"sample_weights must be shape \[N\]"),
    ((3, 196), (3, 5), 196, np.ones((3, 1)), r"sample_weights must be shape \[N\]"),
])
def test_preencoded_checks(inputs_shape, targets_shape, n_inputs, weights, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        te.cuda_supervised_train_preencoded(np.zeros(inputs_shape, dtype=np.float32),
                                            np.zeros(targets_shape, dtype=np.float32), n_inputs=n_inputs,
                                            sample_weights=weights)


def test_cuda_boards_checks_before_the_line(data, capfd):
    boards, targets = data
    with pytest.raises(RuntimeError, match=r"^sample_weights must be shape \[N\]$"):
        te.cuda_supervised_train(boards, targets, sample_weights=np.ones(len(boards) - 1))
    with pytest.raises(ValueError, match="^n_inputs must be at least 196 to hold encoded boards, got 100$"):
        te.cuda_supervised_train(boards, targets, n_inputs=100)
    with pytest.raises(ValueError):
        te.cuda_supervised_train(boards, targets, sample_weights="not numbers")
    assert capfd.readouterr().out == ""


def header(path):
    return struct.unpack("<3i", open(path, "rb").read(12))


def test_widening(tmp_path):
    src, dst, again = (str(tmp_path / n) for n in ("src", "dst", "again"))
    assert te.NeuralNetwork(6, 196, 0.2, 3).save_weights(src)
    assert te.create_extended_from_tesauro(src, dst, n_hidden=6) is True
    assert te.create_extended_from_tesauro(src, again, 6, 42) is True
    assert header(dst) == (6, 244, 5)
    assert open(dst, "rb").read() == open(again, "rb").read()
    # The output layer is the source's: the last 5 * (6 + 1) floats.
    tail = 4 * 5 * 7
    assert open(dst, "rb").read()[-tail:] == open(src, "rb").read()[-tail:]
    nn = te.NeuralNetwork(6, 244)
    assert nn.load_weights(dst)


@pytest.mark.parametrize("case", ["missing source", "other hidden size", "unwritable destination"])
def test_widening_failures(case, tmp_path):
    src = str(tmp_path / "src")
    te.NeuralNetwork(6, 196).save_weights(src)
    args = {"missing source": (str(tmp_path / "none"), str(tmp_path / "dst"), 6),
            "other hidden size": (src, str(tmp_path / "dst"), 120),
            "unwritable destination": (src, str(tmp_path / "no" / "dst"), 6)}[case]
    message = ("Failed to save extended weights: " if case == "unwritable destination"
               else "Failed to load source weights: ") + (args[1] if case == "unwritable destination" else args[0])
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        te.create_extended_from_tesauro(*args)
    assert not (tmp_path / "dst").exists()

"""Every instruction-set path gives the same results: the module run with
TAVRIN_ISA set to each path, in a subprocess, computes the same digest of
encodings, features, moves, network evaluations, batch checker play, a
rollout and training, and passes the test modules that pin values."""

import os
import pathlib
import subprocess
import sys

import pytest

import tavrin_engine as te

PATHS = ["avx512", "avx2", "generic"]
# A build for one CPU (TAVRIN_NATIVE) holds no per-path copies and reads no TAVRIN_ISA.
ONE_PATH = b"isa_generic" not in pathlib.Path(te.__file__).read_bytes()
pytestmark = pytest.mark.skipif(ONE_PATH, reason="the module holds one code path")
TESTS = pathlib.Path(__file__).resolve().parent
PINNED_MODULES = ["test_position_features.py", "test_board_functions.py", "test_encoders.py", "test_evaluators.py"]

# Prints one digest of the engine's outputs last; argument 1 is a scratch folder.
WORK = r"""
import hashlib, random, sys
import numpy as np
import tavrin_engine as te

folder = sys.argv[1]
digest = hashlib.sha256()
def add(value):
    digest.update(repr(value).encode())

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
rng = random.Random(7)
boards, rolls, board = [], [], list(START)
while len(boards) < 300:
    d1, d2 = rng.randint(1, 6), rng.randint(1, 6)
    plays = te.possible_moves(board, d1, d2)
    boards.append(board)
    rolls.append((d1, d2))
    add(plays)
    nxt = list(rng.choice(plays))
    board = list(START) if te.check_game_over(nxt) != 0 else list(te.flip_board(nxt))

array = np.array(boards, dtype=np.int32)
add(te.encode_boards_batch(array, 244).tobytes())
add(te.encode_boards_batch(array, 196).tobytes())
for b in boards:
    add([te.hitting_shots(b), te.double_hitting_shots(b), te.compute_piploss(b), te.enter_loss(b),
         te.containment_feature(b), te.acontainment_feature(b), te.backbone_feature(b), te.mobility_feature(b),
         te.moment2_feature(b), te.timing_feature(b), te.classify_game_plan(b), te.backgame_category(b)])

paths = []
sizes = [(12, 196), (40, 244), (120, 244), (250, 244), (5, 244)]  # purerace first
for i, (hidden, inputs) in enumerate(sizes):
    nn = te.NeuralNetwork(hidden, inputs, 0.5, 100 + i)
    path = f"{folder}/net{i}.bin"
    nn.save_weights(path)
    paths.append(path)
    strategy = te.NNStrategy(nn)
    for b in boards[:100]:
        add(strategy.evaluate_board(b, b))

plans = ["purerace", "racing", "attacking", "priming", "anchoring"]
args = {f"{p}_weights": path for p, path in zip(plans, paths)}
args.update({f"n_hidden_{p}": hidden for p, (hidden, _) in zip(plans, sizes)})
gameplan = te.GamePlanStrategy(**args)
inputs = [dict(board=b, die1=r[0], die2=r[1], cube_value=1, cube_owner=te.CubeOwner.CENTERED)
          for b, r in zip(boards[:60], rolls[:60])]
add(te.batch_checker_play(inputs, gameplan, n_threads=2))

rollout = te.create_rollout_5nn(**args, n_trials=36, n_threads=2)
add(rollout.evaluate_board(te.possible_moves(START, 5, 2)[0], []))

te.td_train(n_games=30, n_hidden=16, seed=3, benchmark_interval=1000, model_name="isa", models_dir=folder)
add(open(f"{folder}/isa.weights", "rb").read())
print("digest", digest.hexdigest())
"""


def run_on_path(path, *args, cwd=None):
    # This module's folder first, as an absolute path: the child may run elsewhere.
    folder = str(pathlib.Path(te.__file__).resolve().parent)
    env = dict(os.environ, TAVRIN_ISA=path, PYTHONPATH=os.pathsep.join([folder, os.environ.get("PYTHONPATH", "")]))
    return subprocess.run([sys.executable, *args], env=env, cwd=cwd, capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="module")
def digests(tmp_path_factory):
    out = {}
    for path in PATHS:
        folder = tmp_path_factory.mktemp(path)
        done = run_on_path(path, "-c", WORK, str(folder))
        assert done.returncode == 0, done.stderr
        out[path] = (done.stdout.split()[-1], done.stderr)
    return out


def test_every_path_computes_the_same_digest(digests):
    assert len({digest for digest, _ in digests.values()}) == 1, digests


@pytest.mark.parametrize("path", PATHS)
def test_pinned_values_hold_on_every_path(path):
    done = run_on_path(path, "-m", "pytest", "-q", "-p", "no:cacheprovider", *PINNED_MODULES, cwd=TESTS)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]


def test_a_path_the_cpu_lacks_falls_back_with_a_warning():
    done = run_on_path("sse2", "-c", "import tavrin_engine as te; print(te.pip_counts([0] * 25 + [1]))")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "(25, 0)"
    assert "TAVRIN_ISA=sse2 is not one of avx512, avx2, generic; running " in done.stderr

import importlib.util
import pathlib
import signal

import pytest

import tavrin_engine as te

# The Ctrl-C tests simulate the key with _thread.interrupt_main(), which does
# nothing where SIGINT is ignored, as it is for a job started in the background
# by a non-interactive shell: such a test would wait for its long call to end.
# Python's usual handler is put back, whatever the parent process left.
signal.signal(signal.SIGINT, signal.default_int_handler)

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


@pytest.fixture
def start():
    return list(START)


@pytest.fixture(scope="session")
def db():
    """A generated bearoff database, shared by every test that needs one."""
    d = te.BearoffDB()
    d.generate()
    return d


@pytest.fixture(scope="session")
def small_benchmark():
    """A benchmark set of six opening rolls, every legal play listed (mirrored) with growing errors."""
    s = te.ScenarioSet()
    for d1, d2 in [(3, 1), (6, 5), (4, 2), (6, 1), (5, 3), (2, 1)]:
        plays = [te.flip_board(p) for p in te.possible_moves(START, d1, d2)]
        s.add(START, d1, d2, plays, [0.01 * j for j in range(len(plays))])
    return s


@pytest.fixture(scope="session")
def engine():
    return te


@pytest.fixture(scope="session")
def example():
    """examples/analyze_position.py loaded as a module."""
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "analyze_position.py"
    spec = importlib.util.spec_from_file_location("analyze_position", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class NetworkFiles:
    """Weight files of seeded networks: file 0 has 196 inputs, every other 244.

    The first five serve the game plans (purerace first), the first 17 the pair
    networks, the first 19 to 24 the back-game layouts."""

    HIDDEN = 8

    def __init__(self, folder, count=24):
        self.files = []
        for i in range(count):
            path = str(folder / f"net{i}.bin")
            assert te.NeuralNetwork(self.HIDDEN, 196 if i == 0 else 244, 0.5, 100 + i).save_weights(path)
            self.files.append(path)

    def paths(self, n):
        return self.files[:n]

    def sizes(self, n):
        return [self.HIDDEN] * n

    def gameplan_args(self):
        """The five game-plan weight files and hidden sizes as keyword arguments (purerace_weights=..., n_hidden_purerace=...)."""
        plans = ["purerace", "racing", "attacking", "priming", "anchoring"]
        args = {f"{plan}_weights": path for plan, path in zip(plans, self.paths(5))}
        args.update({f"n_hidden_{plan}": self.HIDDEN for plan in plans})
        return args

    def network(self, i):
        nn = te.NeuralNetwork(self.HIDDEN, 196 if i == 0 else 244)
        assert nn.load_weights(self.files[i])
        return nn


@pytest.fixture(scope="session")
def network_files(tmp_path_factory):
    return NetworkFiles(tmp_path_factory.mktemp("networks"))

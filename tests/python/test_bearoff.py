"""The bearoff database and strategy classes: generation, files, look-ups, index conversions, examples."""

import gc
import importlib.util
import pathlib
import struct
import threading
import time

import pytest

import tavrin_engine as te

FILE_SIZE = 4_899_292


def race(mover, opponent):
    """A board with the mover's counts on points 1..6 and the opponent's on its points 1..6."""
    board = [0] * 26
    for p, n in enumerate(mover):
        board[1 + p] = n
    for p, n in enumerate(opponent):
        board[24 - p] = -n
    return board


ONE_ON_1 = [1, 0, 0, 0, 0, 0]
ONE_ON_6 = [0, 0, 0, 0, 0, 1]
FIFTEEN_ON_6 = [0, 0, 0, 0, 0, 15]


@pytest.fixture(scope="session")
def saved(db, tmp_path_factory):
    path = tmp_path_factory.mktemp("bearoff") / "bearoff.bin"
    assert db.save(str(path)) is True
    return path


def test_new_database_is_empty(tmp_path, start):
    fresh = te.BearoffDB()
    assert fresh.is_loaded() is False
    assert fresh.is_bearoff(race(ONE_ON_1, ONE_ON_1)) is False
    assert fresh.is_bearoff(start) is False
    assert fresh.lookup_epc(race(ONE_ON_1, ONE_ON_1)) == 0.0
    assert fresh.get_mean_rolls(race(ONE_ON_1, ONE_ON_1), 1) == 0.0
    path = tmp_path / "never.bin"
    assert fresh.save(str(path)) is False
    assert not path.exists()


def test_saved_file_has_the_layout_and_loads_back(db, saved):
    data = saved.read_bytes()
    assert len(data) == FILE_SIZE
    assert data[:4] == b"RAEB"
    assert struct.unpack("<7I", data[:28]) == (0x42454152, 1, 6, 15, 32, 54264, 15504)
    copy = te.BearoffDB()
    assert copy.load(str(saved)) is True
    assert copy.is_loaded() is True
    for board in [race(ONE_ON_6, FIFTEEN_ON_6), race([2, 3, 0, 4, 1, 5], [0, 1, 1, 0, 7, 2])]:
        for post_move in (False, True):
            assert copy.lookup_probs(board, post_move) == db.lookup_probs(board, post_move)
        assert copy.lookup_epc(board, 1) == db.lookup_epc(board, 1)


@pytest.mark.threads
def test_generate_releases_the_interpreter_lock_and_is_deterministic(saved, tmp_path):
    other = te.BearoffDB()
    worker = threading.Thread(target=other.generate)
    longest_pause = 0.0
    last = time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest_pause = max(longest_pause, now - last)
        last = now
    worker.join()
    # Holding the lock would stop this loop for the whole generation.
    assert longest_pause < 0.25
    assert other.save(str(tmp_path / "again.bin"))
    assert (tmp_path / "again.bin").read_bytes() == saved.read_bytes()


DIST, MEAN, GAMMON = 28, 3_472_924, 3_907_036  # file offsets of the distributions, expected rolls, gammon rows


@pytest.mark.threads
def test_writers_and_readers_of_one_database_on_several_threads(saved, tmp_path):
    """Two generations, a load, a save and look-ups at once: each look-up sees the empty database or a
    complete one, and the database ends complete."""
    shared = te.BearoffDB()
    board = race(ONE_ON_6, FIFTEEN_ON_6)
    complete = te.BearoffDB()
    assert complete.load(str(saved))
    expected = complete.lookup_probs(board, True)
    seen, failures = set(), []
    writers_done = threading.Event()

    def look():
        while not writers_done.is_set():
            seen.add(tuple(shared.lookup_probs(board, True)))
            shared.save(str(tmp_path / "during.bin"))

    def run(job):
        try:
            job()
        except BaseException as e:  # noqa: BLE001 - handed to the main thread
            failures.append(e)

    writers = [threading.Thread(target=run, args=(job,)) for job in [shared.generate, shared.generate]]
    writers.append(threading.Thread(target=run, args=(lambda: shared.load(str(saved)),)))
    readers = [threading.Thread(target=run, args=(look,)) for _ in range(2)]
    for t in readers + writers:
        t.start()
    for t in writers:
        t.join()
    writers_done.set()
    for t in readers:
        t.join()
    assert failures == []
    assert seen <= {tuple(expected), (0.0,) * 5}
    assert shared.is_loaded()
    assert shared.save(str(tmp_path / "after.bin"))
    assert (tmp_path / "after.bin").read_bytes() == saved.read_bytes()


def damaged(data, kind):
    if kind == "every entry of a row 0xFFFF":
        return data[: DIST + 64 * 9] + b"\xff" * 64 + data[DIST + 64 * 10 :]
    if kind == "NaN expected rolls":
        return data[: MEAN + 4 * 9] + struct.pack("<f", float("nan")) + data[MEAN + 4 * 10 :]
    if kind == "more gammon rows than 15-checker positions":
        return data[:24] + struct.pack("<I", 15505) + data[28:] + bytes(64)
    if kind == "fifth header word 31":
        return data[:16] + struct.pack("<I", 31) + data[20:]
    if kind == "wrong magic":
        return b"BEAR" + data[4:]
    if kind == "cut after the header":
        return data[:28]
    if kind == "gammon row count beyond the file":
        return data[:24] + struct.pack("<I", 0xFFFFFFFF) + data[28:]
    if kind == "gammon index past the rows":
        offset = 3_689_980 + 4 * 54263
        return data[:offset] + struct.pack("<i", 15504) + data[offset + 4 :]
    # The first gammon row (fifteen checkers on point 1) is 65535, then zeros.
    if kind == "every gammon row 0xFFFF":
        return data[:GAMMON] + b"\xff" * (len(data) - GAMMON)
    if kind == "a gammon row starting below 65535":
        return data[:GAMMON] + struct.pack("<H", 65534) + data[GAMMON + 2 :]
    if kind == "a gammon row that grows":
        return data[:GAMMON] + struct.pack("<3H", 65535, 0, 1) + data[GAMMON + 6 :]
    if kind == "a gammon row that never reaches 0":
        return data[:GAMMON] + struct.pack("<32H", 65535, *[1] * 31) + data[GAMMON + 64 :]
    raise AssertionError(kind)


@pytest.mark.parametrize(
    "kind, stays_loaded",
    [
        ("fifth header word 31", True),
        ("wrong magic", True),
        ("cut after the header", False),
        ("gammon row count beyond the file", False),
        ("gammon index past the rows", False),
        ("every entry of a row 0xFFFF", False),
        ("NaN expected rolls", False),
        ("more gammon rows than 15-checker positions", False),
        ("every gammon row 0xFFFF", False),
        ("a gammon row starting below 65535", False),
        ("a gammon row that grows", False),
        ("a gammon row that never reaches 0", False),
    ],
)
def test_load_refuses_damaged_files(saved, tmp_path, kind, stays_loaded):
    bad = tmp_path / "bad.bin"
    bad.write_bytes(damaged(saved.read_bytes(), kind))
    target = te.BearoffDB()
    assert target.load(str(saved))
    assert target.load(str(bad)) is False
    assert target.is_loaded() is stays_loaded
    if not stays_loaded:
        # Nothing of the tables it held answers any more.
        board = race(ONE_ON_6, FIFTEEN_ON_6)
        empty = te.BearoffDB()
        assert target.is_bearoff(board) is False
        assert target.lookup_probs(board, True) == empty.lookup_probs(board, True)
        assert target.get_mean_rolls(board, 1) == empty.get_mean_rolls(board, 1) == 0.0


def test_load_of_a_sparse_file_claiming_every_gammon_row_allocates_nothing(saved, tmp_path):
    """A header claiming 2**32 - 1 gammon rows, in a file as long as that claim (all holes)."""
    sparse = tmp_path / "sparse.bin"
    data = saved.read_bytes()
    with open(sparse, "wb") as f:
        f.write(data[:24] + struct.pack("<I", 2**32 - 1) + data[28:])
        try:
            f.truncate(3_907_036 + 64 * (2**32 - 1))
        except OSError:
            pytest.skip("the file system holds no file that large")
    target = te.BearoffDB()
    assert target.load(str(sparse)) is False
    assert target.is_loaded() is False
    sparse.unlink()


def test_load_of_a_missing_file_leaves_a_loaded_database_as_it_was(db, saved, tmp_path):
    target = te.BearoffDB()
    assert target.load(str(saved))
    board = race(ONE_ON_6, FIFTEEN_ON_6)
    before = target.lookup_probs(board, True)
    assert target.load(str(tmp_path / "missing.bin")) is False
    assert target.is_loaded() is True
    assert target.lookup_probs(board, True) == before


@pytest.mark.parametrize(
    "checkers, index",
    [
        ([0, 0, 0, 0, 0, 0], 0),
        ([1, 0, 0, 0, 0, 0], 1),
        ([0, 0, 0, 0, 0, 1], 6),
        ([15, 0, 0, 0, 0, 0], 38760),
        ([0, 0, 0, 0, 0, 15], 54263),
    ],
)
def test_index_conversions(db, checkers, index):
    assert te.BearoffDB.position_index(checkers) == index
    assert te.BearoffDB.index_to_position(index) == checkers
    assert db.position_index(checkers=checkers) == index
    assert db.index_to_position(index=index) == checkers


@pytest.mark.parametrize("checkers", [[0] * 5, [0] * 7], ids=["five", "seven"])
def test_position_index_needs_six_counts(checkers):
    with pytest.raises(RuntimeError, match="^checkers must have exactly 6 elements$"):
        te.BearoffDB.position_index(checkers)


@pytest.mark.parametrize(
    "checkers", [[-1, 0, 0, 0, 0, 0], [0, 0, 16, 0, 0, 0], [5, 5, 5, 1, 0, 0]], ids=["negative", "16 on one", "16 in all"]
)
def test_position_index_refuses_counts_without_a_position(checkers):
    with pytest.raises(ValueError):
        te.BearoffDB.position_index(checkers)


@pytest.mark.parametrize("index, error", [(54264, ValueError), (2**32 - 1, ValueError), (-1, TypeError), (2**32, TypeError)])
def test_index_to_position_refuses_indices_without_a_position(index, error):
    with pytest.raises(error):
        te.BearoffDB.index_to_position(index)


@pytest.mark.parametrize(
    "mover, opponent, post_move, expected",
    [
        # One checker on point 6 finishes in one roll with 3/4, else in two.
        (ONE_ON_6, ONE_ON_6, False, [0.8125, 0, 0, 0, 0]),
        (ONE_ON_6, ONE_ON_6, True, [0.1875, 0, 0, 0, 0]),
        (ONE_ON_1, ONE_ON_1, False, [1, 0, 0, 0, 0]),
        (ONE_ON_1, ONE_ON_1, True, [0, 0, 0, 0, 0]),
        ([0] * 6, FIFTEEN_ON_6, True, [1, 1, 0, 0, 0]),
        (FIFTEEN_ON_6, ONE_ON_1, True, [0, 0, 0, 1, 0]),
        # A side with nothing left has won, a gammon against fifteen checkers, whoever rolls next.
        ([0] * 6, FIFTEEN_ON_6, False, [1, 1, 0, 0, 0]),
        (FIFTEEN_ON_6, [0] * 6, True, [0, 0, 0, 1, 0]),
        (FIFTEEN_ON_6, [0] * 6, False, [0, 0, 0, 1, 0]),
        ([0, 0, 0, 0, 0, 14], [0] * 6, True, [0, 0, 0, 0, 0]),
    ],
)
def test_exact_race_probabilities(db, mover, opponent, post_move, expected):
    probs = db.lookup_probs(race(mover, opponent), post_move)
    assert probs == pytest.approx(expected, abs=2e-5)


def test_lookup_defaults_and_keywords(db):
    board = race(ONE_ON_1, FIFTEEN_ON_6)
    assert db.lookup_probs(board) == db.lookup_probs(board=board, post_move=False)
    assert db.lookup_epc(board) == db.lookup_epc(board=board, player=0) == pytest.approx(49 / 6)
    assert db.get_mean_rolls(board) == db.get_mean_rolls(board=board, player=0) == 1.0
    assert db.lookup_epc(board, 2) == db.lookup_epc(board, 1)
    assert db.lookup_epc(board, 1) == pytest.approx(db.get_mean_rolls(board, 1) * 49 / 6)


def test_lookups_of_positions_outside_the_database(db, start):
    assert db.is_bearoff(start) is False
    assert len(db.lookup_probs(start)) == 5
    crowded = race([16, 0, 0, 0, 0, 0], ONE_ON_1)
    assert db.is_bearoff(crowded) is False
    with pytest.raises(ValueError):
        db.lookup_probs(crowded)
    with pytest.raises(ValueError):
        db.lookup_epc(crowded, 0)
    with pytest.raises(ValueError):
        db.get_mean_rolls(crowded)
    assert db.get_mean_rolls(crowded, 1) == 1.0


@pytest.mark.parametrize("method", ["is_bearoff", "lookup_probs", "lookup_epc", "get_mean_rolls"])
def test_board_of_wrong_length(db, method):
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        getattr(db, method)([0] * 25)


# --- BearoffStrategy ---------------------------------------------------------------

BEAROFF = race([0, 0, 0, 1, 0, 2], [1, 0, 2, 0, 0, 0])


def test_bearoff_strategy_is_a_strategy():
    assert issubclass(te.BearoffStrategy, te.Strategy)
    assert te.BearoffStrategy.evaluate_board is te.Strategy.evaluate_board


@pytest.mark.parametrize(
    "base, db",
    [
        (None, te.BearoffDB()),
        (te.PubEval(te.PubEvalWeights.TESAURO), te.BearoffDB()),
        (te.NNStrategy(te.NeuralNetwork(8, 196)), te.BearoffDB()),
    ],
    ids=["None", "PubEval", "NNStrategy"],
)
def test_bearoff_strategy_needs_a_strategy_and_a_database(base, db):
    with pytest.raises(TypeError):
        te.BearoffStrategy(base, db)


@pytest.fixture
def base_strategy(tmp_path):
    """A small game-plan strategy from random networks."""
    if not hasattr(te, "GamePlanStrategy"):
        pytest.skip("needs a Python Strategy class to wrap")
    paths = []
    for i, n_inputs in enumerate([196, 244, 244, 244, 244]):
        path = tmp_path / f"net{i}.bin"
        assert te.NeuralNetwork(8, n_inputs, 0.1, 10 + i).save_weights(str(path))
        paths.append(str(path))
    return te.GamePlanStrategy(*paths, 8, 8, 8, 8, 8)


def test_bearoff_strategy_answers_bearoffs_exactly(db, base_strategy, start):
    wrapped = te.BearoffStrategy(base_strategy, db)
    exact = db.lookup_probs(BEAROFF, post_move=True)
    assert wrapped.evaluate_board(BEAROFF, start)["probs"] == exact
    assert wrapped.evaluate_board(start, start) == base_strategy.evaluate_board(start, start)
    unloaded = te.BearoffStrategy(base_strategy, te.BearoffDB())
    assert unloaded.evaluate_board(BEAROFF, start) == base_strategy.evaluate_board(BEAROFF, start)


def test_bearoff_strategy_keeps_its_database_alive(saved, base_strategy, start):
    local = te.BearoffDB()
    assert local.load(str(saved))
    exact = local.lookup_probs(BEAROFF, post_move=True)
    wrapped = te.BearoffStrategy(base=base_strategy, db=local)
    del local
    gc.collect()
    assert wrapped.evaluate_board(BEAROFF, start)["probs"] == exact
    outer = te.BearoffStrategy(wrapped, te.BearoffDB())
    assert outer.evaluate_board(BEAROFF, start)["probs"] == exact


def test_bearoff_strategy_root_pinning_without_routing(db, base_strategy, start):
    wrapped = te.BearoffStrategy(base_strategy, db)
    with pytest.raises(RuntimeError, match="^wrapped strategy has no root routing$"):
        wrapped.set_root_pinned([22])
    assert wrapped.root_pinned() == []
    assert wrapped.root_pin_for(start) == -1
    assert wrapped.root_pin_for(root=BEAROFF) == -1
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        wrapped.root_pin_for([0] * 25)


# --- Examples ------------------------------------------------------------------------


def test_bearoff_example_uses_a_saved_database(saved, capsys):
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bearoff_example.py"
    spec = importlib.util.spec_from_file_location("bearoff_example", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert module.main(["--db", str(saved)]) == 0
    out = capsys.readouterr().out
    assert f"loaded {saved}" in out
    assert "player on roll: win 0.8125" in out  # one checker on point 6 each


def test_main_example_adds_the_bearoff_chances(saved, capsys, example):
    board = ",".join(map(str, race(ONE_ON_6, ONE_ON_6)))
    assert example.main(["--board", board, "--dice", "6", "5", "--bearoff-db", str(saved)]) == 0
    assert "bear-off database, player on roll: win 0.8125" in capsys.readouterr().out

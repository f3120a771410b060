"""Functions that build their strategy from weight paths on every call always
use the files as they are at the call: a file rewritten in place (even at once,
with the same size), replaced, truncated or removed between two calls is
never answered from what it held before."""

import os
import shutil
import threading

import pytest

import tavrin_engine as te

MIDDLE_GAME = [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0]
PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]
HIDDEN = 8


def write_network(path, seed, inputs):
    assert te.NeuralNetwork(HIDDEN, inputs, 0.5, seed).save_weights(str(path))


class FiveFiles:
    """Five game-plan weight files in a folder, rewritable by version."""

    def __init__(self, folder):
        folder.mkdir(exist_ok=True)
        self.paths = [folder / f"{plan}.bin" for plan in PLANS]

    def write(self, version):
        """Version v: seeds 1000 v + i; version 10 + v: version v with another attacking network."""
        for i, path in enumerate(self.paths):
            seed = 1000 * (version % 10) + i + (7 if version >= 10 and i == 2 else 0)
            write_network(path, seed, 196 if i == 0 else 244)

    def rewrite_in_place(self, version, folder):
        """The new content written over the old bytes of the same files (same size, same inode)."""
        fresh = FiveFiles(folder)
        fresh.write(version)
        for src, dst in zip(fresh.paths, self.paths):
            data = src.read_bytes()
            assert len(data) == dst.stat().st_size
            with open(dst, "r+b") as f:
                f.write(data)

    def args(self):
        kw = {f"{plan}_weights": str(p) for plan, p in zip(PLANS, self.paths)}
        kw.update({f"n_hidden_{plan}": HIDDEN for plan in PLANS})
        return kw


def nply(files, **kw):
    return te.cube_decision_nply(MIDDLE_GAME, n_plies=2, n_threads=1, **files.args(), **kw)


def one_ply(files, **kw):
    return te.evaluate_cube_decision(MIDDLE_GAME, 1, te.CubeOwner.CENTERED, **files.args(), **kw)


CALLS = {"cube_decision_nply": nply, "evaluate_cube_decision": one_ply}


def reference(tmp_path, call, version):
    """The call's answer from files of this version that no call has read before."""
    folder = tmp_path / f"reference{version}_{len(list(tmp_path.iterdir()))}"
    files = FiveFiles(folder)
    files.write(version)
    return call(files)


@pytest.mark.parametrize("name", CALLS)
def test_a_file_rewritten_in_place_at_once_is_read_again(tmp_path, name):
    call = CALLS[name]
    want = {v: reference(tmp_path, call, v) for v in (1, 2)}
    assert want[1] != want[2]
    files = FiveFiles(tmp_path / "live")
    files.write(1)
    assert call(files) == want[1]
    # Rewrites land within one tick of the file clock most of the time, so
    # size and times alone do not tell the versions apart.
    for round_ in range(12):
        version = 2 if round_ % 2 == 0 else 1
        files.rewrite_in_place(version, tmp_path / f"scratch{round_}")
        assert call(files) == want[version], f"round {round_}"


@pytest.mark.parametrize("name", CALLS)
def test_a_replaced_file_is_read_again(tmp_path, name):
    call = CALLS[name]
    want = {v: reference(tmp_path, call, v) for v in (1, 2)}
    files = FiveFiles(tmp_path / "live")
    files.write(1)
    assert call(files) == want[1]
    other = FiveFiles(tmp_path / "other")
    other.write(2)
    for src, dst in zip(other.paths, files.paths):
        os.replace(src, dst)
    assert call(files) == want[2]


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("damage", ["removed", "truncated", "a folder"])
def test_a_file_that_stopped_loading_fails_as_it_would_on_the_first_call(tmp_path, name, damage):
    call = CALLS[name]
    files = FiveFiles(tmp_path / "live")
    files.write(1)
    call(files)
    attacking = files.paths[2]
    if damage == "removed":
        attacking.unlink()
    elif damage == "truncated":
        with open(attacking, "r+b") as f:
            f.truncate(attacking.stat().st_size - 4)
    else:
        attacking.unlink()
        attacking.mkdir()
    with pytest.raises(RuntimeError, match=f"^Failed to load attacking weights: {attacking}$"):
        call(files)
    # and it keeps failing
    with pytest.raises(RuntimeError, match="^Failed to load attacking weights: "):
        call(files)


@pytest.mark.threads
def test_concurrent_calls_with_changing_files_answer_each_version(tmp_path):
    want = {v: reference(tmp_path, nply, v) for v in (1, 2, 3, 11)}
    assert len({repr(w) for w in want.values()}) == 4
    sets = {v: FiveFiles(tmp_path / f"set{v}") for v in (1, 2, 3)}
    for v, files in sets.items():
        files.write(v)
    # The live files hold version 1; the attacking file alone is replaced by
    # that of version 11 and back, so every answer is one of those two.
    live = FiveFiles(tmp_path / "live")
    live.write(1)
    staged = {v: FiveFiles(tmp_path / f"staged{v}") for v in (1, 11)}
    for v, files in staged.items():
        files.write(v)
    errors = []
    stop = threading.Event()

    def steady(version):
        try:
            for _ in range(15):
                if nply(sets[version]) != want[version]:
                    errors.append(f"set {version} answered another version")
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(repr(e))

    def reader():
        try:
            while not stop.is_set():
                if nply(live) not in (want[1], want[11]):
                    errors.append("live files answered neither version")
        except Exception as e:  # noqa: BLE001
            errors.append(repr(e))

    threads = [threading.Thread(target=steady, args=(v,)) for v in (1, 2, 3) for _ in range(2)]
    threads += [threading.Thread(target=reader) for _ in range(2)]
    for t in threads:
        t.start()
    attacking = live.paths[2]
    for i in range(20):
        shutil.copyfile(staged[11 if i % 2 == 0 else 1].paths[2], str(attacking) + ".tmp")
        os.replace(str(attacking) + ".tmp", attacking)
    stop.set()
    for t in threads:
        t.join()
    assert errors == []
    assert nply(live) == want[1]

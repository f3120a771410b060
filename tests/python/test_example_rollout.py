"""The rollout example runs against the module's current interface, with tqdm or without it."""

import builtins
import runpy
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "rollout_example.py"


@pytest.fixture(scope="module")
def example():
    return runpy.run_path(str(EXAMPLE), run_name="example")


@pytest.mark.parametrize("tqdm_missing", [False, True], ids=["tqdm", "text bar"])
def test_rollout_report(example, capsys, monkeypatch, tqdm_missing):
    if tqdm_missing:
        real_import = builtins.__import__

        def no_tqdm(name, *args, **kwargs):
            if name == "tqdm":
                raise ImportError(name)
            return real_import(name, *args, **kwargs)

        monkeypatch.setattr(builtins, "__import__", no_tqdm)
    assert example["main"](["--trials", "72", "--threads", "2", "--depth", "5"]) == 0
    out, err = capsys.readouterr()
    assert "Cubeless equity" in out and "Cubeful equity" in out and "Cube action" in out
    assert out.count("+-") >= 8  # every figure with its standard error
    assert "72/72" in err  # the bar reached the total

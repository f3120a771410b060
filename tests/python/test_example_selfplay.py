"""The self-play example runs against the module's current interface."""

import math
import runpy
import types
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "selfplay_example.py"


@pytest.fixture(scope="module")
def example():
    return runpy.run_path(str(EXAMPLE), run_name="example")


def stats(**counts):
    fields = ["p1_wins", "p1_gammons", "p1_backgammons", "p2_wins", "p2_gammons", "p2_backgammons"]
    s = types.SimpleNamespace(**{f: counts.get(f, 0) for f in fields})
    s.n_games = sum(counts.values())
    points = s.p1_wins - s.p2_wins + 2 * (s.p1_gammons - s.p2_gammons) + 3 * (s.p1_backgammons - s.p2_backgammons)
    s.avg_ppg = lambda: points / s.n_games if s.n_games else 0.0
    return s


def test_points_per_game_and_standard_error(example):
    ppg = example["points_per_game"]
    # Outcomes +1, -1, +2, -2: mean 0, sample variance 10 / 3.
    mean, se = ppg(stats(p1_wins=1, p2_wins=1, p1_gammons=1, p2_gammons=1))
    assert mean == 0.0
    assert se == pytest.approx(math.sqrt(10 / 3 / 4))
    assert ppg(stats()) == (0.0, 0.0)
    assert ppg(stats(p1_backgammons=1)) == (3.0, 0.0)


def test_series_report(example, capsys):
    assert example["main"](["--games", "30", "--threads", "2", "--hidden", "8"]) == 0
    out = capsys.readouterr().out
    assert "games: 30" in out
    assert "points per game:" in out and "(standard error)" in out

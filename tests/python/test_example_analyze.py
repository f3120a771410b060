"""The main example's position summary runs against the module's current interface."""

import runpy
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "analyze_position.py"


def test_describe_position(start, capsys):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    text = example["describe_position"](start)
    assert "class: contact" in text
    assert "game plan: anchoring (opponent: anchoring)" in text
    assert "back game: none, phase none" in text
    assert example["main"](["--dice", "6", "5"]) == 0
    assert "class: contact" in capsys.readouterr().out


def test_nply_ranking(start, capsys, network_files):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    weights = network_files.paths(1)[0]
    hidden = str(network_files.HIDDEN)
    assert example["main"](["--dice", "3", "1", "--weights", weights, "--hidden", hidden, "--plies", "2"]) == 0
    out = capsys.readouterr().out
    assert "plays ranked by a 2-ply search:" in out
    ranked = example["rank_plays_nply"](start, example["te"].possible_moves(start, 3, 1), weights, 2,
                                        network_files.HIDDEN)
    equities = [e for _, e in ranked]
    assert equities == sorted(equities, reverse=True) and len(equities) == 16
    with pytest.raises(SystemExit):
        example["main"](["--weights", weights, "--plies", "8"])

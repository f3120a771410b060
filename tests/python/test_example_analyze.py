"""The main example's position summary runs against the module's current interface."""

import runpy
from pathlib import Path

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "analyze_position.py"


def test_describe_position(start, capsys):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    text = example["describe_position"](start)
    assert "class: contact" in text
    assert "game plan: anchoring (opponent: anchoring)" in text
    assert "back game: none, phase none" in text
    assert example["main"](["--dice", "6", "5"]) == 0
    assert "class: contact" in capsys.readouterr().out

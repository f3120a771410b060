"""The main example's position summary runs against the module's current interface."""

import runpy
from pathlib import Path

import pytest

import tavrin_engine as te

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "analyze_position.py"


def test_describe_position(start, capsys):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    text = example["describe_position"](start)
    assert "class: contact" in text
    assert "game plan: anchoring (opponent: anchoring)" in text
    assert "back game: none, phase none" in text
    assert example["main"](["--dice", "6", "5"]) == 0
    assert "class: contact" in capsys.readouterr().out


def board(**counts):
    """A board from keyword counts: p5=2 puts two of the player's checkers on point 5; bar is entry 25."""
    b = [0] * 26
    for key, n in counts.items():
        b[25 if key == "bar" else int(key[1:])] = n
    return b


START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


@pytest.mark.parametrize(
    "before, dice, plays",
    [
        (START, (6, 5), ["24/13", "24/18 13/8", "13/8 13/7", "24/18 8/3", "13/7 8/3", "13/8 8/2", "8/3 8/2"]),
        (START, (3, 3), None),  # every play of the roll has its own text
        (board(bar=1, p20=-1, p6=14, p19=-14), (5, 2), ["bar/18", "bar/23 6/1", "bar/20*/18", "bar/20* 6/4"]),
        (board(p6=2, p5=1, p19=-15), (6, 5), ["6/off 5/off", "6/1 6/off"]),
        (board(p1=2, p19=-15), (6, 6), ["1/off(2)"]),
        (board(p13=2, p10=-1, p24=-1, p1=-13), (4, 3), ["13/6", "13/10* 13/9", "13/10*/6"]),
        (board(bar=1, p6=14, **{f"p{p}": -2 for p in range(19, 25)}), (6, 5), ["no play"]),
    ],
    ids=["6-5 opening", "3-3 opening", "entering", "bearing off", "last two off", "hitting on the way", "dancing"],
)
def test_plays_in_players_notation(before, dice, plays):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    texts = [example["play_notation"](before, after, dice) for after in te.possible_moves(before, *dice)]
    if plays is None:
        assert len(set(texts)) == len(texts) and "8/5(2) 6/3(2)" in texts
    else:
        assert texts == plays


def test_help_says_how_the_plays_are_listed(capsys):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    with pytest.raises(SystemExit):
        example["main"](["--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert "is not ranked" in text and "public" not in text
    assert "24/21 24/23, 13/9, 6/off, bar/20*" in text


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


@pytest.mark.parametrize(
    "should_double, should_take, text",
    [(False, True, "no double"), (True, True, "double, take"), (True, False, "double, pass"),
     (False, False, "no double (too good: play on)")],
)
def test_cube_actions(should_double, should_take, text):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    assert example["cube_action"](should_double, should_take) == text


@pytest.mark.parametrize("extra", [[], ["--away", "5", "3", "--cube", "2", "--owner", "player"]], ids=["money", "match"])
def test_nply_cube_decision(capsys, network_files, extra):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    weights = ",".join(network_files.paths(5))
    hidden = ",".join(str(network_files.HIDDEN) for _ in range(5))
    args = ["--cube-weights", weights, "--cube-hidden", hidden, "--cube-plies", "3", "--cube-details"] + extra
    assert example["main"](args) == 0
    out = capsys.readouterr().out
    where = "money, cube 1 centered" if not extra else "5-away/3-away, cube 2 player"
    heading = next(line for line in out.splitlines() if line.startswith("3-ply cube decision"))
    title, action = heading.split(": ", 1)
    assert title == f"3-ply cube decision ({where})"
    assert action in ["no double", "double, take", "double, pass", "no double (too good: play on)"]
    assert "  no double " in out and " double/take " in out and " double/pass " in out
    rolls = [line for line in out.splitlines() if line[:5].strip() in {f"{a}-{b}" for a in range(1, 7) for b in range(a, 7)}]
    assert len(rolls) == 21
    assert all("worst reply" in line or "the opponent doubles, pass" in line for line in rolls)


@pytest.mark.parametrize(
    "state",
    [{}, {"cube_value": 2, "owner": te.CubeOwner.PLAYER}, {"away1": 5, "away2": 3, "cube_value": 2},
     {"away1": 3, "away2": 7, "is_crawford": False}],
    ids=["money", "money cube 2", "match cube 2", "match"],
)
def test_per_roll_equities_share_the_decisions_units(network_files, start, state):
    """Both columns are per current cube: weighted by the rolls they average to the decision's ND and DT."""
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    r = te.cube_decision_nply(start, n_plies=3, incl_2ply_details=True, **network_files.gameplan_args(), **state)
    pairs = example["roll_equities"](r["details"], state.get("cube_value", 1), state.get("away1", 0),
                                     state.get("away2", 0), state.get("is_crawford", False))
    weights = [1 if nd["die1"] == nd["die2"] else 2 for nd in r["details"]["nd"]]
    for column, key in ((0, "equity_nd"), (1, "equity_dt")):
        mean = sum(w * pair[column] for w, pair in zip(weights, pairs)) / 36
        assert mean == pytest.approx(r[key], abs=1e-4), key


def test_nply_cube_decision_arguments(capsys, network_files):
    example = runpy.run_path(str(EXAMPLE), run_name="example")
    weights = ",".join(network_files.paths(5))
    for bad in (["--cube-plies", "8"], ["--cube-plies", "1", "--cube-details"], ["--cube-weights", "a,b"]):
        with pytest.raises(SystemExit):
            example["main"](["--cube-weights", weights] + bad)
    assert example["main"](["--cube-weights", "a,b,c,d,e"]) == 1
    assert "error: Failed to load purerace weights: a" in capsys.readouterr().err

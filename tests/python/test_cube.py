"""Cube theory and match equity from Python: the functions, the cube classes and their argument checks."""

import struct

import pytest

import tavrin_engine as te

NO_GAMMONS = [0.6, 0.0, 0.0, 0.0, 0.0]
MIXED = [0.55, 0.15, 0.01, 0.12, 0.02]


def f32(x):
    """The double that holds the single-precision value nearest to x."""
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.mark.parametrize(
    "probs, expected",
    [([1, 0, 0, 0, 0], 1.0), ([0, 0, 0, 0, 0], -1.0), ([1, 1, 1, 0, 0], 3.0), ([0, 0, 0, 1, 1], -3.0)],
)
def test_cubeless_equity(probs, expected):
    assert te.cubeless_equity(probs) == expected


def test_cubeless_equity_is_single_precision():
    assert te.cubeless_equity([0.1, 0, 0, 0, 0]) == f32(f32(0.1) * 2 - 1)


@pytest.mark.parametrize(
    "args, expected",
    [
        (([], False, 100, 100), 0.6800000071525574),
        (([], True, 20, 20), 0.6000000238418579),
        (([], True, 125, 125), 0.699999988079071),
        (([0.5] * 7, False, 0, 0), 0.6800000071525574),
        (([0.5, 0.1], True, 20, 20), 0.6000000238418579),
    ],
    ids=["contact", "race clamped low", "race clamped high", "seven probs", "two probs"],
)
def test_cube_efficiency(args, expected):
    assert te.cube_efficiency(*args) == expected


@pytest.mark.parametrize("pips", [(100, 100), (50, 50)])
def test_cube_efficiency_in_a_race_grows_with_the_pips(pips):
    x = te.cube_efficiency([], True, *pips)
    assert x == pytest.approx(0.55 + 0.000625 * sum(pips), abs=1e-7)
    assert x == f32(x)


def test_get_met_reads_the_tables():
    assert te.get_met(1, 2) == f32(0.67736)
    assert te.get_met(2, 1, is_crawford=True) == f32(0.48803)
    assert te.get_met(1, 2, True) == f32(1 - f32(0.48803))
    assert te.get_met(0, 5) == 1.0 and te.get_met(3, 0) == 0.0
    assert te.get_met(30, 40) == te.get_met(25, 25) == 0.5


def test_cubeless_mwc_arguments():
    two_away = [0.5, 0.2, 0.0, 0.1, 0.0]
    assert te.cubeless_mwc(two_away, 2, 2) == te.cubeless_mwc(two_away, 2, 2, 1) == te.cubeless_mwc(two_away, 2, 2, 1, False)
    assert te.cubeless_mwc(two_away, 2, 2) == pytest.approx(0.3 * 0.67736 + 0.2 + 0.4 * 0.32264, abs=1e-6)
    with pytest.raises(TypeError):
        te.cubeless_mwc([0.5, 0.2, 0.0, 0.1], 2, 2)


@pytest.mark.parametrize("equity", [-1.0, -0.25, 0.0, 0.5, 1.0])
def test_eq2mwc_and_mwc2eq_are_inverse(equity):
    mwc = te.eq2mwc(equity, 7, 4, 2)
    assert te.mwc2eq(mwc, 7, 4, 2) == pytest.approx(equity, abs=1e-5)


def test_can_double_match():
    assert te.can_double_match(5, 5, 1, te.CubeOwner.CENTERED, False)
    assert not te.can_double_match(5, 5, 1, te.CubeOwner.OPPONENT, False)
    assert not te.can_double_match(5, 1, 1, te.CubeOwner.CENTERED, True)
    assert not te.can_double_match(2, 5, 2, te.CubeOwner.PLAYER, False)
    with pytest.raises(TypeError):
        te.can_double_match(5, 5, 1, None, False)


def test_cl2cf_money_and_its_jacoby_flag():
    gammonish = [0.9, 0.5, 0.0, 0.0, 0.0]
    assert te.cl2cf_money(gammonish, te.CubeOwner.CENTERED, 0.5, True) == pytest.approx(0.9, abs=1e-6)
    assert te.cl2cf_money(gammonish, te.CubeOwner.CENTERED, 0.5) > 1.0
    assert te.cl2cf_money(NO_GAMMONS, te.CubeOwner.PLAYER, 0.0) == f32(f32(2 * f32(0.6)) - 1)


def test_cl2cf_dispatches_money_and_match():
    # Jacoby is on by default and applies only to a centred cube.
    assert te.cl2cf(MIXED, 1, te.CubeOwner.CENTERED, 0.68) == te.cl2cf_money(MIXED, te.CubeOwner.CENTERED, 0.68, True)
    assert te.cl2cf(MIXED, 2, te.CubeOwner.PLAYER, 0.68) == te.cl2cf_money(MIXED, te.CubeOwner.PLAYER, 0.68, False)
    # 1-away/1-away: the cube is useless, the equity is 2p - 1.
    assert te.cl2cf([0.3, 0, 0, 0, 0], 1, te.CubeOwner.CENTERED, 0.68, 1, 1) == pytest.approx(-0.4, abs=1e-6)
    # Crawford game: no cube life at all.
    crawford = [te.cl2cf(MIXED, 1, te.CubeOwner.CENTERED, x, 4, 1, True) for x in (0.0, 0.5, 1.0)]
    assert crawford[0] == crawford[1] == crawford[2]


def test_match_live_cash_points():
    cps = te.match_live_cash_points(3, 5, 1)
    assert isinstance(cps, tuple) and len(cps) == 2
    assert all(0.5 < cp <= 1.0 for cp in cps)
    # 2-away/2-away: each side cashes at the MWC of 1-away/2-away.
    assert te.match_live_cash_points(2, 2, 1) == pytest.approx((0.67736, 0.67736), abs=1e-6)
    assert te.match_live_cash_points(away1=3, away2=5, cube_value=1, rG0=0.2, rBG0=0.01, rG1=0.2, rBG1=0.01) != cps


def test_cube_decision_1ply_money_verdicts():
    # Fully dead cube: take with 25%, pass with less.
    assert te.cube_decision_1ply([0.75, 0, 0, 0, 0], cube_x=0.0).should_take
    assert not te.cube_decision_1ply([0.76, 0, 0, 0, 0], cube_x=0.0).should_take
    # Fully live cube: take with 20%.
    assert te.cube_decision_1ply([0.79, 0, 0, 0, 0], cube_x=1.0).should_take
    assert not te.cube_decision_1ply([0.81, 0, 0, 0, 0], cube_x=1.0).should_take
    d = te.cube_decision_1ply([0.7, 0.1, 0, 0.05, 0])
    assert isinstance(d, te.CubeDecision)
    assert (d.should_double, d.should_take, d.equity_dp) == (True, True, 1.0)
    assert d.optimal_equity == d.equity_dt == f32(d.equity_dt)


def test_cube_decision_1ply_never_beavers():
    d = te.cube_decision_1ply([0.3, 0.05, 0.0, 0.1, 0.0], 1, te.CubeOwner.CENTERED, 0.68)
    assert d.equity_dt < 0
    assert not hasattr(d, "is_beaver")
    assert d.equity_dt == pytest.approx(2 * te.cl2cf_money([0.3, 0.05, 0.0, 0.1, 0.0], te.CubeOwner.OPPONENT, 0.68), abs=1e-6)


def test_cube_decision_1ply_match_verdicts():
    never = te.cube_decision_1ply([0.95, 0, 0, 0, 0], owner=te.CubeOwner.CENTERED, away1=3, away2=1, is_crawford=True)
    assert not never.should_double
    always = [te.cube_decision_1ply([p, 0, 0, 0, 0], away1=3, away2=1).should_double for p in (0.05, 0.5, 0.95)]
    assert always == [True, True, True]
    opponent = te.cube_decision_1ply([0.9, 0.2, 0, 0, 0], owner=te.CubeOwner.OPPONENT, away1=7, away2=5)
    assert not opponent.should_double and opponent.optimal_equity == opponent.equity_nd


@pytest.mark.parametrize(
    "call",
    [
        lambda: te.cl2cf(MIXED, 0, te.CubeOwner.CENTERED, 0.68, 5, 5),
        lambda: te.cl2cf(MIXED, -2, te.CubeOwner.CENTERED, 0.68, 5, 5),
        lambda: te.cl2cf(MIXED, 2**31 - 1, te.CubeOwner.CENTERED, 0.68, 5, 5),
        lambda: te.cl2cf(MIXED, 1, te.CubeOwner.CENTERED, 0.68, -1, 5),
        lambda: te.cube_decision_1ply(MIXED, 0, away1=3, away2=5),
        lambda: te.cube_decision_1ply(MIXED, 1, away1=3, away2=-5),
        lambda: te.match_live_cash_points(3, 5, 0),
        lambda: te.match_live_cash_points(-3, 5, 1),
        lambda: te.cubeless_mwc(MIXED, 3, 5, 0),
        lambda: te.eq2mwc(0.5, 3, 5, -1),
        lambda: te.mwc2eq(0.5, -3, 5, 1),
        lambda: te.can_double_match(3, 5, 0, te.CubeOwner.CENTERED, False),
    ],
    ids=[
        "cl2cf cube 0", "cl2cf negative cube", "cl2cf huge cube", "cl2cf negative away",
        "decision cube 0", "decision negative away", "cash points cube 0", "cash points negative away",
        "cubeless_mwc cube 0", "eq2mwc negative cube", "mwc2eq negative away", "can_double cube 0",
    ],
)
def test_invalid_match_states_are_value_errors(call):
    with pytest.raises(ValueError, match="cube_value must be|away scores must not be negative"):
        call()


def test_money_play_ignores_the_cube_value():
    assert te.cl2cf(MIXED, 0, te.CubeOwner.CENTERED, 0.68) == te.cl2cf(MIXED, 1, te.CubeOwner.CENTERED, 0.68)
    assert te.cube_decision_1ply(MIXED, 0).equity_nd == te.cube_decision_1ply(MIXED, 1).equity_nd
    assert te.cube_decision_1ply(MIXED, 2**30 - 1).equity_dt == te.cube_decision_1ply(MIXED, 1).equity_dt


# One limit for every function that takes a cube value, in money play as in a
# match: the cube's double must fit in 32 bits.
@pytest.mark.parametrize(
    "call",
    [
        lambda v: te.cl2cf(MIXED, v, te.CubeOwner.CENTERED, 0.68),
        lambda v: te.cube_decision_1ply(MIXED, v),
        lambda v: te.mwc2eq(0.5, 0, 0, v),
        lambda v: te.evaluate_cube_decision([0] * 26, cube_value=v, purerace_weights="/missing"),
    ],
    ids=["cl2cf", "cube_decision_1ply", "mwc2eq", "evaluate_cube_decision, before any file"],
)
@pytest.mark.parametrize("value", [2**30, 2**31 - 1])
def test_money_cube_values_above_the_limit_are_value_errors(call, value):
    with pytest.raises(ValueError, match=f"^cube_value must be at most 1073741823, got {value}$"):
        call(value)


def test_huge_valid_scores_and_cubes_end():
    cp = te.match_live_cash_points(2**31 - 1, 2**31 - 1, 1)
    assert all(0.0 <= v <= 1.0 for v in cp)
    assert te.cl2cf(MIXED, 2**30 - 1, te.CubeOwner.PLAYER, 0.68, 7, 5) == te.cl2cf(MIXED, 8, te.CubeOwner.PLAYER, 0.68, 7, 5)


def test_invalid_probabilities_give_nan_not_a_crash():
    nan = float("nan")
    assert te.cl2cf([nan, 0, 0, 0, 0], 1, te.CubeOwner.CENTERED, 0.68) != te.cl2cf([nan, 0, 0, 0, 0], 1, te.CubeOwner.CENTERED, 0.68)
    d = te.cube_decision_1ply([nan, 0, 0, 0, 0], away1=5, away2=5)
    assert not d.should_double
    te.cube_decision_1ply([1.5, -0.2, 2.0, 3.0, -1.0])


def test_cube_owner_enumeration():
    assert [int(o) for o in (te.CubeOwner.CENTERED, te.CubeOwner.PLAYER, te.CubeOwner.OPPONENT)] == [0, 1, 2]
    assert te.CubeOwner(2) == te.CubeOwner.OPPONENT
    assert te.CubeOwner.PLAYER.value == 1
    assert not hasattr(te, "CENTERED")


@pytest.mark.parametrize("value", [3, 9, -1, 2**31 - 1])
def test_cube_owner_refuses_values_naming_no_owner(value):
    no_owner = r"^CubeOwner must be 0 \(CENTERED\), 1 \(PLAYER\) or 2 \(OPPONENT\), got "
    with pytest.raises(ValueError, match=no_owner + f"{value}$"):
        te.CubeOwner(value)


def test_cube_info():
    assert (te.CubeInfo().cube_value, te.CubeInfo().owner) == (1, te.CubeOwner.CENTERED)
    assert (te.CubeInfo(1).cube_value, te.CubeInfo(1).owner) == (1, te.CubeOwner.CENTERED)
    assert te.CubeInfo(owner=te.CubeOwner.OPPONENT).cube_value == 1
    info = te.CubeInfo(4, te.CubeOwner.PLAYER)
    assert (info.cube_value, info.owner) == (4, te.CubeOwner.PLAYER)
    info.cube_value = 8
    info.owner = te.CubeOwner.OPPONENT
    assert (info.cube_value, info.owner) == (8, te.CubeOwner.OPPONENT)
    for hidden in ("jacoby", "max_cube_value", "away1"):
        with pytest.raises(AttributeError):
            getattr(info, hidden)


def test_cube_decision_is_read_only_and_not_constructible():
    d = te.cube_decision_1ply(MIXED)
    with pytest.raises(AttributeError):
        d.equity_nd = 0.0
    with pytest.raises(TypeError):
        te.CubeDecision()


@pytest.mark.parametrize(
    "name, doc",
    [
        ("cubeless_equity", "Compute cubeless equity from 5 probabilities"),
        ("match_live_cash_points",
         "Live-cube cash points for match play. Returns (player_cp, opp_cp) in each player's P(win) space."),
        ("cube_decision_1ply",
         "Compute 1-ply cube decision from cubeless pre-roll probs (Janowski).\n"
         "Returns CubeDecision with equity_nd, equity_dt, equity_dp, should_double, should_take, optimal_equity."),
    ],
)
def test_docstrings(name, doc):
    assert getattr(te, name).__doc__.rstrip().endswith(doc)


def test_example_prints_money_and_match_cube_verdicts(capsys, example):
    assert example.main(["--probs", "0.7,0.15,0.01,0.05,0", "--away", "5", "3"]) == 0
    out = capsys.readouterr().out
    assert "cube verdict (money, cube 1 centered): double, take" in out
    assert "cube verdict (5-away/3-away, cube 1 centered): double, take" in out
    assert "no double (too good: play on)" in example.cube_verdict([0.9, 0.4, 0.01, 0.02, 0], owner=te.CubeOwner.PLAYER)
    assert example.cube_verdict([0.9, 0, 0, 0, 0], away1=3, away2=1, is_crawford=True).startswith(
        "cube verdict (3-away/1-away Crawford, cube 1 centered): no double"
    )

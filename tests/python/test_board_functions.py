"""Board functions and move generation as Python sees them."""

import pytest

import tavrin_engine as te


def board(**points):
    """A board from keyword counts: p5=2 puts two of the player's checkers on point 5."""
    b = [0] * 26
    for key, n in points.items():
        index = {"opp_bar": 0, "bar": 25}.get(key)
        b[int(key[1:]) if index is None else index] = n
    return b


def test_starting_position(start):
    assert te.pip_counts(start) == (167, 167)
    assert te.check_game_over(start) == 0
    assert te.is_race(start) is False
    assert te.is_crashed(start) is False
    assert te.flip_board(start) == start


def test_flip_is_an_involution():
    b = [1, 2, -3, 0, 4, 0, -1, 0, 0, 5, 0, 0, -2, 0, 0, 0, 1, 0, 0, 0, -4, 0, 0, 0, 2, 3]
    assert te.flip_board(te.flip_board(b)) == b
    assert te.flip_board(b)[0] == 3 and te.flip_board(b)[25] == 1


@pytest.mark.parametrize(
    "b, expected",
    [
        (board(p3=-1, p20=-14), 3),
        (board(p7=-1, p20=-14), 2),
        (board(p20=-14), 1),
        (board(bar=1, p5=14), -3),
        (board(p18=1, p5=14), -2),
        (board(p5=10), -1),
        ([0] * 26, 0),
    ],
    ids=["backgammon", "gammon", "single", "backgammoned", "gammoned", "lost-single", "empty"],
)
def test_check_game_over(b, expected):
    assert te.check_game_over(b) == expected


def test_a_board_with_sixteen_checkers_is_accepted():
    b = board(p6=16, p19=-15)
    assert te.pip_counts(b) == (96, 90)


def test_possible_moves_sorted_and_distinct(start):
    plays = te.possible_moves(start, 3, 1)
    assert plays == sorted(plays)
    assert len(plays) == len({tuple(p) for p in plays})
    assert board(p24=2, p13=5, p8=2, p6=4, p5=2, p1=-2, p12=-5, p17=-3, p19=-5) in plays


def test_possible_moves_with_no_legal_play_returns_the_board_once():
    b = board(bar=1, p6=14, p19=-2, p20=-2, p21=-2, p22=-2, p23=-2, p24=-2)
    assert te.possible_moves(b, 6, 5) == [b]


def test_single_die_moves_from_the_bar():
    b = board(bar=1, p6=14, p19=-2, p20=-1)
    moves = te.possible_single_die_moves(b, 5)
    assert moves == [{"from": 25, "to": 20, "board": board(opp_bar=1, p20=1, p6=14, p19=-2)}]
    assert list(moves[0]) == ["from", "to", "board"]
    assert te.possible_single_die_moves(b, 6) == []


def test_single_die_moves_bear_off_and_hit():
    b = board(p8=1, p5=-1, p6=0, p20=-2)
    assert [(m["from"], m["to"]) for m in te.possible_single_die_moves(b, 3)] == [(8, 5)]
    home = board(p2=1, p4=2, p20=-2)
    assert [(m["from"], m["to"]) for m in te.possible_single_die_moves(home, 4)] == [(4, 0)]


LIMIT = 2**20  # checkers a side may have on its points and bar


@pytest.mark.parametrize(
    "b",
    [
        board(p5=2**31 - 1, p6=1, p20=-2),  # 6/5 would turn the player's checkers into the opponent's
        board(bar=1, p24=2**31 - 1, p1=-2),  # entering on 24
        board(opp_bar=2**31 - 1, p8=1, p5=-1, p20=-2),  # hitting onto a full bar
        board(p5=2**31 - 4, p8=1, p20=-2),
        board(p5=LIMIT, p8=1, p20=-2),
    ],
    ids=["landing", "entering", "hitting", "four below the 32-bit range", "one over the checker limit"],
)
def test_counts_a_play_could_overflow_are_a_value_error(b):
    with pytest.raises(ValueError, match="checkers on the points and bar, more than the 1048576 a side may have$"):
        te.possible_moves(b, 1, 2)
    with pytest.raises(ValueError, match="checkers on the points and bar, more than the 1048576 a side may have$"):
        te.possible_single_die_moves(b, 3)


def test_a_side_at_the_checker_limit_takes_four_more_checkers_on_a_point():
    b = board(p11=4, p5=LIMIT - 4, p20=-2)
    assert te.possible_moves(b, 6, 6) == [board(p5=LIMIT, p20=-2)]


@pytest.mark.parametrize("die", [0, 7, -1, 26, 1 << 20])
def test_dice_outside_one_to_six_are_refused(start, die):
    with pytest.raises(ValueError, match="between 1 and 6"):
        te.possible_moves(start, die, 1)
    with pytest.raises(ValueError, match="between 1 and 6"):
        te.possible_moves(start, 1, die)
    with pytest.raises(ValueError, match="between 1 and 6"):
        te.possible_single_die_moves(start, die)


def test_invert_probs():
    assert te.invert_probs_py([1, 1, 1, 0, 0]) == [0, 0, 0, 1, 1]
    inv = te.invert_probs_py([0.9, 0.1, 0.0, 0.2, 0.05])
    assert inv[0] == pytest.approx(0.1, abs=1e-7)
    # 32-bit values come back as their exact doubles.
    assert inv[1] == 0.20000000298023224
    with pytest.raises(TypeError):
        te.invert_probs_py([0.5] * 4)

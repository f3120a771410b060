"""Array encoders and batch classifiers."""

import numpy as np
import pytest

import tavrin_engine as te

BOARDS = np.array(
    [
        [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0],
        [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0],
        [1, 0, 0, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, -3, -3, -2, -2, 0, 2, 1],
        [0, 3, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, -3, -3, -2, -2, -2, 0, 0],
        [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, -5, -5, -3, -2, 0, 0, 0, 2, 0, 2, 0, 0, 0],
    ],
    dtype=np.int32,
)
BOARDS[4, 12] = 11  # the player's 11 checkers on 12: a double back game


def test_single_board_encoders(start):
    t = te.compute_tesauro_inputs(start)
    e = te.compute_extended_contact_inputs(start)
    assert t.shape == (196,) and t.dtype == np.float32
    assert e.shape == (244,) and e.dtype == np.float32
    assert list(t[92:96]) == [1, 1, 0, 0]  # two checkers on 24
    assert np.array_equal(e[:96], t[:96])
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        te.compute_tesauro_inputs(start[:25])


@pytest.mark.parametrize("width", [196, 244, 200, 122, 1])
def test_batch_rows_equal_single_encodings(width):
    out = te.encode_boards_batch(BOARDS, width)
    assert out.shape == (len(BOARDS), width) and out.dtype == np.float32
    assert out.flags.c_contiguous and out.flags.writeable
    for i, b in enumerate(BOARDS.tolist()):
        single = te.compute_tesauro_inputs(b) if width == 196 else te.compute_extended_contact_inputs(b)[:width]
        assert np.array_equal(out[i], single)


def test_batch_default_and_keyword_width():
    assert te.encode_boards_batch(BOARDS).shape == (len(BOARDS), 244)
    assert np.array_equal(te.encode_boards_batch(BOARDS, n_inputs=196), te.encode_boards_batch(BOARDS, 196))
    assert np.array_equal(te.encode_boards_batch(boards=BOARDS), te.encode_boards_batch(BOARDS))


@pytest.mark.parametrize(
    "view",
    [
        BOARDS.astype(np.float64) + 0.25 * np.sign(BOARDS),  # cut towards zero
        BOARDS.astype(np.int64),
        BOARDS.tolist(),
        np.repeat(BOARDS, 2, axis=0)[::2],  # every other row
        np.ascontiguousarray(BOARDS.T).T,  # a transposed [26, N] seen as [N, 26]
    ],
    ids=["float64", "int64", "nested-list", "strided-rows", "transposed"],
)
def test_any_castable_array_is_accepted(view):
    assert np.array_equal(te.encode_boards_batch(view), te.encode_boards_batch(BOARDS))
    assert np.array_equal(te.classify_game_plans_batch(view), te.classify_game_plans_batch(BOARDS))


BAD_SHAPES = [np.zeros((3, 25), np.int32), np.zeros(26, np.int32), np.zeros((2, 26, 1), np.int32)]


@pytest.mark.parametrize("func", ["encode_boards_batch", "classify_game_plans_batch", "classify_game_plan_pairs_batch"])
@pytest.mark.parametrize("bad", BAD_SHAPES, ids=["N-25", "flat-26", "N-26-1"])
def test_wrong_shape_is_a_runtime_error(func, bad):
    with pytest.raises(RuntimeError, match=r"^boards must be shape \[N, 26\]$"):
        getattr(te, func)(bad)


@pytest.mark.parametrize("width", [0, -1, 245, 10_000])
def test_width_out_of_range_is_a_value_error(width):
    with pytest.raises(ValueError, match="n_inputs"):
        te.encode_boards_batch(BOARDS, width)


def test_wrong_shape_is_reported_before_the_width():
    with pytest.raises(RuntimeError, match="boards must be shape"):
        te.encode_boards_batch(np.zeros((2, 25), np.int32), 10_000)


def with_value(dtype, value):
    boards = (np.abs(BOARDS) if np.dtype(dtype).kind == "u" else BOARDS).astype(dtype)
    boards[2, 7] = value
    return boards


@pytest.mark.parametrize("func", ["encode_boards_batch", "classify_game_plans_batch", "classify_game_plan_pairs_batch"])
@pytest.mark.parametrize(
    "bad",
    [
        with_value(np.int64, 2**32 + 5),  # the cast would keep the low bits: 5
        with_value(np.int64, -(2**31) - 1),
        with_value(np.uint32, 2**31),
        with_value(np.uint64, 2**64 - 1),
        with_value(np.float64, 1e10),
        with_value(np.float64, np.nan),
        with_value(np.float64, -np.inf),
        [[2**40] * 26],
        [[-(2**80)] * 26],
    ],
    ids=["int64 2^32+5", "int64 below", "uint32 2^31", "uint64 max", "float 1e10", "NaN", "-inf", "list", "huge list"],
)
def test_values_beyond_32_bits_are_a_value_error(func, bad):
    with pytest.raises(ValueError, match="^board values must fit in 32 bits$"):
        getattr(te, func)(bad)


@pytest.mark.parametrize("value", [2**31 - 1, -(2**31)])
def test_the_32_bit_extremes_pass_the_cast_and_meet_the_checker_limit(value):
    extremes = with_value(np.int64, value)
    for boards in (extremes, extremes.astype(np.int32)):
        with pytest.raises(ValueError, match=r"^boards\[2\]: the (player on move|opponent) has \d+ checkers"):
            te.encode_boards_batch(boards)


@pytest.mark.parametrize("bad", [[[1, 2], [3]], [["a"] * 26]], ids=["ragged", "strings"])
def test_uncastable_input_is_a_type_error(bad):
    with pytest.raises(TypeError):
        te.encode_boards_batch(bad)


def test_empty_batches():
    empty = np.zeros((0, 26), np.int32)
    assert te.encode_boards_batch(empty).shape == (0, 244)
    assert te.classify_game_plans_batch(empty).shape == (0,)
    mine, theirs = te.classify_game_plan_pairs_batch(empty)
    assert mine.shape == theirs.shape == (0,)


def test_classifiers():
    plans = te.classify_game_plans_batch(BOARDS)
    assert plans.dtype == np.int32
    names = ["purerace", "racing", "attacking", "priming", "anchoring"]
    assert [names[p] for p in plans] == [te.classify_game_plan(b) for b in BOARDS.tolist()]
    mine, theirs = te.classify_game_plan_pairs_batch(BOARDS)
    assert np.array_equal(mine, plans)
    assert [names[p] for p in theirs] == [te.classify_game_plan(te.flip_board(b)) for b in BOARDS.tolist()]
    assert mine[0] == theirs[0] == 4  # the symmetric starting position
    assert mine[4] == 4 and theirs[4] == 1  # anchoring against racing


def test_results_do_not_share_memory_with_the_input():
    boards = BOARDS.copy()
    out = te.encode_boards_batch(boards, 196)
    boards[:] = 0
    assert np.array_equal(out, te.encode_boards_batch(BOARDS, 196))

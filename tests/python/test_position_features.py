"""One-board position functions: classification texts, features, keywords and docstrings."""

import pytest

import tavrin_engine as te


def board(**counts):
    """A board from point=count keywords (p1..p24, bar0 for the opponent's bar, bar25 for the player's)."""
    b = [0] * 26
    for name, n in counts.items():
        b[0 if name == "bar0" else 25 if name == "bar25" else int(name[1:])] = n
    return b


# The player holds 22 and 20 and trails; the opponent races on 13..16.
DOUBLE_BACKGAME = board(p22=2, p20=2, p12=11, p13=-5, p14=-5, p15=-3, p16=-2)


@pytest.mark.parametrize(
    "b, expected",
    [
        (board(p20=2, p1=3, p2=3, p3=3, p4=2, p21=-3), "race"),  # a race even though crashed
        (board(p20=2, p1=3, p2=3, p3=3, p4=2, p19=-3), "crashed"),
        (None, "contact"),
    ],
    ids=["race-before-crashed", "crashed", "start"],
)
def test_classify_position(start, b, expected):
    assert te.classify_position(b or start) == expected


@pytest.mark.parametrize(
    "func, expected",
    [
        ("classify_game_plan", "anchoring"),
        ("backgame_category", "none"),
        ("backgame_phase", "none"),
        ("hitting_shots", 0),
        ("double_hitting_shots", 0),
        ("back_escapes", 9),
        ("max_point", 24),
        ("max_anchor_point", 24),
        ("forward_anchor_points", (12, 12)),
        ("break_contact", 10),
        ("free_pip", 119),
        ("compute_piploss", 0),
        ("timing_feature", 76),
        ("backg_feature", 0.0),
        ("backg1_feature", 0.25),
        ("enter_loss", 0),
        ("acontainment_feature", 0.0),
        ("mobility_feature", 2234),
        ("moment2_feature", 42),
        ("back_rescue_escapes", 25),
        ("containment_category", False),
        ("snake_category", False),
        ("massive_category", False),
    ],
)
def test_starting_position_values(start, func, expected):
    result = getattr(te, func)(start)
    assert result == expected
    assert type(result) is type(expected)


def test_float_results_are_exact_single_precision(start):
    # 1/36 as a 32-bit float, handed over exactly.
    assert te.prob_no_enter_from_bar(start) == (0.02777777798473835, 0.02777777798473835)
    assert isinstance(te.backbone_feature(start), float)
    assert isinstance(te.containment_feature(start), float)


@pytest.mark.parametrize(
    "b, category",
    [
        (DOUBLE_BACKGAME, "double"),
        (board(p24=2, p23=2, p12=11, p13=-5, p14=-5, p15=-3, p16=-2), "deep"),
        (board(p24=2, p20=2, p12=11, p13=-5, p14=-5, p15=-3, p16=-2), "middle"),
        (board(p22=2, p20=2, p5=11, p13=-5, p14=-5, p15=-3, p16=-2), "none"),  # leading
    ],
    ids=["double", "deep", "middle", "leading"],
)
def test_backgame_category_texts(b, category):
    assert te.backgame_category(board=b) == category


@pytest.mark.parametrize(
    "defender, phase",
    [
        (dict(p13=-5, p14=-5, p15=-3, p16=-2), "waiting"),
        (dict(p18=-14), "bear_in"),
        (dict(bar0=1, p18=-12), "early_containment"),
        (dict(bar0=1, p18=-11), "late_containment"),
    ],
)
def test_backgame_phase_texts(defender, phase):
    assert te.backgame_phase(board=board(p22=2, p20=2, p12=11, **defender)) == phase


def test_game_plan_pair_names():
    names = te.game_plan_pair_names()
    assert len(names) == 17
    assert names[0] == "purerace" and names[1] == "race_race" and names[-1] == "anch_anch"
    assert all(isinstance(n, str) for n in names)


def test_init_escape_tables_can_be_called_again():
    assert te.init_escape_tables() is None
    assert te.init_escape_tables() is None


POSITIONAL = [
    "is_race", "is_crashed", "classify_position", "classify_game_plan", "compute_extended_contact_inputs",
    "compute_tesauro_inputs", "hitting_shots", "double_hitting_shots", "back_escapes", "max_point",
    "max_anchor_point", "prob_no_enter_from_bar", "forward_anchor_points", "break_contact", "free_pip",
    "compute_piploss", "timing_feature", "backbone_feature", "backg_feature", "backg1_feature", "enter_loss",
    "containment_feature", "acontainment_feature", "mobility_feature", "moment2_feature", "back_rescue_escapes",
]
KEYWORD = ["backgame_category", "containment_category", "snake_category", "massive_category", "backgame_phase"]


@pytest.mark.parametrize("func", POSITIONAL)
def test_positional_only_board(start, func):
    getattr(te, func)(start)
    with pytest.raises(TypeError):
        getattr(te, func)(board=start)
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        getattr(te, func)(start[:25])


@pytest.mark.parametrize("func", KEYWORD)
def test_keyword_board(start, func):
    getattr(te, func)(board=start)
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        getattr(te, func)(board=start + [0])


@pytest.mark.parametrize(
    "func, first_words",
    [
        ("backgame_category", "Stage 11 backgame category of the position (either side)"),
        ("containment_category", "True when the position is a containment game"),
        ("snake_category", "True when the position is a snake"),
        ("massive_category", "True when the position is a massive back game"),
        ("backgame_phase", "Stage 11 back-game phase of the position"),
        ("classify_game_plans_batch", "Classify game plan for a batch of boards."),
        ("encode_boards_batch", "Batch-encode boards [N,26] int32 -> [N,n_inputs] float32"),
        ("init_escape_tables", "Initialize the escape lookup tables (called automatically on first use)"),
        ("classify_game_plan_pairs_batch", "Classify (player, opponent) game plans for a batch of boards."),
        ("game_plan_pair_names", "Return list of 17 pair names (purerace, race_race, race_att, ...)"),
    ],
)
def test_docstrings(func, first_words):
    assert first_words in getattr(te, func).__doc__


@pytest.mark.parametrize("func", ["hitting_shots", "timing_feature", "classify_game_plan", "mobility_feature"])
def test_no_docstring_beyond_signature(func):
    doc = getattr(te, func).__doc__
    assert doc.strip().startswith(func + "(")
    assert doc.strip().count("\n") == 0


# The most checkers on every entry: one side then has 25 entries' worth, at
# the limit of 2**20 a side may have on its points and bar.
SPREAD = 2**20 // 25


@pytest.mark.parametrize("value", [-SPREAD, -40, 16, SPREAD])
def test_absurd_counts_are_taken_as_they_come(value):
    b = [value] * 26
    for func in POSITIONAL + KEYWORD:
        getattr(te, func)(b)
    assert te.timing_feature(b) >= 0

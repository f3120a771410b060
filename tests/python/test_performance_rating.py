"""Performance rating of the five-network strategy, at one ply or searched at N ply, on recorded decisions."""

import pytest

import tavrin_engine as te

PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]
KEYS = ["overall_pr", "total_decisions", "total_error", "n_outside", "n_skipped", "per_plan_pr", "per_plan_n",
        "per_plan_n_with_error"]
START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
SHORT_RACE = [0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0]
# Boards no play of the start's 3-1 reaches.
FAKE1 = [0] * 25 + [15]
FAKE2 = [0] * 24 + [15, 0]
RATERS = {"1ply": te.score_benchmark_pr_1ply, "nply": te.score_benchmark_pr_nply}


@pytest.fixture(params=["1ply", "nply"])
def rate(request, network_files):
    def run(decisions, **kw):
        return RATERS[request.param](decisions, *network_files.paths(5), *network_files.sizes(5), **kw)

    return run


def decision(board, dice, candidates, equities):
    return {"board": board, "dice": dice, "candidates": candidates, "rollout_equities": equities}


def test_empty_list(rate):
    r = rate([])
    assert list(r) == KEYS
    assert [r[k] for k in KEYS[:5]] == [0.0, 0, 0.0, 0, 0]
    for key, zero in [("per_plan_pr", 0.0), ("per_plan_n", 0), ("per_plan_n_with_error", 0)]:
        assert r[key] == dict.fromkeys(PLANS, zero)


def test_errors_per_plan(rate, start):
    plays = te.possible_moves(start, 3, 1)
    decisions = [
        # Every play of the roll plus a better board no play reaches: 0.02 whatever is chosen.
        decision(start, [3, 1], plays + [FAKE1], [0.0] * len(plays) + [0.02]),
        # Every play, all equal: nothing lost. The third die is ignored.
        decision(start, [3, 1, 6], plays, [0.0] * len(plays)),
        # One candidate: skipped.
        decision(start, [3, 1], [plays[0]], [0.5]),
    ]
    r = rate(decisions, n_threads=1)
    assert r["total_decisions"] == 2
    assert r["total_error"] == pytest.approx(0.02)
    assert r["overall_pr"] == pytest.approx(5.0)
    assert (r["n_outside"], r["n_skipped"]) == (0, 1)
    plan = max(r["per_plan_n"], key=r["per_plan_n"].get)
    assert r["per_plan_n"][plan] == 2
    assert r["per_plan_pr"][plan] == pytest.approx(5.0)
    assert r["per_plan_n_with_error"] == {p: int(p == plan) for p in PLANS}


def test_a_choice_outside_the_candidates_costs_best_minus_worst(rate, start):
    r = rate([decision(start, [3, 1], [FAKE1, FAKE2], [0.3, -0.1])])
    assert r["n_outside"] == 1
    assert r["total_error"] == pytest.approx(0.4)


def test_decisions_may_be_key_value_pairs(rate, start):
    plays = te.possible_moves(start, 6, 5)
    pairs = list(decision(start, [6, 5], plays, [0.1] * len(plays)).items())
    r = rate([pairs])
    assert (r["total_decisions"], r["total_error"]) == (1, 0.0)


@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"board": [0] * 25}, RuntimeError, "^Board must have exactly 26 elements$"),
        ({"candidates": [[0] * 26, [0] * 27]}, RuntimeError, "^Board must have exactly 26 elements$"),
        ({"board": "x" * 26}, RuntimeError, "str"),
        ({"dice": [3]}, ValueError, '^decision 1: "dice" needs two values, got 1$'),
        ({"dice": [0, 3]}, ValueError, "^decision 1: die values must be between 1 and 6, got 0$"),
        ({"rollout_equities": [0.1]}, ValueError, "^decision 1: rollout_equities holds 1 entries for 2 candidates$"),
        ({"rollout_equities": None}, KeyError, "rollout_equities"),
    ],
    ids=["short board", "long candidate", "string board", "one die", "die 0", "short equities", "no equities"],
)
def test_bad_decisions_fail_before_any_weight_file_is_read(tmp_path, start, change, error, match):
    d = decision(start, [3, 1], [FAKE1, FAKE2], [0.0, 0.1])
    d.update(change)
    if d["rollout_equities"] is None:
        del d["rollout_equities"]
    good = decision(start, [3, 1], [FAKE1, FAKE2], [0.0, 0.1])
    missing = [str(tmp_path / f"missing{i}.bin") for i in range(5)]
    with pytest.raises(error, match=match):
        te.score_benchmark_pr_1ply([good, d], *missing)


def test_input_types_and_weight_files(tmp_path, network_files, start):
    with pytest.raises(TypeError):
        te.score_benchmark_pr_1ply((), *network_files.paths(5))
    with pytest.raises(TypeError):
        te.score_benchmark_pr_1ply([1], *network_files.paths(5), *network_files.sizes(5))
    paths = network_files.paths(5)
    paths[0] = str(tmp_path / "missing.bin")
    with pytest.raises(RuntimeError, match="^Failed to load purerace weights: " + paths[0]):
        te.score_benchmark_pr_1ply([], *paths, *network_files.sizes(5))


def nply_equity(probs):
    p0, p1, p2, p3, p4 = probs
    return 2.0 * p0 - 1.0 + p1 + p2 - (p3 + p4)


def test_nply_rating_picks_the_best_searched_move_among_those_kept(network_files):
    # Every play is kept; replies in this short race are few, so the factory's
    # reply pre-filter changes nothing and its search values the plays as the
    # rating's search does.
    search = te.create_multipy_5nn(*network_files.paths(5), *network_files.sizes(5), n_plies=2)
    plays = te.possible_moves(SHORT_RACE, 2, 1)
    equities = [nply_equity(search.evaluate_board(p, SHORT_RACE)["probs"]) for p in plays]
    best = equities.index(max(equities))
    assert len(plays) > 2 and equities.count(equities[best]) == 1
    other = (best + 1) % len(plays)
    decisions = [decision(SHORT_RACE, [2, 1], plays, [float(i == best) for i in range(len(plays))]),
                 decision(SHORT_RACE, [2, 1], plays, [float(i == other) for i in range(len(plays))])]
    r = te.score_benchmark_pr_nply(decisions, *network_files.paths(5), *network_files.sizes(5), filter_max_moves=20,
                                   filter_threshold=10.0)
    assert (r["total_decisions"], r["total_error"]) == (2, 1.0)


@pytest.mark.parametrize(
    "change, match",
    [
        (dict(n_plies=0), "^n_plies must be between 1 and 7, got 0$"),
        (dict(n_plies=8), "^n_plies must be between 1 and 7, got 8$"),
        (dict(filter_max_moves=0), "^the move filter must keep at least one move"),
        (dict(filter_threshold=-0.5), "^the move filter must keep at least one move"),
    ],
)
def test_nply_search_settings_that_are_refused(network_files, start, change, match):
    good = decision(start, [3, 1], [FAKE1, FAKE2], [0.0, 0.1])
    with pytest.raises(ValueError, match=match):
        te.score_benchmark_pr_nply([good], *network_files.paths(5), *network_files.sizes(5), **change)


@pytest.mark.parametrize("rater", ["1ply", "nply"])
def test_a_path_holding_a_nul_character(network_files, rater):
    paths = network_files.paths(5)
    paths[3] += "\0.bin"
    with pytest.raises(ValueError, match="^embedded null character in path$"):
        RATERS[rater]([], *paths, *network_files.sizes(5))


def test_a_decision_that_empties_the_list_while_it_is_read(rate, start):
    # dict() of a mapping calls its keys(); this one empties the list being read.
    d = decision(start, [3, 1], [FAKE1, FAKE2], [0.0, 0.1])

    class Emptying:
        def keys(self):
            decisions.clear()
            return d.keys()

        def __getitem__(self, key):
            return d[key]

    decisions = [Emptying(), dict(d), dict(d)]
    with pytest.raises(IndexError):
        rate(decisions)


def test_same_rating_for_any_thread_count(rate):
    # Positions of a game of arbitrary plays, each with up to four recorded candidates.
    decisions, b = [], list(START)
    for i in range(400):
        d1, d2 = i % 6 + 1, (i * 7) % 6 + 1
        plays = te.possible_moves(b, d1, d2)
        decisions.append(decision(b, [d1, d2], plays[:4], [0.01 * ((i + j) % 5) for j in range(len(plays[:4]))]))
        play = plays[(i * 13) % len(plays)]
        b = list(START) if te.check_game_over(play) != 0 else te.flip_board(play)
    one = rate(decisions, n_threads=1)
    assert one["total_decisions"] + one["n_skipped"] == 400
    assert rate(decisions, n_threads=4) == one
    assert rate(decisions) == one

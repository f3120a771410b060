"""The one checker limit on every board that enters from Python: each side may have at most 2**20 checkers on its
points and bar (a bar entry counts by its size). A side exactly at the limit is taken by every function and every
argument that holds a board; one checker more is a ValueError before any work. The sanitizer stage runs these rows,
so the sums the engine forms over boards at the limit are shown free of overflow."""

import numpy as np
import pytest

import tavrin_engine as te

LIMIT = 2**20
START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
C = te.CubeOwner
OVER = r"has \d+ checkers on the points and bar, more than the 1048576 a side may have$"


def start_with(**entries):
    """The starting position with entries replaced: e25=3 puts three on the player's bar."""
    b = list(START)
    for name, n in entries.items():
        b[int(name[1:])] = n
    return b


# Both sides exactly at the limit: the weightiest place for a checker is the bar (every weighted sum of the engine
# counts a bar checker the most), and the home boards stay small enough for the bearoff look-ups.
AT_LIMIT = start_with(e25=LIMIT - 15, e0=LIMIT - 15)
# The opponent at the limit against a player about to bear off his last checker: games from it end at once.
SHORT_GAME = [LIMIT - 5, 1] + [0] * 17 + [-5] + [0] * 6

OVER_LIMIT = {
    "player one over": start_with(e25=LIMIT - 14, e0=LIMIT - 15),
    "opponent one over": start_with(e25=LIMIT - 15, e0=LIMIT - 14),
    "player's negative bar one over": start_with(e25=-(LIMIT - 14)),
    "opponent's negative bar one over": start_with(e0=-(LIMIT - 14)),
    "a point of 2**31 - 1": start_with(e13=2**31 - 1),  # the cubeful cache key
    "stacks of 2**30 on 19 and 20": [0] * 6 + [-15] + [0] * 12 + [2**30, 2**30] + [0] * 5,  # impossible outcomes
    "the smallest int on the opponent's bar": start_with(e0=-(2**31)),
    "every entry the largest int": [2**31 - 1] * 26,
}

FORMS = {"list": list, "int64 array": lambda b: np.array(b, dtype=np.int64)}


@pytest.fixture(scope="module")
def kit(network_files, db):
    """Everything the calls need, made once: small networks, searches, rollouts and a bearoff database."""
    paths, sizes, hidden = network_files.paths, network_files.sizes, network_files.HIDDEN
    plans = ["purerace", "racing", "attacking", "priming", "anchoring"]
    five = dict(zip([f"{p}_weights" for p in plans], paths(5))) | {f"n_hidden_{p}": hidden for p in plans}
    gameplan = te.GamePlanStrategy(*paths(5), *sizes(5))
    return {
        "paths": paths,
        "sizes": sizes,
        "five": five,
        "db": db,
        "nn": te.NNStrategy(network_files.network(1)),
        "multi": te.MultiNNStrategy(paths(2)[1], paths(1)[0], hidden),
        "gameplan": gameplan,
        "pair": te.GamePlanPairStrategy(paths(17), sizes(17)),
        "backgame": te.BackgameAwarePairStrategy(paths(22), sizes(22), True),
        "bearoff": te.BearoffStrategy(gameplan, db),
        "search": te.create_multipy_5nn(*paths(5), *sizes(5), n_plies=2),
        "rollout": te.create_rollout_5nn(**five, n_trials=2, truncation_depth=1, n_threads=1),
    }


# Ranked boards and candidates are taken as given (no play need reach them).
def scenario(b, ranked=(START, te.flip_board(START))):
    return b, 3, 1, list(ranked), [0.01 * j for j in range(len(ranked))]


def decision(b, candidates=(START, te.flip_board(START))):
    return {"board": b, "dice": [3, 1], "candidates": list(candidates), "rollout_equities": [0.0] * len(candidates)}


def cubeful(name, k, b, **kw):
    return getattr(te, name)(b, C.CENTERED, k["gameplan"], n_plies=2, **kw)


def td(name, k, tmp, **kw):
    args = dict(n_games=1, alpha=0.1, eps=0.1, seed=3, n_hidden=4, benchmark_interval=1, models_dir=str(tmp),
                model_name="m")
    if name == "td_train_backgame_truncated":
        args.update(start_boards=[START], max_half_moves=2, ref_weight_paths=k["paths"](19),
                    ref_hidden_sizes=k["sizes"](19), ref_plies=1)
    else:
        args.update(start_board=START)
    args.update(kw)
    return getattr(te, name)(**args)


# One call per board argument of every function that takes boards: call(kit, board, tmp_path).
BOARD_ARGUMENTS = {
    # Moves and position analysis.
    **{name: (lambda n: lambda k, b, t: getattr(te, n)(b))(name) for name in [
        "flip_board", "check_game_over", "pip_counts", "is_race", "is_crashed", "classify_position",
        "classify_game_plan", "backgame_category", "backgame_phase", "containment_category", "snake_category",
        "massive_category", "compute_tesauro_inputs", "compute_extended_contact_inputs", "hitting_shots",
        "double_hitting_shots", "back_escapes", "max_point", "max_anchor_point", "prob_no_enter_from_bar",
        "forward_anchor_points", "break_contact", "free_pip", "compute_piploss", "timing_feature", "backbone_feature",
        "backg_feature", "backg1_feature", "enter_loss", "containment_feature", "acontainment_feature",
        "mobility_feature", "moment2_feature", "back_rescue_escapes"]},
    "possible_moves": lambda k, b, t: te.possible_moves(b, 6, 6),
    "possible_single_die_moves": lambda k, b, t: te.possible_single_die_moves(b, 1),
    # Evaluators: the board, then the board before the move.
    **{f"{s}.evaluate_board {slot}": (lambda s, slot: lambda k, b, t: k[s].evaluate_board(
        *((b, START) if slot == "board" else (START, b))))(s, slot)
       for s in ["nn", "multi", "gameplan", "pair", "backgame", "bearoff", "search"] for slot in ["board", "pre"]},
    "BackgameAwarePairStrategy.select_nn_idx": lambda k, b, t: k["backgame"].select_nn_idx(b),
    "BackgameAwarePairStrategy.root_pin_for": lambda k, b, t: k["backgame"].root_pin_for(b),
    "BearoffStrategy.root_pin_for": lambda k, b, t: k["bearoff"].root_pin_for(b),
    "MultiPlyStrategy.best_move_index candidates": lambda k, b, t: k["search"].best_move_index([START, b], START),
    "MultiPlyStrategy.best_move_index pre": lambda k, b, t: k["search"].best_move_index([START], b),
    # Bearoff database look-ups.
    "BearoffDB.is_bearoff": lambda k, b, t: k["db"].is_bearoff(b),
    "BearoffDB.lookup_probs": lambda k, b, t: k["db"].lookup_probs(b, True),
    "BearoffDB.lookup_epc": lambda k, b, t: k["db"].lookup_epc(b, 1),
    "BearoffDB.get_mean_rolls": lambda k, b, t: k["db"].get_mean_rolls(b, 0),
    # Cube decisions at one ply and N ply, cubeful N-ply equities.
    "evaluate_cube_decision": lambda k, b, t: te.evaluate_cube_decision(b, **k["five"], bearoff_db=k["db"]),
    "evaluate_cube_decision_pair": lambda k, b, t: te.evaluate_cube_decision_pair(
        b, weight_paths=k["paths"](17), hidden_sizes=k["sizes"](17)),
    "evaluate_cube_decision_unified": lambda k, b, t: te.evaluate_cube_decision_unified(
        b, strategy_type="5nn", weight_paths=k["paths"](5), hidden_sizes=k["sizes"](5)),
    "cube_decision_nply": lambda k, b, t: te.cube_decision_nply(b, n_plies=2, incl_2ply_details=True, **k["five"]),
    "cube_decision_nply_pair": lambda k, b, t: te.cube_decision_nply_pair(
        b, n_plies=1, weight_paths=k["paths"](17), hidden_sizes=k["sizes"](17)),
    "cube_decision_nply_unified": lambda k, b, t: te.cube_decision_nply_unified(
        b, n_plies=1, strategy_type="5nn", weight_paths=k["paths"](5), hidden_sizes=k["sizes"](5)),
    "cubeful_equity_nply": lambda k, b, t: cubeful("cubeful_equity_nply", k, b, bearoff_db=k["db"]),
    "cubeful_equity_nply match": lambda k, b, t: cubeful("cubeful_equity_nply", k, b, away1=3, away2=5),
    "cubeful_probs_nply": lambda k, b, t: cubeful("cubeful_probs_nply", k, b),
    "cubeful_probs_and_equity_nply board": lambda k, b, t: cubeful("cubeful_probs_and_equity_nply", k, b),
    "cubeful_probs_and_equity_nply root_board": lambda k, b, t: cubeful(
        "cubeful_probs_and_equity_nply", k, START, root_board=b),
    # Rollouts.
    "RolloutStrategy.rollout_position": lambda k, b, t: k["rollout"].rollout_position(b),
    "RolloutStrategy.evaluate_board": lambda k, b, t: k["rollout"].evaluate_board(b, START),
    "RolloutStrategy.cubeful_evaluate_board": lambda k, b, t: k["rollout"].cubeful_evaluate_board(
        b, START, owner=C.CENTERED),
    "RolloutStrategy.cube_decision": lambda k, b, t: k["rollout"].cube_decision(b, owner=C.CENTERED),
    "cube_decision_rollout": lambda k, b, t: te.cube_decision_rollout(
        b, **k["five"], n_trials=2, truncation_depth=1, n_threads=1),
    # Batches: the board inside each item.
    "batch_checker_play": lambda k, b, t: te.batch_checker_play(
        [{"board": b, "die1": 3, "die2": 1, "cube_value": 1, "cube_owner": C.CENTERED}], k["gameplan"], k["search"]),
    "batch_evaluate_positions": lambda k, b, t: te.batch_evaluate_positions([(b, 1, C.CENTERED)], k["search"]),
    "batch_evaluate_post_move": lambda k, b, t: te.batch_evaluate_post_move([(b, C.CENTERED)], k["search"]),
    # Scenario sets, benchmark scoring and performance rating.
    "ScenarioSet.add start_board": lambda k, b, t: te.ScenarioSet().add(*scenario(b)),
    "ScenarioSet.add ranked_boards": lambda k, b, t: te.ScenarioSet().add(*scenario(START, [b])),
    "make_scenario start_board": lambda k, b, t: te.score_benchmarks_pubeval([te.make_scenario(*scenario(b))]),
    "make_scenario ranked_boards": lambda k, b, t: te.make_scenario(*scenario(START, [b])),
    "score_benchmark_pr_1ply board": lambda k, b, t: te.score_benchmark_pr_1ply(
        [decision(b)], *k["paths"](5), *k["sizes"](5)),
    "score_benchmark_pr_nply candidates": lambda k, b, t: te.score_benchmark_pr_nply(
        [decision(START, [START, b])], *k["paths"](5), *k["sizes"](5)),
    # Trainers: start boards and benchmark boards.
    "td_train_ardel start_board": lambda k, b, t: td("td_train_ardel", k, t, start_board=b),
    "td_train_ardel bench_boards": lambda k, b, t: td("td_train_ardel", k, t, bench_boards=[b], bench_targets=[0.5]),
    "td_train_backgame_truncated start_boards": lambda k, b, t: td(
        "td_train_backgame_truncated", k, t, start_boards=[START, b]),
    "td_train_backgame_truncated bench_boards": lambda k, b, t: td(
        "td_train_backgame_truncated", k, t, bench_boards=[b], bench_targets=[0.5]),
}

# Games from a board at the limit last for ever; the trainers that play to the end take the short game instead.
WHOLE_GAMES = {"td_train_ardel start_board"}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("call", BOARD_ARGUMENTS)
def test_a_side_at_the_limit_is_taken(kit, tmp_path, capfd, call, form):
    b = SHORT_GAME if call in WHOLE_GAMES else AT_LIMIT
    BOARD_ARGUMENTS[call](kit, FORMS[form](b), tmp_path)


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("over", OVER_LIMIT)
@pytest.mark.parametrize("call", BOARD_ARGUMENTS)
def test_a_side_over_the_limit_is_a_value_error(kit, tmp_path, call, over, form):
    with pytest.raises(ValueError, match=OVER):
        BOARD_ARGUMENTS[call](kit, FORMS[form](OVER_LIMIT[over]), tmp_path)
    assert not list(tmp_path.iterdir())  # no trainer started


def test_the_message_names_the_side_and_its_count():
    with pytest.raises(ValueError) as e:
        te.pip_counts(OVER_LIMIT["player's negative bar one over"])
    assert str(e.value) == ("the player on move has 1048577 checkers on the points and bar, "
                            "more than the 1048576 a side may have")
    with pytest.raises(ValueError) as e:
        te.flip_board(OVER_LIMIT["every entry the largest int"])
    assert str(e.value) == ("the player on move has 53687091175 checkers on the points and bar, "
                            "more than the 1048576 a side may have")
    with pytest.raises(ValueError) as e:
        te.is_race(OVER_LIMIT["the smallest int on the opponent's bar"])
    assert str(e.value) == ("the opponent has 2147483663 checkers on the points and bar, "
                            "more than the 1048576 a side may have")


# Arrays of boards: the row over the limit is named.
ARRAY_FUNCTIONS = {
    "encode_boards_batch": lambda boards: te.encode_boards_batch(boards),
    "encode_boards_batch 196": lambda boards: te.encode_boards_batch(boards, 196),
    "classify_game_plans_batch": te.classify_game_plans_batch,
    "classify_game_plan_pairs_batch": te.classify_game_plan_pairs_batch,
    "supervised_train": lambda boards: te.supervised_train(
        boards, np.full((len(boards), 5), 0.5, dtype=np.float32), n_hidden=4, epochs=1),
}
ARRAY_FORMS = {
    "int32": lambda rows: np.array(rows, dtype=np.int32),
    "int64": lambda rows: np.array(rows, dtype=np.int64),
    "float64": lambda rows: np.array(rows, dtype=np.float64),
    "nested list": lambda rows: rows,
    "transposed view": lambda rows: np.ascontiguousarray(np.array(rows, dtype=np.int32).T).T,
}


@pytest.mark.parametrize("form", ARRAY_FORMS)
@pytest.mark.parametrize("func", ARRAY_FUNCTIONS)
def test_arrays_of_boards_take_sides_at_the_limit(capfd, func, form):
    rows = [START, AT_LIMIT, te.flip_board(AT_LIMIT)]
    ARRAY_FUNCTIONS[func](ARRAY_FORMS[form](rows))
    if func.startswith("encode"):
        n = 196 if func.endswith("196") else 244
        expected = te.compute_tesauro_inputs(AT_LIMIT) if n == 196 else te.compute_extended_contact_inputs(AT_LIMIT)
        assert np.array_equal(ARRAY_FUNCTIONS[func](ARRAY_FORMS[form](rows))[1], expected)


@pytest.mark.parametrize("form", ARRAY_FORMS)
@pytest.mark.parametrize("over", OVER_LIMIT)
@pytest.mark.parametrize("func", ARRAY_FUNCTIONS)
def test_arrays_of_boards_refuse_a_row_over_the_limit(func, over, form):
    rows = [START, AT_LIMIT, OVER_LIMIT[over]]
    with pytest.raises(ValueError, match=r"^boards\[2\]: the (player on move|opponent) " + OVER):
        ARRAY_FUNCTIONS[func](ARRAY_FORMS[form](rows))

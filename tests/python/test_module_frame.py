"""The module's content: registration order, the exception and the shared conventions."""

import os

import pytest

import tavrin_engine as te

# Every class, function and attribute of the module, in registration order
# (overloaded names at their first registration).
FULL_ORDER = """
RolloutCancelled
ScenarioSet BenchmarkScenario make_scenario BenchmarkResult PubEvalWeights PubEval
score_benchmarks_pubeval GameStats play_games_pubeval
NeuralNetwork NNStrategy MultiNNStrategy score_benchmarks_nn score_benchmarks_multi_nn score_benchmarks_3nn
TrainingHistoryEntry TDTrainResult td_train td_train_ardel td_train_backgame_truncated td_train_multi
supervised_train play_games_nn_vs_pubeval play_games_multi_nn_vs_pubeval play_games_3nn_vs_pubeval
create_extended_from_tesauro
Strategy GamePlanStrategy score_benchmarks_5nn play_games_5nn_vs_pubeval play_games_5nn_vs_self td_train_gameplan
is_race is_crashed classify_position classify_game_plan backgame_category containment_category snake_category
massive_category backgame_phase classify_game_plans_batch compute_extended_contact_inputs encode_boards_batch
compute_tesauro_inputs hitting_shots double_hitting_shots back_escapes max_point max_anchor_point
prob_no_enter_from_bar forward_anchor_points break_contact free_pip compute_piploss timing_feature
backbone_feature backg_feature backg1_feature enter_loss containment_feature acontainment_feature
mobility_feature moment2_feature back_rescue_escapes init_escape_tables
cuda_available cuda_supervised_train cuda_supervised_train_preencoded
flip_board possible_moves possible_single_die_moves check_game_over invert_probs_py
MultiPlyStrategy MoveFilter MOVE_FILTER_TINY MOVE_FILTER_NARROW MOVE_FILTER_NORMAL MOVE_FILTER_LARGE
MOVE_FILTER_HUGE create_multipy_5nn create_multipy_hybrid_5nn create_multipy_nn score_benchmarks_multipy
play_games_multipy_vs_pubeval score_benchmarks_per_scenario_5nn score_benchmark_pr_1ply score_benchmark_pr_nply
RolloutConfig TrialEvalConfig RolloutResult RolloutStrategy create_rollout_5nn create_rollout_hybrid_5nn
score_benchmarks_rollout
CubeOwner CubeInfo CubeDecision cubeless_equity get_met can_double_match cubeless_mwc eq2mwc mwc2eq
cl2cf_money cl2cf match_live_cash_points cubeful_equity_nply reset_cubeful_counters get_cubeful_counters
cubeful_probs_nply evaluate_cube_decision_pair cube_decision_nply_pair cube_efficiency pip_counts
cube_decision_1ply evaluate_cube_decision cube_decision_nply cube_decision_rollout
batch_evaluate_positions batch_evaluate_post_move batch_checker_play
BearoffDB BearoffStrategy multipy_set_bearoff_db rollout_set_bearoff_db
GamePlanPairStrategy score_benchmarks_pair score_benchmarks_per_scenario_pair play_games_pair_vs_pubeval
play_games_pair_vs_self td_train_gameplan_pair create_multipy_pair create_rollout_pair
classify_game_plan_pairs_batch game_plan_pair_names
BackgameAwarePairStrategy score_benchmarks_stage9 create_multipy_stage9 create_rollout_stage9 create_strategy
create_multipy create_rollout cubeful_probs_and_equity_nply evaluate_cube_decision_unified
cube_decision_nply_unified
""".split()


def registered_names():
    return [name for name in vars(te) if not name.startswith("__")]


def test_full_order_lists_each_name_once():
    assert len(FULL_ORDER) == len(set(FULL_ORDER))


def test_registered_names_follow_the_fixed_order():
    assert registered_names() == FULL_ORDER


def test_module_has_a_docstring():
    assert te.__doc__


def test_rollout_cancelled_is_a_plain_exception():
    assert issubclass(te.RolloutCancelled, Exception)
    assert not issubclass(te.RolloutCancelled, RuntimeError)
    assert te.RolloutCancelled.__module__ == "tavrin_engine"


@pytest.mark.parametrize("bad", [[0] * 25, [0] * 27, []], ids=["25", "27", "empty"])
def test_board_of_wrong_length_is_a_runtime_error(bad):
    with pytest.raises(RuntimeError, match="^Board must have exactly 26 elements$"):
        te.flip_board(bad)


@pytest.mark.parametrize(
    "bad",
    [[0.5] + [0] * 25, "x" * 26, None, set(range(26)), (0 for _ in range(26)), dict.fromkeys(range(26)).keys()],
    ids=["float", "str", "None", "set", "generator", "dict keys"],
)
def test_board_that_is_not_a_sequence_of_integers_is_a_type_error(bad):
    with pytest.raises(TypeError):
        te.pip_counts(bad)


# Calls on (or with) objects made by cls.__new__(cls), whose constructor never ran.
NEVER_CONSTRUCTED = [
    ("NeuralNetwork", lambda o, b: o.n_hidden()),
    ("NeuralNetwork", lambda o, b: o.load_weights("never.bin")),
    ("NeuralNetwork", lambda o, b: te.NNStrategy(o)),
    ("NNStrategy", lambda o, b: o.evaluate_board(b, b)),
    ("MultiNNStrategy", lambda o, b: o.evaluate_board(b, b)),
    ("Strategy", lambda o, b: o.evaluate_board(b, b)),
    ("GamePlanStrategy", lambda o, b: o.evaluate_board(b, b)),
    ("GamePlanStrategy", lambda o, b: te.BearoffStrategy(o, te.BearoffDB())),
    ("GamePlanPairStrategy", lambda o, b: o.evaluate_board(b, b)),
    ("BackgameAwarePairStrategy", lambda o, b: o.select_nn_idx(b)),
    ("BackgameAwarePairStrategy", lambda o, b: o.root_pinned()),
    ("BackgameAwarePairStrategy", lambda o, b: o.set_root_pinned([1])),
    ("BearoffDB", lambda o, b: o.generate()),
    ("BearoffDB", lambda o, b: o.lookup_probs(b)),
    ("BearoffDB", lambda o, b: o.is_loaded()),
    (
        "BearoffDB",
        lambda o, b: te.evaluate_cube_decision_unified(b, 1, te.CubeOwner.CENTERED, "5nn", [], [], bearoff_db=o),
    ),
    ("BearoffStrategy", lambda o, b: o.evaluate_board(b, b)),
    ("BearoffStrategy", lambda o, b: o.root_pinned()),
    ("CubeInfo", lambda o, b: o.cube_value),
    ("CubeDecision", lambda o, b: o.equity_nd),
    ("CubeOwner", lambda o, b: int(o)),
    ("CubeOwner", lambda o, b: te.CubeInfo(2, o)),
    ("PubEvalWeights", lambda o, b: o.value),
]


@pytest.mark.parametrize(
    "cls, call", NEVER_CONSTRUCTED, ids=[f"{name}-{i}" for i, (name, _) in enumerate(NEVER_CONSTRUCTED)]
)
def test_objects_never_constructed_raise_type_error(start, cls, call):
    unmade = getattr(te, cls).__new__(getattr(te, cls))
    with pytest.raises(TypeError, match="^the object was never initialised: its __init__ did not run$"):
        call(unmade, start)


START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


def folder(p):
    """The folder of the test's path: the output folder of the trainer rows."""
    return os.path.dirname(p)


TINY_TD = dict(n_games=1, benchmark_interval=1)
SAMPLES = dict(boards=[START], targets=[[0.5] * 5])

# Every call that takes a path, with the path p in one place and working arguments (network files f, a
# generated bearoff database db) elsewhere. A function that takes a path belongs here.
PATH_CALLS = [
    ("NeuralNetwork.save_weights", lambda p, f, db: te.NeuralNetwork(4, 4).save_weights(p)),
    ("NeuralNetwork.load_weights", lambda p, f, db: te.NeuralNetwork(4, 4).load_weights(p)),
    ("NNStrategy", lambda p, f, db: te.NNStrategy(p, 8, 196)),
    ("MultiNNStrategy 2", lambda p, f, db: te.MultiNNStrategy(f.files[1], p, 8)),
    ("MultiNNStrategy 3", lambda p, f, db: te.MultiNNStrategy(f.files[1], p, f.files[0], 8)),
    ("MultiNNStrategy sizes", lambda p, f, db: te.MultiNNStrategy(f.files[1], f.files[1], p, 8, 8, 8)),
    ("GamePlanStrategy", lambda p, f, db: te.GamePlanStrategy(*f.paths(2), p, *f.paths(5)[3:], *f.sizes(5))),
    ("GamePlanPairStrategy", lambda p, f, db: te.GamePlanPairStrategy(f.paths(16) + [p], f.sizes(17))),
    ("BackgameAwarePairStrategy", lambda p, f, db: te.BackgameAwarePairStrategy(f.paths(18) + [p], f.sizes(19))),
    ("create_strategy", lambda p, f, db: te.create_strategy("pair", [p] + f.paths(17)[1:], f.sizes(17))),
    (
        "evaluate_cube_decision",
        lambda p, f, db: te.evaluate_cube_decision(START, 1, te.CubeOwner.CENTERED, p, *f.paths(5)[1:], *f.sizes(5)),
    ),
    (
        "evaluate_cube_decision_pair",
        lambda p, f, db: te.evaluate_cube_decision_pair(
            START, weight_paths=[p] + f.paths(17)[1:], hidden_sizes=f.sizes(17)
        ),
    ),
    (
        "evaluate_cube_decision_unified",
        lambda p, f, db: te.evaluate_cube_decision_unified(
            START, 1, te.CubeOwner.CENTERED, "5nn", f.paths(4) + [p], f.sizes(5)
        ),
    ),
    ("BearoffDB.load", lambda p, f, db: te.BearoffDB().load(p)),
    ("BearoffDB.save", lambda p, f, db: db.save(p)),
    ("score_benchmarks_nn", lambda p, f, db: te.score_benchmarks_nn(te.ScenarioSet(), p, 8, 196)),
    ("score_benchmarks_nn list", lambda p, f, db: te.score_benchmarks_nn([te.BenchmarkScenario()], p, 8, 196)),
    ("score_benchmarks_multi_nn", lambda p, f, db: te.score_benchmarks_multi_nn(te.ScenarioSet(), f.files[1], p, 8)),
    (
        "score_benchmarks_3nn",
        lambda p, f, db: te.score_benchmarks_3nn(te.ScenarioSet(), f.files[1], p, f.files[0], 8, 8, 8),
    ),
    ("score_benchmarks_5nn", lambda p, f, db: te.score_benchmarks_5nn(te.ScenarioSet(), *f.paths(4), p, *f.sizes(5))),
    (
        "score_benchmarks_per_scenario_5nn",
        lambda p, f, db: te.score_benchmarks_per_scenario_5nn(te.ScenarioSet(), p, *f.paths(5)[1:], *f.sizes(5)),
    ),
    (
        "score_benchmarks_pair",
        lambda p, f, db: te.score_benchmarks_pair(te.ScenarioSet(), f.paths(16) + [p], f.sizes(17)),
    ),
    (
        "score_benchmarks_per_scenario_pair",
        lambda p, f, db: te.score_benchmarks_per_scenario_pair(te.ScenarioSet(), [p] + f.paths(17)[1:], f.sizes(17)),
    ),
    (
        "score_benchmarks_stage9",
        lambda p, f, db: te.score_benchmarks_stage9(te.ScenarioSet(), f.paths(18) + [p], f.sizes(19)),
    ),
    ("score_benchmark_pr_1ply", lambda p, f, db: te.score_benchmark_pr_1ply([], *f.paths(2), p, *f.paths(5)[3:])),
    ("play_games_nn_vs_pubeval", lambda p, f, db: te.play_games_nn_vs_pubeval(p, 8, n_games=1)),
    ("play_games_multi_nn_vs_pubeval", lambda p, f, db: te.play_games_multi_nn_vs_pubeval(p, f.files[0], 8, 1)),
    (
        "play_games_3nn_vs_pubeval",
        lambda p, f, db: te.play_games_3nn_vs_pubeval(f.files[1], f.files[1], p, 8, 8, 8, n_games=1),
    ),
    (
        "play_games_5nn_vs_pubeval",
        lambda p, f, db: te.play_games_5nn_vs_pubeval(*f.paths(3), p, f.files[4], *f.sizes(5), n_games=1),
    ),
    (
        "play_games_5nn_vs_self",
        lambda p, f, db: te.play_games_5nn_vs_self(*f.paths(4), p, *f.sizes(5), n_games=1),
    ),
    (
        "play_games_pair_vs_pubeval",
        lambda p, f, db: te.play_games_pair_vs_pubeval(f.paths(16) + [p], f.sizes(17), n_games=1),
    ),
    ("play_games_pair_vs_self", lambda p, f, db: te.play_games_pair_vs_self([p] + f.paths(17)[1:], f.sizes(17), 1)),
    ("td_train resume_from", lambda p, f, db: te.td_train(**TINY_TD, n_hidden=8, models_dir=folder(p), resume_from=p)),
    (
        "td_train model_name",
        lambda p, f, db: te.td_train(**TINY_TD, models_dir=folder(p), model_name=os.path.basename(p)),
    ),
    ("td_train models_dir", lambda p, f, db: te.td_train(**TINY_TD, models_dir=p)),
    (
        "td_train_ardel",
        lambda p, f, db: te.td_train_ardel(**TINY_TD, start_board=START, models_dir=folder(p), resume_from=p),
    ),
    (
        "td_train_backgame_truncated",
        lambda p, f, db: te.td_train_backgame_truncated(
            **TINY_TD, models_dir=folder(p), start_boards=[START], ref_weight_paths=f.paths(18) + [p],
            ref_hidden_sizes=f.sizes(19), ref_plies=1,
        ),
    ),
    ("td_train_multi", lambda p, f, db: te.td_train_multi(**TINY_TD, models_dir=folder(p), resume_crashed=p)),
    ("td_train_gameplan", lambda p, f, db: te.td_train_gameplan(**TINY_TD, models_dir=folder(p), resume_priming=p)),
    (
        "td_train_gameplan_pair",
        lambda p, f, db: te.td_train_gameplan_pair(
            **TINY_TD, hidden_sizes=f.sizes(17), models_dir=folder(p), resume_paths=["", "", p]
        ),
    ),
    ("supervised_train weights_path", lambda p, f, db: te.supervised_train(**SAMPLES, n_hidden=8, weights_path=p)),
    ("supervised_train save_path", lambda p, f, db: te.supervised_train(**SAMPLES, epochs=1, save_path=p)),
    ("cuda_supervised_train", lambda p, f, db: te.cuda_supervised_train(**SAMPLES, save_path=p)),
    (
        "cuda_supervised_train_preencoded",
        lambda p, f, db: te.cuda_supervised_train_preencoded([[0.0] * 196], [[0.5] * 5], weights_path=p),
    ),
    ("create_extended_from_tesauro source", lambda p, f, db: te.create_extended_from_tesauro(p, p + "x", 8)),
    ("create_extended_from_tesauro destination", lambda p, f, db: te.create_extended_from_tesauro(f.files[0], p, 8)),
]


@pytest.mark.parametrize("call", [c for _, c in PATH_CALLS], ids=[name for name, _ in PATH_CALLS])
def test_a_path_holding_a_nul_character_is_a_value_error(tmp_path, capfd, network_files, db, call):
    victim = tmp_path / "victim"
    with pytest.raises(ValueError, match="^embedded null character in path$"):
        call(str(victim) + "\0.bin", network_files, db)
    assert not victim.exists()
    assert capfd.readouterr().out == ""


def test_an_object_constructed_late_works(start):
    nn = te.NeuralNetwork.__new__(te.NeuralNetwork)
    with pytest.raises(TypeError):
        nn.n_hidden()
    nn.__init__(5, 196)
    assert nn.n_hidden() == 5


def test_positional_only_and_keyword_functions(start):
    assert te.is_race(start) is False
    with pytest.raises(TypeError):
        te.is_race(board=start)
    with pytest.raises(TypeError):
        te.possible_moves(board=start, die1=3, die2=1)
    assert te.pip_counts(board=start) == (167, 167)
    assert te.check_game_over(board=start) == 0
    assert len(te.possible_single_die_moves(board=start, die=3)) > 0

"""The module's content: registration order, the exception and the shared conventions."""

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
    names = registered_names()
    unknown = [n for n in names if n not in FULL_ORDER]
    assert unknown == []
    positions = [FULL_ORDER.index(n) for n in names]
    assert positions == sorted(positions)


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


@pytest.mark.parametrize("bad", [[0.5] + [0] * 25, "x" * 26, None], ids=["float", "str", "None"])
def test_board_that_is_not_integers_is_a_type_error(bad):
    with pytest.raises(TypeError):
        te.pip_counts(bad)


def test_positional_only_and_keyword_functions(start):
    assert te.is_race(start) is False
    with pytest.raises(TypeError):
        te.is_race(board=start)
    with pytest.raises(TypeError):
        te.possible_moves(board=start, die1=3, die2=1)
    assert te.pip_counts(board=start) == (167, 167)
    assert te.check_game_over(board=start) == 0
    assert len(te.possible_single_die_moves(board=start, die=3)) > 0

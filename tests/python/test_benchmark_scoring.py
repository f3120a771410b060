"""Benchmark sets and the scoring of strategies on them."""

import _thread
import random
import threading
import time

import pytest

import tavrin_engine as te

BOARD_ERROR = "^Board must have exactly 26 elements$"
START_BOARD = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


def game_positions(n, seed):
    """(board, die1, die2) of positions met in games of random plays."""
    rng = random.Random(seed)
    b, out = list(START_BOARD), []
    while len(out) < n:
        d1, d2 = rng.randint(1, 6), rng.randint(1, 6)
        out.append((b, d1, d2))
        play = rng.choice(te.possible_moves(b, d1, d2))
        b = list(START_BOARD) if te.check_game_over(play) != 0 else te.flip_board(play)
    return out


def ranked(board, d1, d2, i):
    """Up to five plays, mirrored as sets store them, with growing errors."""
    plays = te.possible_moves(board, d1, d2)[::-1][:5]
    return [te.flip_board(p) for p in plays], [0.011 * j + 1e-4 * i for j in range(len(plays))]


@pytest.fixture(scope="module")
def positions():
    return game_positions(300, 5)


@pytest.fixture(scope="module")
def scenario_set(positions):
    s = te.ScenarioSet()
    s.reserve(len(positions))
    for i, (b, d1, d2) in enumerate(positions):
        s.add(b, d1, d2, *ranked(b, d1, d2, i))
    return s


@pytest.fixture(scope="module")
def scenario_list(positions):
    return [te.make_scenario(b, d1, d2, *ranked(b, d1, d2, i)) for i, (b, d1, d2) in enumerate(positions)]


# Sets and scenarios


def test_new_set_and_reserve(start):
    s = te.ScenarioSet()
    assert s.size() == 0 and len(s) == 0
    s.reserve(1000)
    assert len(s) == 0
    with pytest.raises(TypeError):
        s.reserve(n=5)
    with pytest.raises(ValueError):
        s.reserve(-1)
    s.add(start, 3, 1, [], [])
    s.add(start_board=start, die1=6, die2=6, ranked_boards=[te.flip_board(start)], ranked_errors=[0.0])
    assert s.size() == 2 and len(s) == 2


@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"start_board": [0] * 25}, RuntimeError, BOARD_ERROR),
        ({"ranked_boards": [[0] * 26, [0] * 26, [0] * 27]}, RuntimeError, BOARD_ERROR),
        ({"ranked_errors": [0.0, 0.1]}, ValueError, "^ranked_errors holds 2 entries for 3 ranked boards$"),
        ({"die1": 0, "die2": 7}, ValueError, "^die values must be between 1 and 6, got 0$"),
        ({"die2": 7}, ValueError, "^die values must be between 1 and 6, got 7$"),
    ],
    ids=["short start board", "long third ranked board", "errors shorter than boards", "dice 0 and 7", "die 7"],
)
def test_bad_scenarios_are_refused_and_leave_the_set_unchanged(start, change, error, match):
    args = {
        "start_board": start,
        "die1": 3,
        "die2": 1,
        "ranked_boards": [[0] * 26] * 3,
        "ranked_errors": [0.0, 0.1, 0.2],
    }
    args.update(change)
    s = te.ScenarioSet()
    with pytest.raises(error, match=match):
        s.add(**args)
    assert len(s) == 0
    with pytest.raises(error, match=match):
        te.make_scenario(*args.values())


def test_make_scenario_is_positional_with_writable_dice(start):
    sc = te.make_scenario(start, 3, 1, [], [])
    assert (sc.die1, sc.die2) == (3, 1)
    with pytest.raises(TypeError):
        te.make_scenario(start_board=start, die1=3, die2=1, ranked_boards=[], ranked_errors=[])
    blank = te.BenchmarkScenario()
    assert (blank.die1, blank.die2) == (0, 0)
    blank.die1 = 3
    assert blank.die1 == 3
    # Dice changed after construction are caught when the scenario is scored.
    sc.die1 = 9
    with pytest.raises(ValueError, match="^scenario 0: die values must be between 1 and 6, got 9$"):
        te.score_benchmarks_pubeval([sc])


def test_benchmark_result():
    r = te.BenchmarkResult()
    assert (r.total_error, r.count, r.score()) == (0.0, 0, 0.0)
    with pytest.raises(AttributeError):
        r.count = 4


# Scoring


def test_empty_set_scores_zero():
    r = te.score_benchmarks_pubeval(te.ScenarioSet())
    assert (r.total_error, r.count, r.score()) == (0.0, 0, 0.0)
    assert te.score_benchmarks_pubeval([]).count == 0


def test_set_and_list_overloads_agree(scenario_set, scenario_list):
    a = te.score_benchmarks_pubeval(scenario_set, n_threads=1)
    b = te.score_benchmarks_pubeval(scenario_list, n_threads=1)
    assert a.count == b.count == len(scenario_list)
    assert a.total_error == b.total_error > 0.0
    assert a.score() == a.total_error / a.count * 1000.0
    other = te.score_benchmarks_pubeval(scenario_set, weights=te.PubEvalWeights.LISTNET, n_threads=1)
    assert other.count == a.count


def test_forced_and_unranked_moves(start):
    # A checker on the bar against a closed board has one play: the board itself.
    dance = [0] * 26
    dance[25], dance[6] = 1, 14
    for p in range(19, 25):
        dance[p] = -2
    s = te.ScenarioSet()
    s.add(dance, 6, 5, [te.flip_board(start), te.flip_board(dance)], [0.0, 0.25])
    s.add(start, 3, 1, [], [])
    s.add(start, 3, 1, [start], [0.4])
    r = te.score_benchmarks_pubeval(s)
    assert (r.count, r.total_error) == (3, 0.25)


def build(kind, files):
    """(scoring function, its strategy arguments) of each scorer over seeded networks."""
    h = files.HIDDEN
    return {
        "nn": (te.score_benchmarks_nn, (files.files[0], h)),
        "multi_nn": (te.score_benchmarks_multi_nn, (files.files[1], files.files[0], h)),
        "3nn": (te.score_benchmarks_3nn, (files.files[1], files.files[2], files.files[0], h, h, h)),
        "5nn": (te.score_benchmarks_5nn, (*files.paths(5), *files.sizes(5))),
        "pair": (te.score_benchmarks_pair, (files.paths(17), files.sizes(17))),
        "stage9": (te.score_benchmarks_stage9, (files.paths(19), files.sizes(19))),
        "multipy": (te.score_benchmarks_multipy, (search(files, 2),)),
    }[kind]


def search(files, n_plies, **kwargs):
    return te.create_multipy_5nn(*files.paths(5), *files.sizes(5), n_plies=n_plies, **kwargs)


@pytest.mark.parametrize("kind", ["nn", "multi_nn", "3nn", "5nn", "pair", "stage9", "multipy"])
def test_each_scorer_counts_every_scenario_for_any_thread_count(network_files, scenario_set, kind):
    score, args = build(kind, network_files)
    one = score(scenario_set, *args, n_threads=1)
    assert one.count == len(scenario_set)
    assert one.total_error > 0.0
    for threads in (3, 0):
        r = score(scenario_set, *args, n_threads=threads)
        assert (r.count, r.total_error) == (one.count, one.total_error)


def test_nn_scorer_takes_a_list_and_a_196_or_244_input_network(network_files, scenario_list):
    a = te.score_benchmarks_nn(scenario_list, network_files.files[0], network_files.HIDDEN)
    b = te.score_benchmarks_nn(scenario_list, network_files.files[1], network_files.HIDDEN, 244)
    assert a.count == b.count == len(scenario_list)


def args5(files):
    return (*files.paths(5), *files.sizes(5))


@pytest.mark.parametrize("kind", ["5nn", "pair"])
def test_per_scenario_errors_add_up_to_the_total(network_files, scenario_set, kind):
    if kind == "5nn":
        args = args5(network_files)
        total = te.score_benchmarks_5nn(scenario_set, *args).total_error
        errors = te.score_benchmarks_per_scenario_5nn(scenario_set, *args)
    else:
        args = (network_files.paths(17), network_files.sizes(17))
        total = te.score_benchmarks_pair(scenario_set, *args).total_error
        errors = te.score_benchmarks_per_scenario_pair(scenario_set, *args)
    assert len(errors) == len(scenario_set)
    assert all(isinstance(e, float) and e >= 0.0 for e in errors)
    assert sum(errors) == pytest.approx(total)
    assert te.score_benchmarks_per_scenario_5nn(te.ScenarioSet(), *args5(network_files)) == []


def test_weight_files_that_cannot_be_loaded(tmp_path, network_files, scenario_set):
    missing = str(tmp_path / "missing.bin")
    with pytest.raises(RuntimeError, match="^Failed to load weights from: " + missing):
        te.score_benchmarks_nn(scenario_set, missing)
    paths = network_files.paths(5)
    paths[2] = missing
    with pytest.raises(RuntimeError, match="^Failed to load attacking weights: " + missing):
        te.score_benchmarks_5nn(te.ScenarioSet(), *paths, *network_files.sizes(5))


def test_a_one_ply_search_scores_as_its_networks(network_files, scenario_set):
    r = te.score_benchmarks_multipy(scenario_set, search(network_files, 1), n_threads=3)
    expected = te.score_benchmarks_5nn(scenario_set, *args5(network_files), n_threads=1)
    assert (r.count, r.total_error) == (expected.count, expected.total_error)


def test_search_scorer_empties_the_search_cache_first(network_files, start):
    s = search(network_files, 2, full_depth_opponent=True)
    s.evaluate_board(start, start)
    assert s.cache_size() > 0
    assert te.score_benchmarks_multipy(te.ScenarioSet(), s).count == 0
    assert (s.cache_size(), s.cache_hits(), s.cache_misses()) == (0, 0, 0)


def test_rollout_scorer_scores_with_the_rollouts_own_settings(network_files, positions):
    # A short set: every problem's choice is a rollout of each candidate.
    small = te.ScenarioSet()
    for i, (b, d1, d2) in enumerate(positions[:6]):
        small.add(b, d1, d2, *ranked(b, d1, d2, i))
    r = te.create_rollout_5nn(*args5(network_files), n_trials=2, truncation_depth=2)
    one = te.score_benchmarks_rollout(small, r)
    assert one.count == 6
    again = te.score_benchmarks_rollout(small, r, n_threads=3)
    assert (again.count, again.total_error) == (one.count, one.total_error)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.score_benchmarks_rollout(small, None)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.score_benchmarks_rollout(small, search(network_files, 2))


def two_ply_rollout(files):
    """Two-ply rollouts on four threads whose trials play one move: most trials are answered from the shared
    position cache."""
    return te.create_rollout_5nn(*args5(files), n_trials=72, truncation_depth=1, decision_ply=2, n_threads=4)


@pytest.fixture(scope="module")
def same_problem(positions):
    """One problem eight times, so that rollouts of different problems meet the same positions."""
    b, d1, d2 = positions[0]
    s = te.ScenarioSet()
    for i in range(8):
        s.add(b, d1, d2, *ranked(b, d1, d2, i))
    return s


@pytest.fixture(scope="module")
def same_problem_one_thread(network_files, same_problem):
    r = te.score_benchmarks_rollout(same_problem, two_ply_rollout(network_files))
    assert r.count == 8 and r.total_error > 0.0
    return r


@pytest.mark.threads
@pytest.mark.parametrize("clearing", [False, True], ids=["side by side", "caches cleared from another thread"])
def test_rollout_scorer_on_several_threads_equals_one_thread(network_files, same_problem, same_problem_one_thread,
                                                            clearing):
    # Problems scored side by side: each move choice clears the strategy's caches while the rollouts of the
    # problems beside it read and fill its shared position cache; another Python thread may clear them too.
    shared = two_ply_rollout(network_files)
    done = threading.Event()

    def clear():
        while not done.wait(0.001):
            shared.clear_internal_caches()
    t = threading.Thread(target=clear if clearing else done.wait)
    t.start()
    try:
        r = te.score_benchmarks_rollout(same_problem, shared, n_threads=2)
    finally:
        done.set()
        t.join()
    assert (r.count, r.total_error) == (same_problem_one_thread.count, same_problem_one_thread.total_error)


@pytest.mark.threads
def test_ctrl_c_stops_the_rollouts_of_every_scoring_thread(network_files, scenario_set, positions):
    # Long rollouts (many trials) for every problem, scored on two threads: Ctrl-C stops the rollouts under way
    # instead of waiting for them.
    def strategy(n_trials):
        return te.create_rollout_5nn(*args5(network_files), n_trials=n_trials, n_threads=2)
    s = strategy(100000)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            te.score_benchmarks_rollout(scenario_set, s, n_threads=2)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 5.0
    # The strategy scores as a new one at once (a trial's dice do not depend on the trial count).
    s.config().n_trials = 8
    few = te.ScenarioSet()
    for i, (b, d1, d2) in enumerate(positions[:2]):
        few.add(b, d1, d2, *ranked(b, d1, d2, i))
    again, new = (te.score_benchmarks_rollout(few, x, n_threads=2) for x in (s, strategy(8)))
    assert (again.count, again.total_error) == (new.count, new.total_error) and new.total_error > 0.0


def dancing_board():
    """A checker on the bar against a closed board: one play, the board itself."""
    b = [0] * 26
    b[25], b[6] = 1, 14
    for p in range(19, 25):
        b[p] = -2
    return b


@pytest.mark.parametrize("scorer", ["search", "performance rating"])
def test_ctrl_c_reaches_the_slices_that_run_on_after_the_callers_own(network_files, positions, scorer):
    # Two slices: the calling thread's, of forced moves, is done at once; the other searches four plies deep (the
    # rating one move per problem). Ctrl-C stops that one after its current problem, not at its end.
    forced, searched = [(dancing_board(), 6, 5)] * 150, positions[:150]
    paths = args5(network_files)
    if scorer == "search":
        s = te.ScenarioSet()
        for i, (b, d1, d2) in enumerate(forced + searched):
            s.add(b, d1, d2, *ranked(b, d1, d2, i))

        def score():
            return te.score_benchmarks_multipy(s, search(network_files, 4), n_threads=2)
    else:
        decisions = [{"board": b, "dice": [d1, d2], "candidates": te.possible_moves(b, d1, d2),
                      "rollout_equities": [0.0] * len(te.possible_moves(b, d1, d2))} for b, d1, d2 in forced + searched]

        def score():
            return te.score_benchmark_pr_nply(decisions, *paths, n_plies=4, filter_max_moves=1, n_threads=2)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            score()
    finally:
        timer.cancel()
    assert time.monotonic() - start < 5.0


@pytest.mark.parametrize("strategy", ["none", "gameplan"])
def test_search_scorer_takes_only_a_search(network_files, scenario_set, strategy):
    s = None if strategy == "none" else te.GamePlanStrategy(*args5(network_files))
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.score_benchmarks_multipy(scenario_set, s)


def test_none_for_the_scenarios_is_a_type_error(network_files):
    with pytest.raises(TypeError):
        te.score_benchmarks_pubeval(None)
    with pytest.raises(TypeError):
        te.score_benchmarks_5nn(None, *network_files.paths(5))
    with pytest.raises(TypeError):
        te.score_benchmarks_nn([None], network_files.files[0])


def grown_while_used(s, use, rounds):
    """use(s), rounds times, while another thread keeps adding unranked problems (which cost nothing) to s, each
    into a new buffer of the set (reserve one more first)."""
    done = threading.Event()

    def grow():
        while not done.is_set() and len(s) < 20000:
            s.reserve(len(s) + 1)
            s.add(START_BOARD, 3, 1, [], [])

    t = threading.Thread(target=grow)
    t.start()
    try:
        return [use(s) for _ in range(rounds)]
    finally:
        done.set()
        t.join()


@pytest.mark.threads
@pytest.mark.parametrize("kind", ["total", "per scenario", "trainer"])
def test_a_set_may_grow_while_a_call_uses_it(network_files, positions, tmp_path, capfd, kind):
    # A call works on the problems the set held when it started (some of the unranked ones among them); what is
    # added meanwhile is left for later calls.
    s = te.ScenarioSet()
    for i, (b, d1, d2) in enumerate(positions):
        s.add(b, d1, d2, *ranked(b, d1, d2, i))
    n = len(s)
    if kind == "total":
        alone = te.score_benchmarks_pubeval(s, n_threads=4)
        for r in grown_while_used(s, lambda s: te.score_benchmarks_pubeval(s, n_threads=4), 20):
            assert r.count >= n and r.total_error == alone.total_error
    elif kind == "per scenario":
        alone = te.score_benchmarks_per_scenario_5nn(s, *args5(network_files), n_threads=4)
        for errors in grown_while_used(s, lambda s: te.score_benchmarks_per_scenario_5nn(
                s, *args5(network_files), n_threads=4), 10):
            assert errors[:n] == alone and not any(errors[n:])
    else:
        hidden = dict(n_hidden_contact=4, n_hidden_crashed=4, n_hidden_race=4)

        def scores(s):
            r = te.td_train_multi(n_games=36, benchmark_interval=3, seed=3, models_dir=str(tmp_path), **hidden,
                                  contact_benchmark=s)
            return [h.contact_score for h in r.history]
        alone = scores(s)
        [grown] = grown_while_used(s, scores, 1)
        # Every report scores the same count of problems: the mean error falls by one factor throughout.
        count = round(n * alone[0] / grown[0])
        assert len(grown) == len(alone) > 10
        assert grown == pytest.approx([a * n / count for a in alone], rel=1e-12, abs=0)
    assert len(s) > n
    capfd.readouterr()

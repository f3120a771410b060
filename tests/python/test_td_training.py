"""TD self-play trainers from Python: results, files, benchmark sets, argument checks and Ctrl-C; the training
family's parameters and docstrings."""

import gc
import os
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
TINY = dict(alpha=0.1, eps=0.1, seed=3)
# A back game held by the mover against a racing opponent.
BACK_GAME = [0] * 26
for point, count in {22: 4, 20: 3, 8: 6, 7: 2, 13: -5, 14: -5, 15: -3, 16: -2}.items():
    BACK_GAME[point] = count


def run_trainer(name, folder, n_games, interval, network_files=None, **extra):
    """One of the six trainers with tiny networks, writing into folder."""
    args = dict(TINY, n_games=n_games, benchmark_interval=interval, models_dir=str(folder), model_name="m")
    if name == "td_train":
        args.update(n_hidden=4)
    elif name == "td_train_multi":
        args.update(n_hidden_contact=4, n_hidden_crashed=4, n_hidden_race=4)
    elif name == "td_train_gameplan":
        args.update({f"n_hidden_{p}": 4 for p in ("purerace", "racing", "attacking", "priming", "anchoring")})
    elif name == "td_train_gameplan_pair":
        args.update(hidden_sizes=[4] * 17)
    elif name == "td_train_ardel":
        args.update(n_hidden=4, start_board=list(START))
    elif name == "td_train_backgame_truncated":
        args.update(n_hidden=4, start_boards=[BACK_GAME], ref_weight_paths=network_files.paths(19),
                    ref_hidden_sizes=network_files.sizes(19), ref_plies=1, boundary_extra_plies=2)
    args.update(extra)
    return getattr(te, name)(**args)


TRAINERS = ["td_train", "td_train_ardel", "td_train_backgame_truncated", "td_train_multi", "td_train_gameplan",
            "td_train_gameplan_pair"]
WEIGHT_FILES = {
    "td_train": ["m.weights"],
    "td_train_ardel": ["m.weights"],
    "td_train_backgame_truncated": ["m.weights"],
    "td_train_multi": ["m_contact.weights", "m_crashed.weights", "m_race.weights"],
    "td_train_gameplan": [f"m_{p}.weights" for p in ("purerace", "racing", "attacking", "priming", "anchoring")],
    "td_train_gameplan_pair": [f"m_{n}.weights" for n in te.game_plan_pair_names()],
}


@pytest.mark.parametrize("name", TRAINERS)
def test_trainer_reports_and_writes_its_files(name, tmp_path, capfd, network_files):
    result = run_trainer(name, tmp_path, 5, 2, network_files)
    out = capfd.readouterr().out
    assert isinstance(result, te.TDTrainResult)
    assert result.games_played == 5
    assert [h.game_number for h in result.history] == [0, 2, 4, 5]
    assert result.total_seconds >= result.history[-1].elapsed_seconds >= 0
    history = (tmp_path / "m.history.csv").read_text().splitlines()
    assert history[0] == "game,contact_score,elapsed_seconds"
    assert [line.split(",")[0] for line in history[1:]] == ["0", "2", "4", "5"]
    for f in WEIGHT_FILES[name]:
        assert (tmp_path / f).is_file(), f
    assert not list(tmp_path.glob("*.tmp"))
    assert out.splitlines()[-1].endswith("  (final)")


def squeezed(line):
    """A progress line with its game number unpadded: the number is right-justified
    unless an earlier trainer (the pair trainer) left the stream left-justified."""
    return re.sub(r"^Game +(-?\d+) *  ", r"Game \1  ", line)


def test_td_train_progress_lines_and_files(tmp_path, capfd):
    result = run_trainer("td_train", tmp_path, 3, 2)
    lines = capfd.readouterr().out.splitlines()
    window = r"  out: s=\d+\.\d% g=\d+\.\d% b=\d+\.\d%"
    assert len(lines) == 3
    assert all(len(line.split("  contact=")[0]) == len("Game ") + 6 for line in lines)
    assert re.fullmatch(r"Game 0  contact=-1\.00  time=\d+\.\ds", squeezed(lines[0]))
    assert re.fullmatch(r"Game 2  contact=-1\.00" + window + r"  time=\d+\.\ds", squeezed(lines[1]))
    assert re.fullmatch(r"Game 3  contact=-1\.00" + window + r"  time=\d+\.\ds  \(final\)", squeezed(lines[2]))
    assert all(h.contact_score == -1.0 for h in result.history)
    nn = te.NeuralNetwork(4, 196)
    assert nn.load_weights(str(tmp_path / "m.weights"))


def test_result_objects_are_read_only_and_made_by_trainers_only(tmp_path, capfd):
    result = run_trainer("td_train", tmp_path, 2, 1)
    with pytest.raises(TypeError):
        te.TDTrainResult()
    with pytest.raises(TypeError):
        te.TrainingHistoryEntry()
    for obj, attr in [(result, "games_played"), (result, "total_seconds"), (result, "history"),
                      (result.history[0], "game_number"), (result.history[0], "contact_score"),
                      (result.history[0], "elapsed_seconds")]:
        with pytest.raises(AttributeError):
            setattr(obj, attr, 1)
    # Each read builds a new list; its items keep the result alive.
    assert result.history is not result.history
    first = result.history[0]
    del result
    assert (first.game_number, first.contact_score) == (0, -1.0)


def test_same_seed_same_weights(tmp_path, capfd):
    for sub in ("a", "b"):
        (tmp_path / sub).mkdir()
        run_trainer("td_train_gameplan", tmp_path / sub, 4, 2)
    for f in WEIGHT_FILES["td_train_gameplan"]:
        assert (tmp_path / "a" / f).read_bytes() == (tmp_path / "b" / f).read_bytes()


@pytest.mark.parametrize("name", TRAINERS)
@pytest.mark.parametrize("interval", [0, -1])
def test_interval_below_one_is_refused_before_anything(name, interval, tmp_path, capfd, network_files):
    with pytest.raises(ValueError, match=f"^benchmark_interval must be at least 1, got {interval}$"):
        run_trainer(name, tmp_path, 3, interval, network_files)
    assert capfd.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


def one_hidden_size(name, size):
    """The argument that gives the last network a trainer builds size hidden units."""
    if name == "td_train_gameplan_pair":
        return dict(hidden_sizes=[4] * 16 + [size])
    return {{"td_train_multi": "n_hidden_race", "td_train_gameplan": "n_hidden_anchoring"}.get(name, "n_hidden"): size}


INF, NAN = float("inf"), float("nan")
# Settings no network can be built or trained with, refused before a trainer prints or writes anything.
UNUSABLE_SETTINGS = [
    ("alpha inf", dict(alpha=INF), "alpha must be finite, got inf"),
    ("alpha nan", dict(alpha=NAN), "alpha must be finite, got nan"),
    ("alpha inf eps -1", dict(alpha=INF, eps=-1.0), "alpha must be finite, got inf"),
    ("eps -inf", dict(eps=-INF), "eps must be finite, got -inf"),
    ("eps nan", dict(eps=NAN), "eps must be finite, got nan"),
    ("no hidden units", 0, "n_hidden must be at least 1, got 0"),
    ("65537 hidden units", 65537, "n_hidden must be at most 65536, got 65537"),
    ("2**31-1 hidden units", 2**31 - 1, "n_hidden must be at most 65536, got 2147483647"),
]


@pytest.mark.parametrize("name", TRAINERS)
@pytest.mark.parametrize("settings, message", [row[1:] for row in UNUSABLE_SETTINGS],
                         ids=[row[0] for row in UNUSABLE_SETTINGS])
def test_unusable_settings_are_refused_before_anything(name, settings, message, tmp_path, capfd, network_files):
    extra = settings if isinstance(settings, dict) else one_hidden_size(name, settings)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        run_trainer(name, tmp_path, 3, 1, network_files, **extra)
    assert capfd.readouterr().out == ""
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name", TRAINERS)
def test_output_folder_must_exist_and_be_writable(name, tmp_path, capfd, network_files):
    missing = tmp_path / "missing"
    with pytest.raises(ValueError, match="^directory does not exist: .*missing$"):
        run_trainer(name, missing, 3, 1, network_files)
    with pytest.raises(ValueError, match="^cannot write files in /proc$"):
        run_trainer(name, "/proc", 3, 1, network_files)
    assert capfd.readouterr().out == ""


def test_a_failed_write_during_training_is_an_error(tmp_path, capfd):
    (tmp_path / "m.history.csv").mkdir()
    with pytest.raises(RuntimeError, match=r"^Failed to write .*m\.history\.csv$"):
        run_trainer("td_train", tmp_path, 3, 1)


@pytest.mark.parametrize("name, extra, message", [
    ("td_train", dict(resume_from="MISSING"), "Failed to load weights: MISSING"),
    ("td_train_multi", dict(resume_race="MISSING"), "Failed to load race weights: MISSING"),
    ("td_train_gameplan", dict(resume_anchoring="MISSING"), "Failed to load anchoring weights: MISSING"),
    ("td_train_gameplan_pair", dict(resume_paths=["", "MISSING"]), "Failed to load race_race weights: MISSING"),
    ("td_train_ardel", dict(resume_from="MISSING"), "Failed to load weights: MISSING"),
    ("td_train_backgame_truncated", dict(resume_from="MISSING"), "Failed to load weights: MISSING"),
], ids=lambda v: v if isinstance(v, str) and v.startswith("td") else "")
def test_failed_resume_is_a_runtime_error(name, extra, message, tmp_path, capfd, network_files):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        run_trainer(name, tmp_path, 3, 1, network_files, **extra)


BAD = [0] * 25
# Both sides on the bar against a closed board: no roll moves either side, ever.
CLOSED_OUT = [3] + [2] * 6 + [0] * 12 + [-2] * 6 + [3]
FROZEN = "td_train_ardel: neither side can move from start_board with any roll, so no game from it would end"


@pytest.mark.parametrize("name, extra, error, message", [
    ("td_train_ardel", dict(start_board=BAD), RuntimeError, "Board must have exactly 26 elements"),
    ("td_train_ardel", dict(bench_boards=[BAD] * 3, bench_targets=[0.0] * 2), RuntimeError,
     "td_train_ardel: bench_boards and bench_targets size mismatch"),
    ("td_train_ardel", dict(bench_boards=[START, BAD], bench_targets=[0.0] * 2), RuntimeError,
     "Board must have exactly 26 elements"),
    ("td_train_ardel", dict(start_board=[0] * 26), ValueError, FROZEN),
    ("td_train_ardel", dict(start_board=CLOSED_OUT), ValueError, FROZEN),
    ("td_train_backgame_truncated", dict(start_boards=[], bench_boards=[BAD], bench_targets=[]), RuntimeError,
     "td_train_backgame_truncated: start_boards is empty"),
    ("td_train_backgame_truncated", dict(start_boards=[START, BAD]), RuntimeError,
     "Board must have exactly 26 elements"),
    ("td_train_backgame_truncated", dict(bench_boards=[START], bench_targets=[]), RuntimeError,
     "td_train_backgame_truncated: bench_boards and bench_targets size mismatch"),
    ("td_train_backgame_truncated", dict(ref_weight_paths=[]), RuntimeError,
     "td_train_backgame_truncated: no reference weights"),
    ("td_train_backgame_truncated", dict(ref_plies=8), ValueError, "ref_plies must be at most 7, got 8"),
    ("td_train_gameplan_pair", dict(hidden_sizes=[4] * 16, canonical_map=[0] * 3), RuntimeError,
     "hidden_sizes must have 17 elements"),
    ("td_train_gameplan_pair", dict(canonical_map=list(range(16))), RuntimeError,
     "canonical_map must have 17 elements"),
    ("td_train_gameplan_pair", dict(canonical_map=[0, 1, 3] + list(range(3, 17))), ValueError,
     "canonical_map entry 2 must be between 1 and 2, got 3"),
    ("td_train_gameplan_pair", dict(canonical_map=[0, 0] + list(range(2, 17))), ValueError,
     "canonical_map entry 1 must be between 1 and 1, got 0"),
])
def test_argument_checks_come_before_training(name, extra, error, message, tmp_path, capfd, network_files):
    with pytest.raises(error, match=f"^{message}$"):
        run_trainer(name, tmp_path, 3, 1, network_files, **extra)
    assert not any(line.startswith("Game ") for line in capfd.readouterr().out.splitlines())
    assert list(tmp_path.iterdir()) == []


COMMON_SL = ("weights_path n_hidden n_inputs alpha epochs batch_size seed print_interval save_path "
             "benchmark_scenarios")
# The training family's parameters in the order positional callers rely on, and the docstrings.
TRAINING_SIGNATURES = [
    ("td_train", "n_games alpha n_hidden eps seed benchmark_interval model_name models_dir resume_from scenarios",
     "Run TD(0) self-play training"),
    ("td_train_ardel", "n_games alpha n_hidden eps seed benchmark_interval model_name models_dir resume_from "
     "start_board bench_boards bench_targets", "Run single-NN (244-input) TD self-play from a fixed start position "
     "(Duridareriz: positive player always on roll, opening doubles allowed)"),
    ("td_train_backgame_truncated", "n_games alpha n_hidden eps seed benchmark_interval model_name models_dir "
     "resume_from start_boards randomize_first_mover max_half_moves anchor_boundary ref_move_games "
     "boundary_extra_plies ref_weight_paths ref_hidden_sizes ref_plies ref_threads bench_boards bench_targets",
     "Truncated TD self-play for one Stage 11 backgame category NN: games start from the given backgame positions "
     "and end (with a reference-model N-ply cubeless eval as the terminal target) when the position leaves every "
     "backgame category"),
    ("td_train_multi", "n_games alpha n_hidden_contact n_hidden_crashed n_hidden_race eps seed benchmark_interval "
     "model_name models_dir resume_contact resume_crashed resume_race contact_benchmark", None),
    ("supervised_train", "boards targets " + COMMON_SL, "Run supervised learning training"),
    ("create_extended_from_tesauro", "src_weights dst_weights n_hidden seed", None),
    ("td_train_gameplan", "n_games alpha n_hidden_purerace n_hidden_racing n_hidden_attacking n_hidden_priming "
     "n_hidden_anchoring eps seed benchmark_interval model_name models_dir resume_purerace resume_racing "
     "resume_attacking resume_priming resume_anchoring purerace_benchmark attacking_benchmark priming_benchmark "
     "anchoring_benchmark race_benchmark", "Run 5-network game plan TD(0) self-play training"),
    ("cuda_available", "", "Check if CUDA GPU is available"),
    ("cuda_supervised_train", "boards targets " + COMMON_SL + " sample_weights label",
     "Run GPU-accelerated supervised learning training"),
    ("cuda_supervised_train_preencoded", "inputs targets " + COMMON_SL + " sample_weights label",
     "GPU SL training with pre-encoded float inputs (skips CPU encoding)"),
    ("td_train_gameplan_pair", "n_games alpha hidden_sizes eps seed benchmark_interval model_name models_dir "
     "resume_paths benchmarks canonical_map", "Run 17-network game plan pair TD(0) self-play training"),
]


@pytest.mark.parametrize("name, parameters, doc", TRAINING_SIGNATURES, ids=[n for n, _, _ in TRAINING_SIGNATURES])
def test_training_parameters_and_docstrings(name, parameters, doc):
    signature, *rest = getattr(te, name).__doc__.split("\n")
    assert re.findall(r"(?:\(|, )(\w+): ", signature) == parameters.split()
    assert "\n".join(rest).strip() == (doc or "")


def test_backgame_reference_searches_deeper_than_one_ply(tmp_path, capfd, network_files):
    weights = []
    for plies in (1, 2):
        result = run_trainer("td_train_backgame_truncated", tmp_path, 2, 2, network_files, ref_plies=plies,
                             ref_threads=2)
        lines = capfd.readouterr().out.splitlines()
        assert lines[5] == f"  Target:  reference {plies}-ply cubeless post-move eval on region exit"
        assert result.games_played == 2
        weights.append((tmp_path / "m.weights").read_bytes())
    assert weights[0] != weights[1]


def test_required_arguments():
    with pytest.raises(TypeError):
        te.td_train_ardel()
    with pytest.raises(TypeError):
        te.td_train_gameplan_pair()
    with pytest.raises(TypeError):
        te.td_train_backgame_truncated(start_boards=[START])


def test_pair_sharing_and_resume_paths(tmp_path, capfd, network_files):
    # Three resume paths: the rest start fresh; twenty: the last three are ignored.
    resume = [network_files.paths(3)[0], network_files.paths(3)[1], network_files.paths(3)[2]]
    shared = list(range(17))
    shared[5] = 1
    run_trainer("td_train_gameplan_pair", tmp_path, 2, 2, resume_paths=resume, canonical_map=shared,
                hidden_sizes=network_files.sizes(17))
    lines = capfd.readouterr().out.splitlines()
    assert "  NN sharing:" in lines and "    att_race -> race_race" in lines
    assert [line for line in lines if line.startswith("  Resumed")] == [
        f"  Resumed purerace from: {resume[0]}", f"  Resumed race_race from: {resume[1]}",
        f"  Resumed race_att from: {resume[2]}"]
    assert not (tmp_path / "m_att_race.weights").exists()
    run_trainer("td_train_gameplan_pair", tmp_path, 1, 1, resume_paths=[""] * 17 + ["MISSING"] * 3)


def test_ardel_benchmark_pairs_and_best_file(tmp_path, capfd):
    result = run_trainer("td_train_ardel", tmp_path, 4, 2, bench_boards=[START, BACK_GAME], bench_targets=[0.0, -0.4])
    out = capfd.readouterr().out
    assert all(h.contact_score >= 0 for h in result.history)
    assert "  ** New best (bg=" in out
    assert (tmp_path / "m.weights.best").is_file()


# Each benchmark-set parameter of a trainer and the field of the progress line that shows its score; the
# history holds the trainer's headline score (contact, or atk for the game-plan trainer).
BENCHMARK_SLOTS = [
    ("td_train", "scenarios", "contact"),
    ("td_train_multi", "contact_benchmark", "contact"),
    ("td_train_gameplan", "purerace_benchmark", "pr"),
    ("td_train_gameplan", "attacking_benchmark", "atk"),
    ("td_train_gameplan", "priming_benchmark", "prm"),
    ("td_train_gameplan", "anchoring_benchmark", "anc"),
    ("td_train_gameplan", "race_benchmark", "race"),
]


def scores_shown(out):
    """The two-decimal score fields of every progress line, as dicts."""
    return [dict(re.findall(r"  (\w+)=(-?\d+\.\d\d)(?!\d)", line)) for line in out.splitlines()
            if line.startswith("Game ")]


@pytest.mark.parametrize("name, parameter, field", BENCHMARK_SLOTS, ids=[p for _, p, _ in BENCHMARK_SLOTS])
def test_a_benchmark_set_is_scored_at_every_report(name, parameter, field, tmp_path, capfd, small_benchmark):
    with pytest.raises(TypeError):
        run_trainer(name, tmp_path, 3, 2, **{parameter: None})
    # An empty set is no benchmark at all.
    result = run_trainer(name, tmp_path, 3, 2, **{parameter: te.ScenarioSet()})
    assert all(v == "-1.00" for shown in scores_shown(capfd.readouterr().out) for v in shown.values())
    assert [h.contact_score for h in result.history] == [-1.0] * 3
    assert not list(tmp_path.glob("*.best"))

    result = run_trainer(name, tmp_path, 3, 2, **{parameter: small_benchmark})
    shown = scores_shown(capfd.readouterr().out)
    assert len(shown) == 3
    for line in shown:
        assert float(line.pop(field)) >= 0
        assert all(v == "-1.00" for v in line.values())
    assert all(h.contact_score >= 0 for h in result.history) == (field in ("contact", "atk"))
    assert all(h.contact_score == -1.0 for h in result.history) == (field not in ("contact", "atk"))


def test_pair_benchmarks_per_network(tmp_path, capfd, small_benchmark):
    # Network 0 (purerace) shows as pr=, networks 1 to 4 as the race group; the history holds the mean of the
    # scored contact networks (0 when none is scored).
    result = run_trainer("td_train_gameplan_pair", tmp_path, 2, 2, benchmarks=[None, small_benchmark])
    shown = scores_shown(capfd.readouterr().out)
    assert [sorted(line) for line in shown] == [["race"], ["race"]]
    assert [h.contact_score for h in result.history] == [float(line["race"]) for line in shown]

    result = run_trainer("td_train_gameplan_pair", tmp_path, 2, 2, benchmarks=[small_benchmark, te.ScenarioSet()])
    shown = scores_shown(capfd.readouterr().out)
    assert [sorted(line) for line in shown] == [["pr"], ["pr"]]
    assert [h.contact_score for h in result.history] == [0.0, 0.0]

    # Items after the seventeenth are not looked at.
    run_trainer("td_train_gameplan_pair", tmp_path, 1, 1, benchmarks=[None] * 17 + ["not a set"])


@pytest.mark.threads
def test_pair_benchmark_sets_outlive_their_list(tmp_path, capfd):
    # The list and its only reference to a set go away while the trainer runs without the lock.
    own = te.ScenarioSet()
    plays = [te.flip_board(p) for p in te.possible_moves(START, 3, 1)]
    for _ in range(2):
        own.add(START, 3, 1, plays, [0.01] * len(plays))
    benchmarks = [None, own]
    del own
    entered = threading.Event()

    def train():
        entered.set()
        run_trainer("td_train_gameplan_pair", tmp_path, 200, 50, benchmarks=benchmarks)

    t = threading.Thread(target=train)
    t.start()
    entered.wait()
    time.sleep(0.05)
    benchmarks.clear()
    gc.collect()
    t.join()
    assert [sorted(line) for line in scores_shown(capfd.readouterr().out)] == [["race"]] * 5


# The progress lines of two trainers that release the interpreter lock; the game number may be left-justified
# (the pair trainer leaves the stream so).
PROGRESS_LINES = {
    "td_train_gameplan": r"Game +\d+ *  pr=-1\.00  atk=-1\.00  prm=-1\.00  anc=-1\.00  race=-1\.00  "
                         r"upd%: pr=\d+ r=\d+ a=\d+ p=\d+ n=\d+",
    "td_train_gameplan_pair": r"Game +\d+ *  upd%:( \w\w=\d+)*",
}
LINE_END = r"(  out: s=\d+\.\d% g=\d+\.\d% b=\d+\.\d%)?  time=\d+\.\ds(  \(final\))?"


@pytest.mark.threads
def test_two_trainers_on_two_threads_write_whole_lines(tmp_path, capfd):
    # Both report after every game on the one standard output, whose number format they both set: each line
    # comes out whole, formatted as that trainer formats it.
    n_games = 40
    errors = []

    def train(name):
        try:
            (tmp_path / name).mkdir()
            run_trainer(name, tmp_path / name, n_games, 1)
        except BaseException as e:  # shown by the assertion below
            errors.append(e)

    threads = [threading.Thread(target=train, args=(name,)) for name in PROGRESS_LINES]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    lines = [line for line in capfd.readouterr().out.splitlines() if "time=" in line]
    for name, pattern in PROGRESS_LINES.items():
        assert sum(bool(re.fullmatch(pattern + LINE_END, line)) for line in lines) == n_games + 1, name
    assert len(lines) == 2 * (n_games + 1)


@pytest.mark.parametrize("benchmarks", [[None, 3], [te.ScenarioSet(), "x"]], ids=["int", "str"])
def test_pair_benchmarks_item_of_another_type(benchmarks, tmp_path, capfd):
    kind = type(benchmarks[1]).__name__
    with pytest.raises(RuntimeError, match=f"<class '{kind}'>"):
        run_trainer("td_train_gameplan_pair", tmp_path, 3, 1, benchmarks=benchmarks)
    assert list(tmp_path.iterdir()) == []


def test_backgame_trainer_line(tmp_path, capfd, network_files):
    run_trainer("td_train_backgame_truncated", tmp_path, 2, 2, network_files, start_boards=[START],
                randomize_first_mover=False, boundary_extra_plies=0, anchor_boundary=True, ref_move_games=1)
    last = squeezed(capfd.readouterr().out.splitlines()[-1])
    assert last.startswith("Game 2  bg=-1.00  trunc=100.0% term=0.0%  len=1.0  time=")


# Games that keep each trainer busy for a few tenths of a second with tiny networks, and whether it releases
# the interpreter lock while it trains.
LOCK_POLICY = [
    ("td_train", 2000, False),
    ("td_train_ardel", 200, True),
    ("td_train_backgame_truncated", 1500, True),
    ("td_train_multi", 250, True),
    ("td_train_gameplan", 500, True),
    ("td_train_gameplan_pair", 300, True),
]


@pytest.mark.parametrize("name, n_games, releases", LOCK_POLICY, ids=[n for n, _, _ in LOCK_POLICY])
def test_only_td_train_keeps_the_lock_while_training(name, n_games, releases, tmp_path, capfd, network_files):
    # Another Python thread notes the time every few milliseconds; it can run in the middle of the training
    # only when the trainer has released the lock.
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    t = threading.Thread(target=tick)
    t.start()
    try:
        start = time.monotonic()
        run_trainer(name, tmp_path, n_games, n_games, network_files)
        end = time.monotonic()
    finally:
        done.set()
        t.join()
    margin = 0.05
    assert end - start > 4 * margin, "the run is too short to tell"
    during = [x for x in ticks if start + margin < x < end - margin]
    assert bool(during) == releases, len(during)


INTERRUPTED = """
import sys
import tavrin_engine as te
try:
    te.{name}(n_games=10**8, benchmark_interval=10**8, models_dir=sys.argv[1], model_name="m", {args})
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(3)
"""


@pytest.mark.parametrize("name, args", [
    ("td_train", "n_hidden=4"),
    ("td_train_multi", "n_hidden_contact=4, n_hidden_crashed=4, n_hidden_race=4"),
])
def test_ctrl_c_stops_between_games_and_keeps_the_files(name, args, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED.format(name=name, args=args), str(tmp_path)],
                             stdout=subprocess.PIPE, text=True, env=env)
    try:
        for line in child.stdout:
            if line.startswith("Game"):
                break
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
    finally:
        child.kill()
    assert child.returncode == 3 and "interrupted" in out
    assert (tmp_path / "m.history.csv").read_text().splitlines()[1].startswith("0,")
    weights = sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".weights")
    assert weights == sorted(WEIGHT_FILES[name])
    assert not list(tmp_path.glob("*.tmp"))


@pytest.mark.skipif(not hasattr(te, "play_games_nn_vs_pubeval"), reason="needs the self-play series")
def test_example_trains_and_plays(tmp_path):
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "train_example.py"
    run = subprocess.run([sys.executable, str(path), "--games", "60", "--hidden", "8", "--match", "40",
                          "--models-dir", str(tmp_path)], check=True, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert "points per game against the public evaluator" in run.stdout
    assert (tmp_path / "example.weights").is_file()

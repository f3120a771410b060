"""Self-play series: counts, reproducibility, errors and Ctrl-C."""

import _thread
import threading

import pytest

import tavrin_engine as te

COUNTERS = ["n_games", "p1_wins", "p1_gammons", "p1_backgammons", "p2_wins", "p2_gammons", "p2_backgammons"]


def counters(stats):
    return [getattr(stats, name) for name in COUNTERS]


def series(kind, files):
    """(series function, its strategy arguments) of each series over seeded networks."""
    h = files.HIDDEN
    return {
        "pubeval": (te.play_games_pubeval, ()),
        "nn": (te.play_games_nn_vs_pubeval, (files.files[0], h)),
        "multi_nn": (te.play_games_multi_nn_vs_pubeval, (files.files[1], files.files[0], h)),
        "3nn": (te.play_games_3nn_vs_pubeval, (files.files[1], files.files[2], files.files[0], h, h, h)),
        "5nn": (te.play_games_5nn_vs_pubeval, (*files.paths(5), *files.sizes(5))),
        "5nn_self": (te.play_games_5nn_vs_self, (*files.paths(5), *files.sizes(5))),
        "pair": (te.play_games_pair_vs_pubeval, (files.paths(17), files.sizes(17))),
        "pair_self": (te.play_games_pair_vs_self, (files.paths(17), files.sizes(17))),
        "multipy": (te.play_games_multipy_vs_pubeval, (search(files, 2),)),
    }[kind]


def search(files, n_plies):
    return te.create_multipy_5nn(*files.paths(5), *files.sizes(5), n_plies=n_plies)


@pytest.mark.parametrize(
    "kind", ["pubeval", "nn", "multi_nn", "3nn", "5nn", "5nn_self", "pair", "pair_self", "multipy"])
def test_every_game_is_counted_once_and_repeats_for_a_seed(network_files, kind):
    play, args = series(kind, network_files)
    s = play(*args, n_games=24, seed=7, n_threads=3)
    c = counters(s)
    assert c[0] == 24 == sum(c[1:])
    assert counters(play(*args, n_games=24, seed=7, n_threads=3)) == c
    assert counters(play(*args, n_games=24, seed=8, n_threads=3)) != c
    # One game always runs on the calling thread with the seed itself.
    assert counters(play(*args, n_games=1, seed=5, n_threads=4)) == counters(play(*args, n_games=1, seed=5, n_threads=1))


def test_a_one_ply_search_plays_as_its_networks(network_files):
    args = (*network_files.paths(5), *network_files.sizes(5))
    for seed, n_threads in ((3, 1), (4, 2)):
        expected = counters(te.play_games_5nn_vs_pubeval(*args, n_games=20, seed=seed, n_threads=n_threads))
        assert counters(te.play_games_multipy_vs_pubeval(search(network_files, 1), n_games=20, seed=seed,
                                                         n_threads=n_threads)) == expected


@pytest.mark.parametrize("strategy", [None, "gameplan"])
def test_a_search_series_takes_only_a_search(network_files, strategy):
    s = strategy and te.GamePlanStrategy(*network_files.paths(5), *network_files.sizes(5))
    with pytest.raises(TypeError, match="incompatible function arguments"):
        te.play_games_multipy_vs_pubeval(s, n_games=1)


def test_no_games_and_points_per_game():
    s = te.play_games_pubeval(0)
    assert counters(s) == [0] * 7
    assert s.avg_ppg() == 0.0
    s = te.play_games_pubeval(100, seed=7, n_threads=1)
    assert counters(te.play_games_pubeval(100, seed=7, n_threads=1)) == counters(s)
    points = s.p1_wins - s.p2_wins + 2 * (s.p1_gammons - s.p2_gammons) + 3 * (s.p1_backgammons - s.p2_backgammons)
    assert s.avg_ppg() == points / 100


def test_game_stats_is_read_only_and_not_constructible():
    s = te.play_games_pubeval(3)
    with pytest.raises(AttributeError):
        s.n_games = 4
    with pytest.raises(TypeError):
        te.GameStats()


@pytest.mark.parametrize("seed", [-1, 2**32])
def test_seed_is_an_unsigned_32_bit_integer(seed):
    with pytest.raises(TypeError):
        te.play_games_pubeval(10, seed=seed)


def test_weight_files_that_cannot_be_loaded(tmp_path, network_files):
    missing = str(tmp_path / "missing.bin")
    with pytest.raises(RuntimeError, match="^Failed to load weights from: " + missing):
        te.play_games_nn_vs_pubeval(missing)
    with pytest.raises(RuntimeError):
        te.play_games_pair_vs_self(network_files.paths(16), network_files.sizes(16))


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_long_series(threads):
    # The timer thread can only fire while the series has the interpreter
    # lock released; the interrupt then ends the series.
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            te.play_games_pubeval(2_000_000, n_threads=threads)
    finally:
        timer.cancel()

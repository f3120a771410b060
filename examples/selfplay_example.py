"""A series of a network strategy against the public evaluator: points per game with their standard error.

Usage:
    selfplay_example.py [--games N] [--seed N] [--threads N] [--hidden N] [--weights FILE]

Without --weights a network with 196 inputs and seeded random weights is saved
to a temporary file (trained weights come later), so expect it to lose. The
series is reproducible for a seed and a thread count; Ctrl-C stops it.
"""

import argparse
import math
import pathlib
import tempfile

import tavrin_engine as te

OUTCOMES = [
    ("single wins", "p1_wins", 1),
    ("gammon wins", "p1_gammons", 2),
    ("backgammon wins", "p1_backgammons", 3),
    ("single losses", "p2_wins", -1),
    ("gammon losses", "p2_gammons", -2),
    ("backgammon losses", "p2_backgammons", -3),
]


def points_per_game(stats):
    """(mean, standard error) of the first player's points per game."""
    n = stats.n_games
    if n == 0:
        return 0.0, 0.0
    mean = stats.avg_ppg()
    if n == 1:
        return mean, 0.0
    square_sum = sum(getattr(stats, field) * points * points for _, field, points in OUTCOMES)
    variance = (square_sum - n * mean * mean) / (n - 1)
    return mean, math.sqrt(max(variance, 0.0) / n)


def report(stats):
    lines = [f"games: {stats.n_games}"]
    for name, field, _ in OUTCOMES:
        count = getattr(stats, field)
        share = 100.0 * count / stats.n_games if stats.n_games else 0.0
        lines.append(f"  {name:<18} {count:>7}  {share:5.1f}%")
    mean, se = points_per_game(stats)
    lines.append(f"points per game: {mean:+.4f} +- {se:.4f} (standard error)")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--threads", type=int, default=0, help="0: one per hardware thread")
    parser.add_argument("--hidden", type=int, default=120)
    parser.add_argument("--weights", help="weight file of a 196-input network (default: seeded random weights)")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as folder:
        path = args.weights
        if path is None:
            path = str(pathlib.Path(folder) / "random.bin")
            if not te.NeuralNetwork(args.hidden, 196, 0.1, args.seed).save_weights(path):
                raise SystemExit(f"cannot write {path}")
        stats = te.play_games_nn_vs_pubeval(
            path, n_hidden=args.hidden, n_games=args.games, seed=args.seed, n_threads=args.threads
        )
    print("network (first player) against the public evaluator")
    print(report(stats))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

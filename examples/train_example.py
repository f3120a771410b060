"""Train a small network by TD(0) self-play, then play it against the public evaluator.

Usage:
    train_example.py [--games N] [--hidden N] [--alpha X] [--seed N] [--match N] [--models-dir DIR]

The network (196 inputs, Tesauro encoding) learns from games against itself;
progress lines appear every fifth of the run, and the weights and the history
file go to --models-dir (a temporary folder by default). Then the network as
it was built and the trained network each play --match games against the
public evaluator, loaded with the hidden size they were trained with (every
function that loads weights takes it). Ctrl-C stops training between games
and keeps the files of the last report.
"""

import argparse
import math
import pathlib
import tempfile

import tavrin_engine as te


def points_per_game(stats):
    """(mean, standard error) of the network's points per game."""
    n = stats.n_games
    mean = stats.avg_ppg()
    if n < 2:
        return mean, 0.0
    square_sum = (stats.p1_wins + stats.p2_wins + 4 * (stats.p1_gammons + stats.p2_gammons)
                  + 9 * (stats.p1_backgammons + stats.p2_backgammons))
    variance = (square_sum - n * mean * mean) / (n - 1)
    return mean, math.sqrt(max(variance, 0.0) / n)


def report(label, stats):
    mean, error = points_per_game(stats)
    wins = stats.p1_wins + stats.p1_gammons + stats.p1_backgammons
    print(f"{label:>9}: {wins}/{stats.n_games} games won, {mean:+.3f} +- {error:.3f} "
          "points per game against the public evaluator")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=5000, help="training games")
    parser.add_argument("--hidden", type=int, default=40, help="hidden units")
    parser.add_argument("--alpha", type=float, default=0.3, help="learning rate")
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--match", type=int, default=2000, help="games against the public evaluator")
    parser.add_argument("--models-dir", help="folder for the weight and history files")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(args.models_dir or scratch)
        untrained = str(folder / "untrained.weights")
        te.NeuralNetwork(args.hidden, 196, 0.1, args.seed).save_weights(untrained)

        result = te.td_train(n_games=args.games, alpha=args.alpha, n_hidden=args.hidden, seed=args.seed,
                             benchmark_interval=max(1, args.games // 5), model_name="example",
                             models_dir=str(folder))
        rate = result.games_played / result.total_seconds if result.total_seconds > 0 else 0.0
        print(f"\nTrained {result.games_played} games in {result.total_seconds:.1f} s ({rate:.0f} games/s)\n")

        # Whatever loads the weights needs the hidden size they were trained with: no function reads it from
        # the file, and the defaults differ (120 here; 80/120 for td_train_gameplan's networks against 120/250
        # for the search and rollout factories, see docs/training.md).
        for label, weights in (("untrained", untrained), ("trained", str(folder / "example.weights"))):
            stats = te.play_games_nn_vs_pubeval(weights, n_hidden=args.hidden, n_games=args.match,
                                                seed=args.seed + 1)
            report(label, stats)


if __name__ == "__main__":
    main()

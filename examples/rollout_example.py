"""Roll out a position with a live progress bar and print the result with its standard errors.

Usage:
    rollout_example.py [--board N,N,...(26)] [--dice D1 D2] [--trials N] [--depth N]
                       [--threads N] [--seed N] [--dir FOLDER]

Five networks with seeded random weights (trained weights come later) are
saved as FOLDER/purerace.bin ... FOLDER/anchoring.bin (a temporary folder by
default) and wrapped in a rollout strategy. The example picks the base
strategy's play for the roll, rolls the resulting position out (cubeless and
cubeful, money play, centred cube) and takes the cube action of the starting
position by rollout. A tqdm bar shows the trials as the progress callback
reports them (a plain text bar when tqdm is not installed); Ctrl-C stops the
rollout at once.
"""

import argparse
import pathlib
import sys
import tempfile

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]
HIDDEN = {"purerace": 120, "racing": 250, "attacking": 250, "priming": 250, "anchoring": 250}
OUTCOMES = ["win", "win gammon", "win backgammon", "lose gammon", "lose backgammon"]


def save_networks(folder, seed):
    paths = []
    for i, plan in enumerate(PLANS):
        path = str(pathlib.Path(folder) / f"{plan}.bin")
        if not te.NeuralNetwork(HIDDEN[plan], 196 if plan == "purerace" else 244, 0.1, seed + i).save_weights(path):
            raise SystemExit(f"cannot write {path}")
        paths.append(path)
    return paths


class TextBar:
    """A minimal stand-in for tqdm: one line redrawn in place."""

    def __init__(self, total, desc):
        self.total, self.desc, self.n = total, desc, 0

    def update(self, k):
        self.n += k
        width = 30
        filled = width * self.n // max(self.total, 1)
        sys.stderr.write(f"\r{self.desc}: [{'#' * filled}{'.' * (width - filled)}] {self.n}/{self.total}")
        sys.stderr.flush()

    def close(self):
        sys.stderr.write("\n")


def progress_bar(total, desc):
    try:
        from tqdm import tqdm
    except ImportError:
        return TextBar(total, desc)
    return tqdm(total=total, desc=desc, unit="trial")


def with_progress(desc, total, run):
    """Runs run(progress) with a bar fed by the rollout's progress reports.

    Reports arrive from the rollout's worker threads (under the interpreter
    lock), possibly out of order: the bar keeps the largest count seen."""
    bar = progress_bar(total, desc)
    shown = 0

    def progress(done, total_):
        nonlocal shown
        if done > shown:
            bar.update(done - shown)
            shown = done

    try:
        return run(progress)
    finally:
        bar.close()


def print_probs(result):
    for name, p, se in zip(OUTCOMES, result["probs"], result["prob_std_errors"]):
        print(f"  {name:16s} {p:7.4f} +- {se:.4f}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--board", type=lambda t: [int(x) for x in t.split(",")], default=START)
    parser.add_argument("--dice", type=int, nargs=2, default=[3, 1])
    parser.add_argument("--trials", type=int, default=1296)
    parser.add_argument("--depth", type=int, default=7, help="truncation depth (0: play every trial to the end)")
    parser.add_argument("--threads", type=int, default=0, help="0: one per hardware thread")
    parser.add_argument("--seed", type=int, default=42)
    parser.add_argument("--dir", help="folder for the weight files (default: a temporary folder)")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as tmp:
        paths = save_networks(args.dir or tmp, 1)
        strategy = te.create_rollout_5nn(
            *paths, **{f"n_hidden_{plan}": HIDDEN[plan] for plan in PLANS},
            n_trials=args.trials, truncation_depth=args.depth, n_threads=args.threads, seed=args.seed)

        plays = te.possible_moves(args.board, *args.dice)
        base = te.GamePlanStrategy(*paths, *(HIDDEN[plan] for plan in PLANS))
        play = max(plays, key=lambda b: base.evaluate_board(b, args.board)["equity"]) if plays else args.board
        print(f"Position after {args.dice[0]}-{args.dice[1]}: {play}")

        cubeless = with_progress("cubeless rollout", args.trials,
                                 lambda progress: strategy.evaluate_board(play, args.board, progress=progress))
        print(f"Cubeless equity {cubeless['equity']:+.4f} +- {cubeless['std_error']:.4f} "
              f"({args.trials} trials, variance reduced)")
        print_probs(cubeless)

        cubeful = with_progress(
            "cubeful rollout", args.trials,
            lambda progress: strategy.cubeful_evaluate_board(play, args.board, owner=te.CubeOwner.CENTERED,
                                                             progress=progress))
        print(f"Cubeful equity  {cubeful['cubeful_equity']:+.4f} +- {cubeful['cubeful_se']:.4f}")

        cube = with_progress(
            "cube action", args.trials,
            lambda progress: strategy.cube_decision(args.board, owner=te.CubeOwner.CENTERED, progress=progress))
        action = ("no double" if not cube["should_double"]
                  else "double, take" if cube["should_take"] else "double, pass")
        print(f"Cube action of the starting position: {action}")
        print(f"  no double   {cube['equity_nd']:+.4f} +- {cube['equity_nd_se']:.4f}")
        print(f"  double/take {cube['equity_dt']:+.4f} +- {cube['equity_dt_se']:.4f}")
        print(f"  double/pass {cube['equity_dp']:+.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

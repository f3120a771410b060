"""The five game-plan networks: build a strategy from weight files, rank the plays of a roll and take a cube decision.

Usage:
    gameplan_example.py [--board N,N,...(26)] [--dice D1 D2] [--dir FOLDER] [--seed N]

Five networks are created with seeded random weights (trained weights come
later) and saved as FOLDER/purerace.bin ... FOLDER/anchoring.bin (a temporary
folder by default): the purerace network has 196 inputs and 80 hidden units,
the other four 244 inputs and 120 hidden units. A GamePlanStrategy and
create_strategy("5nn", ...) are built from those files; the network of the
position's game plan ranks every legal play of the roll, and the one-ply cube
decision of the player on roll is taken from the same files.
"""

import argparse
import pathlib
import tempfile

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]
PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]
HIDDEN = {"purerace": 80, "racing": 120, "attacking": 120, "priming": 120, "anchoring": 120}


def save_networks(folder, seed):
    """One seeded network per game plan, saved in plan order; returns the paths."""
    paths = []
    for i, plan in enumerate(PLANS):
        path = str(pathlib.Path(folder) / f"{plan}.bin")
        inputs = 196 if plan == "purerace" else 244
        if not te.NeuralNetwork(HIDDEN[plan], inputs, 0.1, seed + i).save_weights(path):
            raise SystemExit(f"cannot write {path}")
        paths.append(path)
    return paths


def rank_plays(strategy, board, d1, d2):
    """(play, equity) for every legal play, best first; the position before the move picks the network."""
    plays = te.possible_moves(board, d1, d2)
    scored = [(play, strategy.evaluate_board(play, board)["equity"]) for play in plays]
    return sorted(scored, key=lambda item: item[1], reverse=True)


def cube_decision(board, paths):
    sizes = {f"n_hidden_{plan}": HIDDEN[plan] for plan in PLANS}
    weights = {f"{plan}_weights": path for plan, path in zip(PLANS, paths)}
    return te.evaluate_cube_decision(board, **weights, **sizes)


def describe_play(board, play):
    """The points whose count changed, as before->after."""
    return " ".join(f"{i}:{board[i]}->{play[i]}" for i in range(26) if board[i] != play[i]) or "(no move)"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--board", type=lambda t: [int(x) for x in t.split(",")], default=START)
    parser.add_argument("--dice", type=int, nargs=2, default=[3, 1])
    parser.add_argument("--dir", help="folder for the weight files (default: a temporary folder)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    if len(args.board) != 26:
        parser.error("the board needs 26 entries")
    if not all(1 <= d <= 6 for d in args.dice):
        parser.error("dice run from 1 to 6")

    with tempfile.TemporaryDirectory() as tmp:
        paths = save_networks(args.dir or tmp, args.seed)
        strategy = te.GamePlanStrategy(*paths, *HIDDEN.values())
        by_name = te.create_strategy("5nn", paths, list(HIDDEN.values()))

        print(f"game plan: {te.classify_game_plan(args.board)} (opponent: "
              f"{te.classify_game_plan(te.flip_board(args.board))})")
        print(f"plays of {args.dice[0]}-{args.dice[1]}, best first:")
        ranked = rank_plays(strategy, args.board, *args.dice)
        for play, equity in ranked:
            same = by_name.evaluate_board(play, args.board)["equity"] == equity
            print(f"  {equity:+.4f}  {describe_play(args.board, play)}{'' if same else '  (create_strategy differs!)'}")

        d = cube_decision(args.board, paths)
        print("cube decision (one ply, money, centred cube):")
        print("  probs " + " ".join(f"{p:.3f}" for p in d["probs"]) + f"  cubeless {d['cubeless_equity']:+.4f}")
        print(f"  no double {d['equity_nd']:+.4f}  double/take {d['equity_dt']:+.4f}  double/pass {d['equity_dp']:+.4f}")
        verdict = "double" if d["should_double"] else "no double"
        print(f"  {verdict}, {'take' if d['should_take'] else 'pass'} (cube life {d['cube_x']:.2f})")


if __name__ == "__main__":
    main()

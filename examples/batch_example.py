"""Batch checker play: many positions and rolls analysed in one call, with a table of the best plays.

Usage:
    batch_example.py [--games N] [--threads N] [--top K] [--dir FOLDER] [--seed N] [--plies N]

The five game-plan networks are created with seeded random weights (trained
weights come later; see gameplan_example.py) and saved in FOLDER (a temporary
folder by default). A few named positions, each with a roll and a cube or
match state, and the positions of N games played with random legal plays are
handed to batch_checker_play in one call, which scores every legal play of
every roll at one ply on worker threads; with --plies N (2 or more) an N-ply
search over the same networks then rescores every play and gives the leading
ones N-ply probabilities. The table shows each roll's best play, its cubeful
and cubeless equity, the level it was evaluated at, the number of plays and how
far the next K-1 plays fall behind.
"""

import argparse
import pathlib
import random
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tavrin_engine as te  # noqa: E402
from gameplan_example import HIDDEN, START, describe_play, save_networks  # noqa: E402

C = te.CubeOwner
NAMED = [
    # name, board, dice, cube value, owner, (away1, away2, is_crawford) or None for money
    ("opening", START, (3, 1), 1, C.CENTERED, None),
    ("opening 5-away", START, (6, 4), 1, C.CENTERED, (5, 5, False)),
    ("blitz", [1, 0, 0, -1, 2, 2, 3, 0, 2, 0, 0, 1, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0], (5, 5), 2,
     C.PLAYER, None),
    ("bear-in", [0, 0, 0, 1, 2, 3, 3, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, -4, -3, -3, -3, -2, 0, 0, 0, 0], (6, 2), 1,
     C.CENTERED, (3, 4, False)),
    ("on the bar", [0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2], (4, 3),
     1, C.OPPONENT, None),
]


def request(board, dice, cube_value, owner, match):
    item = {"board": board, "die1": dice[0], "die2": dice[1], "cube_value": cube_value, "cube_owner": owner}
    if match:
        item.update(away1=match[0], away2=match[1], is_crawford=match[2])
    return item


def random_game_requests(games, rng):
    """(name, request) for every roll of games played with random legal plays."""
    out = []
    for g in range(games):
        board, turn = list(START), 0
        while True:
            dice = (rng.randint(1, 6), rng.randint(1, 6))
            out.append((f"game {g + 1} turn {turn + 1}", request(board, dice, 1, C.CENTERED, None)))
            play = rng.choice(te.possible_moves(board, *dice))
            if te.check_game_over(play):
                break
            board, turn = te.flip_board(play), turn + 1
    return out


def table(named_requests, results, top):
    lines = [f"{'position':<20} {'roll':<4} {'plays':>5} {'equity':>8} {'cubeless':>8} {'level':>5}  "
             f"{'behind (next plays)':<24} best play"]
    for (name, req), result in zip(named_requests, results):
        moves = result["moves"]
        best = moves[0]
        behind = " ".join(f"{m['equity_diff']:+.3f}" for m in moves[1:top])
        lines.append(f"{name:<20} {req['die1']}-{req['die2']:<2} {len(moves):>5} {best['equity']:>+8.4f} "
                     f"{best['cubeless_equity']:>+8.4f} {best['eval_level']:>5}  {behind:<24} "
                     f"{describe_play(req['board'], best['board'])}")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=2, help="random games whose rolls are added (default 2)")
    parser.add_argument("--threads", type=int, default=0, help="worker threads, 0 for one per hardware thread")
    parser.add_argument("--top", type=int, default=3, help="plays per roll in the table's 'behind' column")
    parser.add_argument("--dir", help="folder for the weight files (default: a temporary folder)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--plies", type=int, default=1, help="N-ply rescoring from 2 to 7 plies (default 1: none)")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as tmp:
        paths = save_networks(args.dir or tmp, args.seed)
        strategy = te.GamePlanStrategy(*paths, *HIDDEN.values())
        # The search loads its own copy of the networks.
        search = te.create_multipy_5nn(*paths, *HIDDEN.values(), n_plies=args.plies) if args.plies > 1 else None

    named = [(name, request(b, dice, cube, owner, match)) for name, b, dice, cube, owner, match in NAMED]
    named += random_game_requests(args.games, random.Random(args.seed))
    inputs = [req for _, req in named]
    started = time.perf_counter()
    if search is None:
        results = te.batch_checker_play(inputs, strategy, n_threads=args.threads)
    else:
        results = te.batch_checker_play(inputs, strategy, search, n_threads=args.threads)
    seconds = time.perf_counter() - started

    print(table(named, results, args.top))
    print(f"{len(named)} rolls, {sum(len(r['moves']) for r in results)} plays scored in {seconds:.3f} s "
          f"({len(named) / seconds:,.0f} rolls per second)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Bear-off probabilities from the one-sided bearoff database.

Usage:
    bearoff_example.py [--db PATH]

The first run generates the database (about a second) and saves it to PATH;
later runs load that file. It then shows, for a few races in which both sides
are bearing off, each side's expected number of rolls and effective pip count
(exact for each side) and the chances of the player on roll, combined from
the two sides' rows (an approximation: see docs/bearoff.md).
"""

import argparse
import os
import sys
import tempfile
import time

import tavrin_engine as te

DEFAULT_PATH = os.path.join(tempfile.gettempdir(), "tavrin_bearoff.bin")

# (description, player's checkers on points 1..6, opponent's on its points 1..6)
RACES = [
    ("one checker on point 6 each", [0, 0, 0, 0, 0, 1], [0, 0, 0, 0, 0, 1]),
    ("two on point 6 against two on point 1", [0, 0, 0, 0, 0, 2], [2, 0, 0, 0, 0, 0]),
    ("a close race of nine checkers", [1, 2, 2, 2, 1, 1], [2, 2, 2, 1, 1, 1]),
    ("fifteen on point 1 against fifteen on point 6", [15, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 15]),
    ("one checker left against a full home board", [0, 0, 0, 1, 0, 0], [3, 3, 3, 2, 2, 2]),
]


def race_board(player, opponent):
    board = [0] * 26
    for p in range(6):
        board[1 + p] = player[p]
        board[24 - p] = -opponent[p]
    return board


def open_database(path):
    db = te.BearoffDB()
    if os.path.exists(path) and db.load(path):
        print(f"loaded {path}")
        return db
    started = time.perf_counter()
    db.generate()
    print(f"generated the database in {time.perf_counter() - started:.2f} s")
    if db.save(path):
        print(f"saved it to {path} ({os.path.getsize(path):,} bytes)")
    else:
        print(f"could not save it to {path}", file=sys.stderr)
    return db


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--db", default=DEFAULT_PATH, help=f"database file (default: {DEFAULT_PATH})")
    args = parser.parse_args(argv)
    db = open_database(args.db)

    for name, player, opponent in RACES:
        board = race_board(player, opponent)
        assert db.is_bearoff(board)
        win, gammon_win, _, gammon_loss, _ = db.lookup_probs(board, post_move=False)
        equity = 2 * win - 1 + gammon_win - gammon_loss
        print(f"\n{name}")
        print(f"  player   points 1-6 {player}  expected rolls {db.get_mean_rolls(board, 0):6.3f}"
              f"  EPC {db.lookup_epc(board, 0):6.2f}")
        print(f"  opponent points 1-6 {opponent}  expected rolls {db.get_mean_rolls(board, 1):6.3f}"
              f"  EPC {db.lookup_epc(board, 1):6.2f}")
        print(f"  player on roll: win {win:.4f}  gammon win {gammon_win:.4f}  gammon loss {gammon_loss:.4f}"
              f"  cubeless equity {equity:+.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

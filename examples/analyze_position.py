"""Analyse a backgammon position: the board, pip counts, what kind of position it is, and every legal play of a roll.

Usage:
    analyze_position.py [--board N,N,...(26)] [--dice D1 D2]

The board is 26 comma-separated counts from the side of the player on move:
entry 0 is the opponent's bar, 1..24 the points (positive: the player's
checkers, negative: the opponent's), 25 the player's bar. The default is the
starting position with the roll 3-1.
"""

import argparse
import sys

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


def parse_board(text):
    try:
        board = [int(x) for x in text.replace(" ", "").split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("the board must be 26 comma-separated integers")
    if len(board) != 26:
        raise argparse.ArgumentTypeError(f"the board must have 26 entries, got {len(board)}")
    return board


def render(board):
    """The board as text: the player's checkers are X, the opponent's O."""

    def cell(n):
        if n == 0:
            return " . "
        return f"{abs(n):2d}{'X' if n > 0 else 'O'}"

    top = " ".join(f"{p:3d}" for p in range(13, 25))
    bottom = " ".join(f"{p:3d}" for p in range(12, 0, -1))
    lines = [
        top,
        " ".join(cell(board[p]) for p in range(13, 25)),
        "",
        " ".join(cell(board[p]) for p in range(12, 0, -1)),
        bottom,
        f"bar: X {board[25]}  O {board[0]}",
    ]
    return "\n".join(lines)


def describe_position(board):
    """The position's class, both sides' game plans, back-game category and phase, and a few features."""
    opponent_plan = te.classify_game_plan(te.flip_board(board))
    lines = [
        f"class: {te.classify_position(board)}",
        f"game plan: {te.classify_game_plan(board)} (opponent: {opponent_plan})",
        f"back game: {te.backgame_category(board)}, phase {te.backgame_phase(board)}",
        f"shots: {te.hitting_shots(board)}/36 hit, {te.double_hitting_shots(board)}/36 hit two",
        f"back escapes: {te.back_escapes(board)}/36, timing: {te.timing_feature(board)} pips",
        f"containment: {te.containment_feature(board):.3f}, mobility: {te.mobility_feature(board)}",
    ]
    return "\n".join(lines)


def describe_play(before, after):
    """Where checkers left and arrived, read from the difference of two boards."""
    left, arrived = [], []
    for p in range(1, 26):
        mine_before = max(before[p], 0)
        mine_after = max(after[p], 0)
        if mine_after < mine_before:
            left += ["bar" if p == 25 else str(p)] * (mine_before - mine_after)
        elif mine_after > mine_before:
            arrived += [str(p)] * (mine_after - mine_before)
    off = (15 - sum(max(x, 0) for x in after[1:26])) - (15 - sum(max(x, 0) for x in before[1:26]))
    arrived += ["off"] * off
    hits = after[0] - before[0]
    text = f"from {' '.join(left) or '-'} to {' '.join(arrived) or '-'}"
    return text + (f" ({hits} hit)" if hits else "")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--board", type=parse_board, default=START, help="26 comma-separated counts")
    parser.add_argument("--dice", type=int, nargs=2, default=[3, 1], metavar=("D1", "D2"))
    args = parser.parse_args(argv)
    board = args.board
    d1, d2 = args.dice
    if not (1 <= d1 <= 6 and 1 <= d2 <= 6):
        parser.error("dice must be between 1 and 6")

    print(render(board))
    player, opponent = te.pip_counts(board)
    print(f"\npips: player {player}, opponent {opponent}")

    over = te.check_game_over(board)
    if over:
        print(f"game over: {over:+d}")
        return 0
    print(describe_position(board))

    plays = te.possible_moves(board, d1, d2)
    print(f"\nroll {d1}-{d2}: {len(plays)} legal play(s)")
    for i, after in enumerate(plays, 1):
        print(f"{i:3d}. {describe_play(board, after):40s} {after}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

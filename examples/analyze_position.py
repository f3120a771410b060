"""Analyse a backgammon position: the board, pip counts, what kind of position it is, and every legal play of a roll.

Usage:
    analyze_position.py [--board N,N,...(26)] [--dice D1 D2]
                        [--weights FILE [--hidden N] [--inputs 196|244] [--plies N]]
                        [--probs P,P,P,P,P]
                        [--cube-weights F,F,F,F,F [--cube-hidden N,N,N,N,N]
                         [--cube-plies N] [--cube-details]]
                        [--cube N] [--owner centered|player|opponent]
                        [--away A1 A2 [--crawford]]
                        [--bearoff-db PATH]

The board is 26 comma-separated counts from the side of the player on move:
entry 0 is the opponent's bar (the opponent's checkers there as a positive
count: a checker the player hits adds 1), 1..24 the points (positive: the
player's checkers, negative: the opponent's), 25 the player's bar (a positive
count). The player moves from 24 towards 1. The default is the starting
position with the roll 3-1.

Every legal play of the roll is listed in the notation players read, from the
player's side: 24/21 24/23, 13/9, 6/off, bar/20* (* marks a hit, (2) a move
made twice). The list is in the move generator's order (sorted by resulting
board) and is not ranked. With --weights the plays are also ranked, best
first, by that network file's cubeless equity (one hidden layer of --hidden
units, 196 or 244 inputs). With --plies N (2 to 7) they are also ranked by an N-ply search over that
network: every play valued by looking N plies ahead over the dice rolls.

With --probs (the pre-roll chances of the player on move: win, gammon win,
backgammon win, gammon loss, backgammon loss) it also gives the one-ply cube
verdict for money play and, with --away, for that match score (points the
player and the opponent still need).

With --cube-weights (the five game-plan network files: pure race, racing,
attacking, priming, anchoring; hidden sizes --cube-hidden, default
200,400,400,400,400) it takes the player's cube decision by an N-ply search
(--cube-plies, default 2): no double, double/take or double/pass with the
equities of each, for the cube of --cube/--owner and, with --away, that match
score. --cube-details also lists, for each of the player's 21 rolls, the play
the search expects and the equity after it without and with the double, and
from 3 plies whether the opponent then doubles the player out.

With a saved bearoff database (--bearoff-db; examples/bearoff_example.py
writes one), a position in which both sides are bearing off also gets the
database's chances (each side's expected rolls are exact; the chances combine
the two sides' rows).
"""

import argparse
import sys

import tavrin_engine as te

START = [0, -2, 0, 0, 0, 0, 5, 0, 3, 0, 0, 0, -5, 5, 0, 0, 0, -3, 0, -5, 0, 0, 0, 0, 2, 0]


def parse_list(text, what, count, convert, kind):
    """count comma-separated values of one type, or an argparse error naming what they are."""
    try:
        values = [convert(x) for x in text.replace(" ", "").split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"the {what} must be {count} comma-separated {kind}")
    if len(values) != count:
        raise argparse.ArgumentTypeError(f"the {what} must have {count} entries, got {len(values)}")
    return values


def parse_board(text):
    return parse_list(text, "board", 26, int, "integers")


OWNERS = {"centered": te.CubeOwner.CENTERED, "player": te.CubeOwner.PLAYER, "opponent": te.CubeOwner.OPPONENT}


def parse_probs(text):
    probs = parse_list(text, "probabilities", 5, float, "numbers")
    if not all(0.0 <= p <= 1.0 for p in probs):
        raise argparse.ArgumentTypeError("each probability must lie between 0 and 1")
    return probs


def cube_action(should_double, should_take):
    """The cube action as players say it."""
    if should_double:
        return "double, " + ("take" if should_take else "pass")
    return "no double" + ("" if should_take else " (too good: play on)")


def cube_setting(cube_value, owner, away1, away2, is_crawford):
    """The cube and the score as text: money play when both away scores are 0."""
    where = "money" if away1 == 0 and away2 == 0 else f"{away1}-away/{away2}-away" + (" Crawford" if is_crawford else "")
    return f"{where}, cube {cube_value} {owner.name.lower()}"


def equities_line(nd, dt, dp, optimal):
    return f"  no double {nd:+.4f}  double/take {dt:+.4f}  double/pass {dp:+.4f}  -> {optimal:+.4f}"


def cube_verdict(probs, cube_value=1, owner=te.CubeOwner.CENTERED, away1=0, away2=0, is_crawford=False):
    """The one-ply cube decision for the player on roll as text: money play when both away scores are 0."""
    d = te.cube_decision_1ply(probs, cube_value, owner, away1=away1, away2=away2, is_crawford=is_crawford)
    return (
        f"cube verdict ({cube_setting(cube_value, owner, away1, away2, is_crawford)}): "
        f"{cube_action(d.should_double, d.should_take)}\n"
        + equities_line(d.equity_nd, d.equity_dt, d.equity_dp, d.optimal_equity)
    )


PLAN_NAMES = ["purerace", "racing", "attacking", "priming", "anchoring"]


def nply_cube_decision(board, weights, hidden, plies, cube_value=1, owner=te.CubeOwner.CENTERED, away1=0, away2=0,
                       is_crawford=False, details=False):
    """The N-ply cube decision of the five game-plan networks as text, with the per-roll details on request."""
    args = {f"{n}_weights": w for n, w in zip(PLAN_NAMES, weights)}
    args.update({f"n_hidden_{n}": h for n, h in zip(PLAN_NAMES, hidden)})
    r = te.cube_decision_nply(board, cube_value, owner, plies, away1=away1, away2=away2, is_crawford=is_crawford,
                              incl_2ply_details=details, **args)
    win, gammon, backgammon, gammon_loss, backgammon_loss = r["probs"]
    lines = [
        f"{plies}-ply cube decision ({cube_setting(cube_value, owner, away1, away2, is_crawford)}): "
        f"{cube_action(r['should_double'], r['should_take'])}",
        equities_line(r["equity_nd"], r["equity_dt"], r["equity_dp"], r["optimal_equity"]),
        f"  {plies}-ply chances: win {win:.4f} (gammon {gammon:.4f}, backgammon {backgammon:.4f}),"
        f" lose {1 - win:.4f} (gammon {gammon_loss:.4f}, backgammon {backgammon_loss:.4f}),"
        f" cubeless equity {r['cubeless_equity']:+.4f}",
    ]
    if details:
        lines.append("  per roll: the play, then the equity after it without | with the double (per current cube)")
        rolls = roll_equities(r["details"], cube_value, away1, away2, is_crawford)
        for nd, dt, (nd_equity, dt_equity) in zip(r["details"]["nd"], r["details"]["dt"], rolls):
            dice = (nd["die1"], nd["die2"])
            line = f"  {dice[0]}-{dice[1]}  {nd_equity:+.4f} | {dt_equity:+.4f}  "
            line += play_notation(board, nd["checkers"], dice)
            after_nd, after_dt = roll_outcome(nd), roll_outcome(dt)
            if after_nd:
                line += f"; {after_nd}"
            if after_dt != after_nd:
                line += f"; doubled: {after_dt}"
            lines.append(line)
    return "\n".join(lines)


def roll_equities(details, cube_value=1, away1=0, away2=0, is_crawford=False):
    """Per roll, the equities after the play without and with the double, both per current cube.

    Money details already count the doubled cube twice; in a match the double/take
    branch records equity of the doubled cube, turned here through the match
    winning chances into equity of the current one. Weighted by the rolls, the
    pairs average to the decision's no-double and double/take equities."""
    pairs = []
    for nd, dt in zip(details["nd"], details["dt"]):
        dt_equity = dt["cubeful_equity"]
        if away1 or away2:
            mwc = te.eq2mwc(dt_equity, away1, away2, 2 * cube_value, is_crawford)
            dt_equity = te.mwc2eq(mwc, away1, away2, cube_value, is_crawford)
        pairs.append((nd["cubeful_equity"], dt_equity))
    return pairs


def roll_outcome(detail):
    """What follows the play of one roll: the game ends, the opponent doubles the player out, or its worst reply."""
    if te.check_game_over(detail["checkers"]):
        return "game over"
    if "opponent_dp" in detail:
        return "the opponent doubles, pass"
    if "opponent_rolls" in detail:
        worst = min(detail["opponent_rolls"], key=lambda o: o["cubeful_equity"])
        return f"worst reply {worst['die1']}-{worst['die2']} {worst['cubeful_equity']:+.4f}"
    return ""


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


def single_die_steps(before, after, dice):
    """Single-die steps (from, to, hit) that play the roll from before to after: from 25 is the bar, to 0 off."""
    if before == after:
        return []
    for i, die in enumerate(dict.fromkeys(dice)):
        rest = list(dice)
        rest.remove(die)
        for move in te.possible_single_die_moves(before, die):
            found = single_die_steps(move["board"], after, rest)
            if found is not None:
                return [(move["from"], move["to"], move["board"][0] > before[0])] + found
    return None


def play_notation(before, after, dice):
    """The play from before to after in players' notation: 24/21 24/23, 13/9, 6/off, bar/20*, 8/5(2)."""
    d1, d2 = dice
    steps = single_die_steps(before, after, [d1] * 4 if d1 == d2 else [d1, d2])
    if not steps:
        return "no play"
    moves = []  # [start, [(landing, hit), ...]]: one checker's way, steps of the same checker chained
    for start, landing, hit in steps:
        chain = next((m for m in reversed(moves) if m[1][-1][0] == start and start != 0), None)
        if chain is None:
            moves.append([start, [(landing, hit)]])
        else:
            chain[1].append((landing, hit))

    def point(p):
        return "bar" if p == 25 else "off" if p == 0 else str(p)

    texts = []
    for start, way in sorted(moves, key=lambda m: (-m[0], -m[1][-1][0])):
        # Points passed on the way are written only where the checker hit.
        shown = [(p, hit) for i, (p, hit) in enumerate(way) if hit or i == len(way) - 1]
        texts.append(point(start) + "".join(f"/{point(p)}{'*' if hit else ''}" for p, hit in shown))
    counts = {text: texts.count(text) for text in texts}
    return " ".join(text if n == 1 else f"{text}({n})" for text, n in counts.items())


def rank_plays(board, plays, weights, n_hidden=120, n_inputs=196):
    """The plays with the network's cubeless equity of each, best first."""
    network = te.NNStrategy(weights, n_hidden, n_inputs)
    ranked = [(after, network.evaluate_board(after, board)["equity"]) for after in plays]
    ranked.sort(key=lambda r: r[1], reverse=True)
    return ranked


def rank_plays_nply(board, plays, weights, plies, n_hidden=120, n_inputs=196):
    """The plays with their N-ply cubeless equity by a search over the network, best first."""
    search = te.create_multipy_nn(weights, n_hidden, n_inputs, n_plies=plies)
    ranked = [(after, search.evaluate_board(after, board)["equity"]) for after in plays]
    ranked.sort(key=lambda r: r[1], reverse=True)
    return ranked


def show_bearoff(path, board):
    """The database's chances of the player on roll when it covers the position."""
    db = te.BearoffDB()
    if not db.load(path):
        print(f"\n{path} is not a bearoff database", file=sys.stderr)
        return
    if not db.is_bearoff(board):
        print("\nnot a bear-off position: the bearoff database does not cover it")
        return
    win, gammon_win, _, gammon_loss, _ = db.lookup_probs(board, post_move=False)
    print(f"\nbear-off database, player on roll: win {win:.4f}, gammon win {gammon_win:.4f}, "
          f"gammon loss {gammon_loss:.4f}")
    print(f"expected rolls: player {db.get_mean_rolls(board, 0):.3f}, opponent {db.get_mean_rolls(board, 1):.3f}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--board", type=parse_board, default=START, help="26 comma-separated counts")
    parser.add_argument("--dice", type=int, nargs=2, default=[3, 1], metavar=("D1", "D2"))
    parser.add_argument("--weights", help="network weight file to rank the plays with")
    parser.add_argument("--hidden", type=int, default=120, help="hidden units of the network (default 120)")
    parser.add_argument("--inputs", type=int, choices=[196, 244], default=196, help="network inputs (default 196)")
    parser.add_argument("--plies", type=int, default=1, help="also rank the plays by an N-ply search (2 to 7)")
    parser.add_argument("--probs", type=parse_probs, help="5 comma-separated pre-roll probabilities")
    parser.add_argument("--cube-weights", type=lambda t: parse_list(t, "cube weights", 5, str, "file names"),
                        help="the five game-plan network files for the N-ply cube decision")
    parser.add_argument("--cube-hidden", type=lambda t: parse_list(t, "cube hidden sizes", 5, int, "integers"),
                        default=[200, 400, 400, 400, 400], help="their hidden sizes (default 200,400,400,400,400)")
    parser.add_argument("--cube-plies", type=int, default=2, help="depth of the N-ply cube decision (1 to 7)")
    parser.add_argument("--cube-details", action="store_true", help="list the N-ply cube decision's rolls")
    parser.add_argument("--cube", type=int, default=1, help="cube value (default 1)")
    parser.add_argument("--owner", choices=sorted(OWNERS), default="centered", help="cube owner (default centered)")
    parser.add_argument("--away", type=int, nargs=2, metavar=("A1", "A2"), help="match score: points still needed")
    parser.add_argument("--crawford", action="store_true", help="this game is the Crawford game")
    parser.add_argument("--bearoff-db", metavar="PATH", help="saved bearoff database file")
    args = parser.parse_args(argv)
    board = args.board
    d1, d2 = args.dice
    if not (1 <= d1 <= 6 and 1 <= d2 <= 6):
        parser.error("dice must be between 1 and 6")
    if args.cube < 1:
        parser.error("the cube value must be at least 1")
    if args.away and min(args.away) < 1:
        parser.error("away scores must be at least 1")
    if not 1 <= args.plies <= 7:
        parser.error("--plies must be between 1 and 7")
    if not 1 <= args.cube_plies <= 7:
        parser.error("--cube-plies must be between 1 and 7")
    if args.cube_details and args.cube_plies < 2:
        parser.error("--cube-details needs --cube-plies 2 or more")

    print(render(board))
    player, opponent = te.pip_counts(board)
    print(f"\npips: player {player}, opponent {opponent}")

    if args.probs:
        owner = OWNERS[args.owner]
        print()
        print(cube_verdict(args.probs, args.cube, owner))
        if args.away:
            print(cube_verdict(args.probs, args.cube, owner, *args.away, args.crawford))

    over = te.check_game_over(board)
    if over:
        print(f"game over: {over:+d}")
        return 0
    print(describe_position(board))
    if args.bearoff_db:
        show_bearoff(args.bearoff_db, board)
    if args.cube_weights:
        away1, away2 = args.away or (0, 0)
        try:
            text = nply_cube_decision(board, args.cube_weights, args.cube_hidden, args.cube_plies, args.cube,
                                      OWNERS[args.owner], away1, away2, args.crawford, args.cube_details)
        except (RuntimeError, ValueError) as e:
            print(f"error: {e}", file=sys.stderr)
            return 1
        print()
        print(text)

    plays = te.possible_moves(board, d1, d2)
    if plays == [board]:
        print(f"\nroll {d1}-{d2}: no legal play, the position stays as it is")
        return 0
    print(f"\nroll {d1}-{d2}: {len(plays)} legal play(s), in the move generator's order")
    for i, after in enumerate(plays, 1):
        print(f"{i:3d}. {play_notation(board, after, args.dice)}")

    if not args.weights:
        print("\n(pass --weights FILE to rank the plays with a network)")
        return 0
    try:
        ranked = rank_plays(board, plays, args.weights, args.hidden, args.inputs)
    except (RuntimeError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    print("\nplays ranked by the network's cubeless equity:")
    for i, (after, equity) in enumerate(ranked, 1):
        print(f"{i:3d}. {equity:+8.4f}  {play_notation(board, after, args.dice)}")
    if args.plies > 1:
        ranked = rank_plays_nply(board, plays, args.weights, args.plies, args.hidden, args.inputs)
        print(f"\nplays ranked by a {args.plies}-ply search:")
        for i, (after, equity) in enumerate(ranked, 1):
            print(f"{i:3d}. {equity:+8.4f}  {play_notation(board, after, args.dice)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

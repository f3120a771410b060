// Legal move generation. A play is identified by the position it produces; the
// lists hold resulting Boards from the mover's side (not flipped).
//
// Boards are not validated beyond the checker limit (checker_limit.h): each
// generator throws std::invalid_argument for a board over it.
#pragma once

#include "engine/board/board.h"
#include "engine/isa/copies.h"

namespace tavrin {

TAVRIN_ISA_BEGIN

// Appends every position reachable by playing one die, in increasing order of
// the point the checker leaves. Dice outside 1..6 have no play.
void possible_boards_one_die(const Board& board, int die, Boards& out);

// Distinct positions after the roll, sorted lexicographically (entry 0 first).
// Never empty: with no legal play the unchanged board is the only entry.
void possible_boards(const Board& board, int d1, int d2, Boards& out);
Boards possible_boards(const Board& board, int d1, int d2);

// Same set as possible_boards, in order of discovery (depends on the order of
// the two dice). Duplicates are removed with a per-thread hash set.
void possible_boards_unsorted(const Board& board, int d1, int d2, Boards& out);

// Sorts and removes duplicates in place.
void dedupe_boards(Boards& boards);

TAVRIN_ISA_END
}  // namespace tavrin

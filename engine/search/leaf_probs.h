// One-ply probabilities of the leaves and candidate moves of the cubeful
// recursion. Both functions see through BearoffStrategy wrappers, so bearoff
// positions are answered from the database and never reach a network; the
// pair strategies evaluate the candidates that share a network with one full
// pass and incremental passes from it, and a BackgameAwarePairStrategy
// evaluates every contact leaf with the network pinned at the search root.
#pragma once

#include "engine/board/board.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"

namespace tavrin {

// Probs of a post-move board from its mover's side. race is the race test of
// the node the board was reached from; pin the root's network (-1: none).
Probs leaf_probs_1ply(const Strategy& strategy, const Board& board, bool race, int pin);

// probs[indices[i]] for i < count: the Probs of boards[indices[i]], none of
// them a finished game.
void batch_leaf_probs(const Strategy& strategy, const Boards& boards, const int* indices, int count, Probs* probs,
                      int pin);

// Whether batch_leaf_probs gives every board the value it gives that board
// in any other list: the five-network strategy, under any bearoff wrappers
// (the pair strategies' incremental passes depend on the list).
bool leaf_probs_per_board(const Strategy& strategy);

}  // namespace tavrin

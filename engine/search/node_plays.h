// The one-ply probabilities of the plays met at one node of the cubeful
// recursion: different rolls often reach the same play (a checker run 7 pips
// with 6-1, 5-2 or 4-3), and each is evaluated once per node. Used only with
// an evaluator whose value of a play does not depend on the list it comes in
// (leaf_probs_per_board), so a recorded value is the one a new evaluation
// would give.
//
// A node's rolls run one after another on one thread when it has such a
// table (a node that runs its rolls on the pool has none); the table is the
// node's per-thread scratch of its nesting level, reused without allocating.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/probs.h"

namespace tavrin::search_detail {

class NodePlays {
 public:
  NodePlays();
  // Forgets every play, keeping the storage.
  void clear();
  // The probabilities recorded for board, whose play_hash is h, or null.
  const Probs* find(const Board& board, uint64_t h) const;
  // Records them; nothing once the table holds kMaxPlays plays.
  void insert(const Board& board, uint64_t h, const Probs& p);

 private:
  static constexpr int kSlotBits = 11;
  static constexpr uint32_t kMaxPlays = 3u << (kSlotBits - 2);  // 3/4 of the slots
  struct Slot {
    uint32_t generation;  // of the node that filled it; older ones are empty
    uint32_t tag;         // high bits of the hash, checked before whole boards
    uint32_t play;        // into boards_ and probs_
  };
  std::vector<Slot> slots_;
  uint32_t generation_ = 1;
  std::vector<Board> boards_;
  std::vector<Probs> probs_;
};

// A hash of a play for NodePlays: independent products of its 64-bit words, mixed.
uint64_t play_hash(const Board& b);

}  // namespace tavrin::search_detail

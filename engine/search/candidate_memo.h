// The one-ply probabilities of the candidate lists of the cubeful
// recursion, kept for the length of one call so that a second search of the
// same tree (the cubeless probabilities after an N-ply cube decision, which
// walk the same nodes but choose moves by another cube state) reads them
// instead of evaluating the candidates again.
//
// An entry is one roll of one node: the node board, the roll, the strategy
// object, the pinned network and the reply pre-filter that shortened the
// list (none when it was not applied) fix the candidate list, and with it
// every probability of the batch (the pair strategies' incremental passes
// depend on the whole list, so single boards are never memoised). A hit
// gives the very numbers a new evaluation would, so results do not depend
// on whether, or by which thread, an entry was filled.
//
// The memo of a call belongs to the thread that opened the CandidateMemoScope
// (one per nesting level, reused by later calls without allocating); searches
// started on that thread while the scope lives fill and read it, from any
// pool thread, under its mutex. It keeps at most kCandidateMemoEntries rolls
// and kCandidateMemoProbs probabilities; once full, further rolls are simply
// evaluated.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/board/board.h"
#include "engine/cube/probs.h"
#include "engine/eval/strategy.h"
#include "engine/search/scratch.h"

namespace tavrin {

inline constexpr int kCandidateMemoEntries = 1 << 14;
inline constexpr int kCandidateMemoProbs = 1 << 18;

// What fixes one roll's candidate list and its probabilities.
struct CandidateListKey {
  Board board;                // the node, its roller on roll
  int roll;                   // index into ALL_ROLLS
  const Strategy* strategy;   // evaluates the list
  uint64_t strategy_id;       // its eval_id (addresses can be reused)
  int pin;                    // pinned network, -1 for none
  const Strategy* prefilter;  // the pre-filter that shortened the list, or null
  uint64_t prefilter_id;
  int keep;                   // what the pre-filter kept (0 without one)
  int count;                  // candidates in the list
  bool operator==(const CandidateListKey&) const = default;
};

class CandidateMemo {
 public:
  // Copies the key's count probabilities to probs; false when absent.
  bool find(const CandidateListKey& key, Probs* probs);
  // Keeps a copy of count probabilities, unless the memo is full.
  void store(const CandidateListKey& key, const Probs* probs);
  // Forgets every entry, keeping the storage.
  void clear();
  // Rolls kept now.
  int entries();

 private:
  struct Entry {
    CandidateListKey key;
    uint32_t first;  // into probs_
  };
  struct Slot {
    uint32_t generation;  // of the call that filled it; older ones are empty
    uint32_t entry;
  };
  // The key's slot, or the empty slot where it would go; -1 when its probe
  // run is full.
  int find_slot(const CandidateListKey& key) const;

  std::mutex mutex_;
  std::vector<Slot> slots_;
  uint32_t generation_ = 1;
  std::vector<Entry> entries_;
  std::vector<Probs> probs_;
};

// Opens an empty memo on the calling thread for its lifetime; searches
// started on this thread meanwhile share it. Scopes nest (the inner one
// gets its own memo).
class CandidateMemoScope {
 public:
  CandidateMemoScope();
  ~CandidateMemoScope();
  CandidateMemoScope(const CandidateMemoScope&) = delete;
  CandidateMemoScope& operator=(const CandidateMemoScope&) = delete;

 private:
  search_detail::ScratchLease<CandidateMemo> memo_;
  CandidateMemo* previous_;
};

// The memo of the innermost scope on the calling thread, or null.
CandidateMemo* active_candidate_memo();

}  // namespace tavrin

// The candidate lists of the cubeful recursion with their one-ply
// probabilities, kept for the length of one call so that a second search of
// the same tree (the cubeless probabilities after an N-ply cube decision,
// which walk the same nodes but choose moves by the dead cube) reads them
// instead of generating and evaluating the candidates again.
//
// An entry is one roll of one node: the node board, the roll, the strategy
// object and the pinned network fix the candidate list before any
// pre-filter, and with the pre-filter rule of the search that made it (which
// pre-filter, from how many candidates on, keeping how many) the list itself
// and every probability of its batch (the pair strategies' incremental passes
// depend on the whole list, so single boards are never memoised). A search
// with another rule reads the entry only where both rules leave the list
// alike. Besides the probabilities an entry keeps the move the dead cube
// chooses from the list, so that a dead-cube search reads its move at once.
// A hit gives the very numbers a new evaluation would, so results do not
// depend on whether, or by which thread, an entry was filled.
//
// The memo of a call belongs to the thread that opened the CandidateMemoScope
// (one per nesting level, reused by later calls without allocating once
// warm); searches started on that thread while the scope lives fill and read
// it, from any pool thread, under its mutex. It keeps at most
// kCandidateMemoEntries rolls and kCandidateMemoProbs probabilities; once
// full, further rolls are simply evaluated.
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

// The roll of a node: what fixes its candidates before any pre-filter.
struct CandidateRollKey {
  Board board;               // the node, its roller on roll
  int roll;                  // index into ALL_ROLLS
  const Strategy* strategy;  // evaluates the list
  uint64_t strategy_id;      // its eval_id (addresses can be reused)
  int pin;                   // pinned network, -1 for none
  bool operator==(const CandidateRollKey&) const = default;
};

// How a search shortens wide lists: the keep best by prefilter once a list
// has more than threshold candidates; no pre-filter, no shortening.
struct CandidateListRule {
  const Strategy* prefilter;
  uint64_t prefilter_id;
  int threshold;
  int keep;
};

class CandidateMemo {
 public:
  // The probabilities of the list that rule leaves of the roll's
  // candidates (count of them, copied to probs); false when absent.
  bool find_probs(const CandidateRollKey& key, const CandidateListRule& rule, int count, Probs* probs);
  // The dead cube's move from that list and, when the list had more than one
  // candidate, its probabilities (has_probs); false when absent.
  bool find_dead_choice(const CandidateRollKey& key, const CandidateListRule& rule, Board* move, Probs* probs,
                        bool* has_probs);
  // Keeps the list that rule left of raw_count candidates: its count
  // probabilities (null for a single candidate) and the dead cube's move,
  // its dead_index-th candidate. Nothing when the memo is full.
  void store(const CandidateRollKey& key, const CandidateListRule& rule, int raw_count, int count, const Probs* probs,
             int dead_index, const Board& dead_move);
  // Forgets every entry, keeping the storage.
  void clear();
  // Rolls kept now.
  int entries();

 private:
  struct Entry {
    CandidateRollKey key;
    CandidateListRule rule;
    int raw_count;
    int count;
    uint32_t first;  // into probs_ (count entries; none for a single candidate)
    int dead_index;
    Board dead_move;
  };
  struct Slot {
    uint32_t generation;  // of the call that filled it; older ones are empty
    uint32_t entry;
  };
  // The entry whose list rule leaves alike, or null.
  const Entry* find_locked(const CandidateRollKey& key, const CandidateListRule& rule) const;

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

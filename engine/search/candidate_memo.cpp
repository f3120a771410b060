/*
 * Memoises, per roll of a search node, the filtered candidate list's probabilities and the dead
 * cube's chosen move, in an open-addressed hash table guarded by one mutex. Slots point into an
 * append-only entries_ vector, whose probability runs sit in probs_. A generation counter marks
 * which slots are live, so clear() empties the table without rewriting it. CandidateMemoScope
 * installs a leased memo as the calling thread's active one and restores the previous one on exit.
 */
#include "engine/search/candidate_memo.h"

#include <algorithm>

#include "engine/search/cubeful_cache.h"

namespace tavrin {

namespace {

// Twice the entry cap keeps the table at most half full; the index mask needs a power of two.
constexpr int kSlots = 2 * kCandidateMemoEntries;  // a power of two
// If all 16 probed slots hold other keys, store drops the roll.
constexpr int kProbe = 16;                         // slots tried per key

thread_local CandidateMemo* active_memo = nullptr;

// Only strategy_id is hashed; the strategy pointer still takes part in key equality.
uint64_t hash_key(const CandidateRollKey& k) {
  using search_detail::mix64;
  uint64_t h = search_detail::kFnvBasis;
  for (int32_t v : k.board) h = mix64(h, static_cast<uint32_t>(v));
  h = mix64(h, static_cast<uint64_t>(k.roll));
  h = mix64(h, k.strategy_id);
  return mix64(h, static_cast<uint64_t>(static_cast<int64_t>(k.pin)));
}

bool shortens(const CandidateListRule& r, int raw_count) { return r.prefilter != nullptr && raw_count > r.threshold; }

// Whether two rules leave the same list of raw_count candidates.
bool same_list(const CandidateListRule& a, const CandidateListRule& b, int raw_count) {
  // Example: threshold 20 and 15 raw candidates, so neither rule shortens and they match whatever
  // their pre-filters. With 25 raw candidates, both must shorten with the same pre-filter and
  // keep; the thresholds may differ.
  const bool sa = shortens(a, raw_count), sb = shortens(b, raw_count);
  if (!sa && !sb) return true;
  return sa && sb && a.prefilter == b.prefilter && a.prefilter_id == b.prefilter_id && a.keep == b.keep;
}

}  // namespace

const CandidateMemo::Entry* CandidateMemo::find_locked(const CandidateRollKey& key,
                                                       const CandidateListRule& rule) const {
  if (slots_.empty()) return nullptr;
  const uint64_t h = hash_key(key);
  for (int i = 0; i < kProbe; ++i) {
    const Slot& slot = slots_[static_cast<size_t>((h + static_cast<uint64_t>(i)) & (kSlots - 1))];
    // Entries are never removed within a generation, so a key cannot sit past a free slot.
    if (slot.generation != generation_) return nullptr;  // the run ends here
    const Entry& e = entries_[slot.entry];
    if (e.key == key && same_list(e.rule, rule, e.raw_count)) return &e;
  }
  return nullptr;
}

bool CandidateMemo::find_probs(const CandidateRollKey& key, const CandidateListRule& rule, int count, Probs* probs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find_locked(key, rule);
  // Lists of one candidate keep no probabilities, so they never answer here.
  if (e == nullptr || e->count != count || count < 2) return false;
  std::copy_n(probs_.begin() + e->first, count, probs);
  return true;
}

bool CandidateMemo::find_dead_choice(const CandidateRollKey& key, const CandidateListRule& rule, Board* move,
                                     Probs* probs, bool* has_probs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = find_locked(key, rule);
  if (e == nullptr) return false;
  *move = e->dead_move;
  *has_probs = e->count >= 2;
  if (*has_probs) *probs = probs_[e->first + static_cast<uint32_t>(e->dead_index)];
  return true;
}

void CandidateMemo::store(const CandidateRollKey& key, const CandidateListRule& rule, int raw_count, int count,
                          const Probs* probs, int dead_index, const Board& dead_move) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) slots_.assign(kSlots, Slot{0, 0});
  const int stored_probs = count >= 2 ? count : 0;
  // The capacity check comes first, so a full memo ignores even keys it already holds.
  if (static_cast<int>(entries_.size()) >= kCandidateMemoEntries ||
      static_cast<int>(probs_.size()) + stored_probs > kCandidateMemoProbs) {
    return;
  }
  const uint64_t h = hash_key(key);
  for (int i = 0; i < kProbe; ++i) {
    Slot& slot = slots_[static_cast<size_t>((h + static_cast<uint64_t>(i)) & (kSlots - 1))];
    if (slot.generation == generation_) {
      const Entry& e = entries_[slot.entry];
      if (e.key == key && same_list(e.rule, rule, e.raw_count)) return;  // kept already
      continue;
    }
    slot = Slot{generation_, static_cast<uint32_t>(entries_.size())};
    entries_.push_back(Entry{key, rule, raw_count, count, static_cast<uint32_t>(probs_.size()), dead_index, dead_move});
    probs_.insert(probs_.end(), probs, probs + stored_probs);
    return;
  }
}

void CandidateMemo::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  probs_.clear();
  // Slots of generation 0 never match generation 1 after the reset.
  if (++generation_ == 0) {  // wrapped: no slot may look current
    std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
    generation_ = 1;
  }
}

int CandidateMemo::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

// Clearing first means a reused memo starts empty.
CandidateMemoScope::CandidateMemoScope() : previous_(active_memo) {
  memo_->clear();
  active_memo = &*memo_;
}

CandidateMemoScope::~CandidateMemoScope() { active_memo = previous_; }

CandidateMemo* active_candidate_memo() { return active_memo; }

}  // namespace tavrin

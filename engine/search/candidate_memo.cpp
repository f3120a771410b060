#include "engine/search/candidate_memo.h"

#include <algorithm>

#include "engine/search/cubeful_cache.h"

namespace tavrin {

namespace {

constexpr int kSlots = 2 * kCandidateMemoEntries;  // a power of two
constexpr int kProbe = 16;                         // slots tried per key

thread_local CandidateMemo* active_memo = nullptr;

uint64_t hash_key(const CandidateListKey& k) {
  using search_detail::mix64;
  uint64_t h = search_detail::kFnvBasis;
  for (int32_t v : k.board) h = mix64(h, static_cast<uint32_t>(v));
  h = mix64(h, static_cast<uint64_t>(k.roll));
  h = mix64(h, k.strategy_id);
  h = mix64(h, static_cast<uint64_t>(static_cast<int64_t>(k.pin)));
  h = mix64(h, k.prefilter_id);
  h = mix64(h, static_cast<uint64_t>(k.keep));
  return mix64(h, static_cast<uint64_t>(k.count));
}

}  // namespace

int CandidateMemo::find_slot(const CandidateListKey& key) const {
  const uint64_t h = hash_key(key);
  for (int i = 0; i < kProbe; ++i) {
    const int s = static_cast<int>((h + static_cast<uint64_t>(i)) & (kSlots - 1));
    const Slot& slot = slots_[static_cast<size_t>(s)];
    if (slot.generation != generation_ || entries_[slot.entry].key == key) return s;
  }
  return -1;
}

bool CandidateMemo::find(const CandidateListKey& key, Probs* probs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) return false;
  const int s = find_slot(key);
  if (s < 0 || slots_[static_cast<size_t>(s)].generation != generation_) return false;
  const Entry& e = entries_[slots_[static_cast<size_t>(s)].entry];
  std::copy_n(probs_.begin() + e.first, key.count, probs);
  return true;
}

void CandidateMemo::store(const CandidateListKey& key, const Probs* probs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) slots_.assign(kSlots, Slot{0, 0});
  if (static_cast<int>(entries_.size()) >= kCandidateMemoEntries ||
      static_cast<int>(probs_.size()) + key.count > kCandidateMemoProbs) {
    return;
  }
  const int s = find_slot(key);
  if (s < 0 || slots_[static_cast<size_t>(s)].generation == generation_) return;  // full run, or already kept
  slots_[static_cast<size_t>(s)] = Slot{generation_, static_cast<uint32_t>(entries_.size())};
  entries_.push_back(Entry{key, static_cast<uint32_t>(probs_.size())});
  probs_.insert(probs_.end(), probs, probs + key.count);
}

void CandidateMemo::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  probs_.clear();
  if (++generation_ == 0) {  // wrapped: no slot may look current
    std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
    generation_ = 1;
  }
}

int CandidateMemo::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

CandidateMemoScope::CandidateMemoScope() : previous_(active_memo) {
  memo_->clear();
  active_memo = &*memo_;
}

CandidateMemoScope::~CandidateMemoScope() { active_memo = previous_; }

CandidateMemo* active_candidate_memo() { return active_memo; }

}  // namespace tavrin

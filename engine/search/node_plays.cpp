/*
 * An open-addressed table with linear probing over 2^11 slots; clear bumps a generation instead of
 * touching the slots, and find stops at the first slot of an older generation. Capping plays at
 * kMaxPlays, 1536 of 2048 slots, keeps at least one such slot, so find always ends.
 */
#include "engine/search/node_plays.h"

#include <cstring>

namespace tavrin::search_detail {

namespace {

// Odd multipliers of the board's thirteen 64-bit words.
constexpr uint64_t kPlayHashMul[13] = {
    0x8A5CD789635D2DFFull, 0x9C7E5B1F4A3D2E61ull, 0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full,
    0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full,
    0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull, 0x27D4EB2F165667C5ull,
    0x9E3779B97F4A7C15ull,
};

bool same_board(const Board& a, const Board& b) { return std::memcmp(a.data(), b.data(), sizeof(Board)) == 0; }

}  // namespace

uint64_t play_hash(const Board& b) {
  uint64_t h = 0;
  for (int i = 0; i < 13; ++i) {
    uint64_t word;
    std::memcpy(&word, b.data() + 2 * i, sizeof word);
    h += word * kPlayHashMul[i];
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

NodePlays::NodePlays() : slots_(size_t{1} << kSlotBits, Slot{0, 0, 0}) {
  boards_.reserve(kMaxPlays);
  probs_.reserve(kMaxPlays);
}

void NodePlays::clear() {
  boards_.clear();
  probs_.clear();
  // On wrap-around every slot is reset to 0 and counting restarts at 1, so no old slot matches the
  // current generation.
  if (++generation_ == 0) {
    for (Slot& s : slots_) s.generation = 0;
    generation_ = 1;
  }
}

const Probs* NodePlays::find(const Board& board, uint64_t h) const {
  constexpr size_t mask = (size_t{1} << kSlotBits) - 1;
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.generation != generation_) return nullptr;
    // The tag rejects most non-matches before the whole-board compare.
    if (s.tag == tag && same_board(boards_[s.play], board)) return &probs_[s.play];
  }
}

void NodePlays::insert(const Board& board, uint64_t h, const Probs& p) {
  if (boards_.size() >= kMaxPlays) return;
  constexpr size_t mask = (size_t{1} << kSlotBits) - 1;
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  size_t i = h & mask;
  while (slots_[i].generation == generation_) {
    // A play already recorded keeps its first value.
    if (slots_[i].tag == tag && same_board(boards_[slots_[i].play], board)) return;
    i = (i + 1) & mask;
  }
  slots_[i] = {generation_, tag, static_cast<uint32_t>(boards_.size())};
  boards_.push_back(board);
  probs_.push_back(p);
}

}  // namespace tavrin::search_detail

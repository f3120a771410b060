#include "engine/board/moves.h"

#include <algorithm>
#include <cstring>

#include "engine/board/checker_limit.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

namespace {

constexpr int kMaxDepth = 4;
constexpr size_t kScratchReserve = 16;

using Scratch = std::array<Boards, kMaxDepth>;

// Boards are hashed by a sum of the 26 entries, each times its own unrelated
// constant (no long dependency chain), then mixed; the slot is taken from the
// high bits. The sum changes by a few terms when a checker moves, so the
// generator carries it along instead of rereading whole Boards.
constexpr uint64_t kHashMul[26] = {
    0xF2A74DE452E6B439ull, 0x6513270E269E0D37ull, 0x0C5C7FD0A6A3A451ull, 0xD23F0824128B2F33ull,
    0x1818E811892F902Bull, 0x9531985D5D9DC9F9ull, 0xE8E25D940ED90475ull, 0x36F675CC81E74EF5ull,
    0x1600A35A099950D9ull, 0x6B0D549B6F03675Bull, 0x3D9C172411E20B8Full, 0x8D116ECE1738F7D9ull,
    0x0F21DDB66CAD4A27ull, 0x90C192CFD3AC94AFull, 0xF28C105D1FB17C23ull, 0xA170B33839263059ull,
    0x953F48F1A09F76B5ull, 0x0FD630F1F29D0DA9ull, 0x95E60AF593BD04CFull, 0x0CB1E29C658CDA15ull,
    0x3898D190F9EBDACDull, 0x8E81973E0BECD7B1ull, 0x2217BEADDBC496CBull, 0x6B4CB2424A23D597ull,
    0x8A6A63EC24EDE6A5ull, 0x922766581E27A1C1ull,
};

inline uint64_t hash_term(int i, int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)) * kHashMul[i]; }

inline uint64_t hash_sum(const Board& b) {
  uint64_t h = 0;
  for (int i = 0; i < 26; ++i) h += hash_term(i, b[i]);
  return h;
}

inline uint64_t mix_hash(uint64_t h) {
  h ^= h >> 31;
  return h * 0xBF58476D1CE4E5B9ull;
}

// Sets r[i] = v and moves the sum h with it (arithmetic modulo 2^64, so the
// result equals hash_sum of the new Board).
inline void set_entry(Board& r, uint64_t& h, int i, int32_t v) {
  h += hash_term(i, v) - hash_term(i, r[i]);
  r[i] = v;
}

// Moves one checker from `from` (1..25) to `to` (1..24) on a copy of board
// (hash sum h) appended to out, hitting an opponent blot on the landing
// point; the copy is taken back unless keep(its hash sum) says to keep it.
template <class Keep>
inline void append_move(const Board& board, uint64_t h, int from, int to, Boards& out, Keep& keep) {
  Board& r = out.emplace_back(board);
  if (r[to] == -1) {
    set_entry(r, h, 0, r[0] + 1);
    set_entry(r, h, to, 0);
  }
  set_entry(r, h, from, r[from] - 1);
  set_entry(r, h, to, r[to] + 1);
  if (!keep(h)) out.pop_back();
}

template <class Keep>
void one_die_plays(const Board& board, uint64_t h, int die, Boards& out, Keep&& keep);

// Keeps every play.
constexpr auto kKeepAll = [](uint64_t) { return true; };

bool all_off(const Board& b) {
  if (b[25] > 0) return false;
  for (int i = 1; i <= 24; ++i) {
    if (b[i] > 0) return false;
  }
  return true;
}

inline bool same_board(const Board& a, const Board& b) {
  uint64_t diff = 0;
  for (int i = 0; i < 26; i += 2) {
    uint64_t wa, wb;
    std::memcpy(&wa, &a[i], sizeof wa);
    std::memcpy(&wb, &b[i], sizeof wb);
    diff |= wa ^ wb;
  }
  return diff == 0;
}

// Lexicographic order by signed entries, entry 0 first. Whole 64-bit words
// are skipped while equal; the first differing word decides by its entries.
inline bool less_board(const Board& a, const Board& b) {
  for (int i = 0; i < 26; i += 2) {
    uint64_t wa, wb;
    std::memcpy(&wa, &a[i], sizeof wa);
    std::memcpy(&wb, &b[i], sizeof wb);
    if (wa != wb) return a[i] != b[i] ? a[i] < b[i] : a[i + 1] < b[i + 1];
  }
  return false;
}

// Per-thread open-addressing set of indices into a list of Boards.
// Entries from earlier calls are made invisible by a generation stamp, so a
// call costs one counter increment instead of a clear. The table starts at
// 2048 slots and doubles when it would pass 3/4 full, so a call with more
// distinct positions than slots still terminates.
class BoardHashSet {
 public:
  BoardHashSet() { resize(kInitialBits); }

  void next_generation() {
    ++generation_;
    if (generation_ == 0) {
      for (Slot& s : slots_) s.stamp = 0;
      generation_ = 1;
    }
    live_ = 0;
  }

  // Records `board` as list[new_index] unless an equal Board is already
  // recorded; sum is hash_sum(board).
  bool insert(const Board& board, uint64_t sum, const Boards& list, int32_t new_index) {
    if ((live_ + 1) * 4 > slots_.size() * 3) grow(list);
    const uint64_t h = mix_hash(sum);
    const uint32_t tag = static_cast<uint32_t>(h);
    size_t slot = h >> shift_;
    while (slots_[slot].stamp == generation_) {
      const Slot& s = slots_[slot];
      if (s.tag == tag && same_board(list[static_cast<size_t>(s.index)], board)) return false;
      slot = (slot + 1) & mask_;
    }
    slots_[slot] = {generation_, new_index, tag};
    ++live_;
    return true;
  }

 private:
  static constexpr int kInitialBits = 11;

  struct Slot {
    uint32_t stamp;
    int32_t index;
    uint32_t tag;  // low hash bits, checked before comparing whole Boards
  };

  static uint64_t hash(const Board& b) { return mix_hash(hash_sum(b)); }

  void resize(int bits) {
    slots_.assign(size_t{1} << bits, Slot{0, -1, 0});
    mask_ = (size_t{1} << bits) - 1;
    shift_ = 64 - bits;
  }

  // Doubles the table and re-inserts this generation's entries (list[0..live_)).
  void grow(const Boards& list) {
    resize(64 - shift_ + 1);
    for (size_t i = 0; i < live_; ++i) {
      const uint64_t h = hash(list[i]);
      size_t slot = h >> shift_;
      while (slots_[slot].stamp == generation_) slot = (slot + 1) & mask_;
      slots_[slot] = {generation_, static_cast<int32_t>(i), static_cast<uint32_t>(h)};
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 0;
  uint32_t generation_ = 0;
  size_t live_ = 0;
};

// Depth-first play of a roll. Complete plays go through the result set, so
// each position is listed once, where it is first found. An intermediate
// position met again at the same depth is not searched again: its subtree
// would only repeat complete plays already listed, in the same order, so
// skipping it changes neither the set nor the order of the results.
class Generator {
 public:
  Generator() {
    for (auto& v : scratch_) v.reserve(kScratchReserve);
  }

  void play_roll(const Board& board, int d1, int d2, Boards& out) {
    check_checker_counts(board);
    for (auto& v : scratch_) {
      if (v.capacity() <= 15) v.reserve(kScratchReserve);
    }
    out.clear();
    results_.next_generation();
    const uint64_t h = hash_sum(board);
    if (d1 == d2) {
      const int dice[kMaxDepth] = {d1, d1, d1, d1};
      for (int n = 4; n >= 1 && out.empty(); --n) {
        for (int d = 0; d < kMaxDepth; ++d) {
          seen_[d].clear();
          seen_set_[d].next_generation();
        }
        recurse(board, h, dice, n, out, 0);
      }
    } else {
      const int first[2] = {d1, d2};
      const int second[2] = {d2, d1};
      recurse(board, h, first, 2, out, 0);
      recurse(board, h, second, 2, out, 0);
      if (out.empty()) {
        // Single-die plays are distinct by construction (one per source point).
        one_die_plays(board, h, std::max(d1, d2), out, kKeepAll);
        if (out.empty()) one_die_plays(board, h, std::min(d1, d2), out, kKeepAll);
      }
    }
    if (out.empty()) out.push_back(board);
  }

 private:
  // board has hash sum h.
  void recurse(const Board& board, uint64_t h, const int* dice, int n, Boards& out, int depth) {
    if (all_off(board)) {
      if (results_.insert(board, h, out, static_cast<int32_t>(out.size()))) out.push_back(board);
      return;
    }
    if (n == 1) {
      // Last die: generate straight into `out`, keeping only new positions.
      one_die_plays(board, h, dice[0], out, [&](uint64_t sum) {
        return results_.insert(out.back(), sum, out, static_cast<int32_t>(out.size() - 1));
      });
      return;
    }
    Boards& level = scratch_[depth];
    std::vector<uint64_t>& sums = scratch_sums_[depth];
    level.clear();
    sums.clear();
    one_die_plays(board, h, dice[0], level, [&sums](uint64_t sum) {
      sums.push_back(sum);
      return true;
    });
    // `level` is not touched by deeper calls (they use depth + 1 and below).
    // The root's single-die results are distinct, so only deeper nodes repeat.
    const bool memo = depth > 0;
    Boards& seen = seen_[depth];
    for (size_t i = 0; i < level.size(); ++i) {
      const Board& b = level[i];
      if (memo) {
        if (!seen_set_[depth].insert(b, sums[i], seen, static_cast<int32_t>(seen.size()))) continue;
        seen.push_back(b);
      }
      recurse(b, sums[i], dice + 1, n - 1, out, depth + 1);
    }
  }

  Scratch scratch_;
  std::array<std::vector<uint64_t>, kMaxDepth> scratch_sums_;
  BoardHashSet results_;
  std::array<Boards, kMaxDepth> seen_;
  std::array<BoardHashSet, kMaxDepth> seen_set_;
};

Generator& sorted_generator() {
  thread_local Generator g;
  return g;
}

Generator& unsorted_generator() {
  thread_local Generator g;
  return g;
}

template <class Keep>
void one_die_plays(const Board& board, uint64_t h, int die, Boards& out, Keep&& keep) {
  if (die < 1 || die > 6) return;

  if (board[25] > 0) {
    // Bar first: nothing else moves until the checker has entered.
    const int t = 25 - die;
    if (board[t] >= -1) append_move(board, h, 25, t, out, keep);
    return;
  }

  int highest = 0;
  for (int p = 24; p >= 1; --p) {
    if (board[p] > 0) {
      highest = p;
      break;
    }
  }
  // Bearing off needs every checker home; from below the die only the
  // highest checker may bear off.
  const bool can_bear_off = highest <= 6;
  for (int p = 1; p <= highest; ++p) {
    if (board[p] <= 0) continue;
    const int to = p - die;
    if (to >= 1) {
      if (board[to] >= -1) append_move(board, h, p, to, out, keep);
    } else if (can_bear_off && (to == 0 || p == highest)) {
      Board& r = out.emplace_back(board);
      uint64_t moved = h;
      set_entry(r, moved, p, r[p] - 1);
      if (!keep(moved)) out.pop_back();
    }
  }
}

}  // namespace

void possible_boards_one_die(const Board& board, int die, Boards& out) {
  check_checker_counts(board);
  one_die_plays(board, 0, die, out, kKeepAll);
}

void dedupe_boards(Boards& boards) {
  const size_t n = boards.size();
  if (n <= 1) return;
  // Sort pointers rather than 104-byte Boards, then gather the distinct ones.
  thread_local std::vector<const Board*> order;
  thread_local Boards sorted;
  order.clear();
  for (const Board& b : boards) order.push_back(&b);
  std::sort(order.begin(), order.end(), [](const Board* a, const Board* b) { return less_board(*a, *b); });
  sorted.clear();
  for (const Board* b : order) {
    if (sorted.empty() || !same_board(sorted.back(), *b)) sorted.push_back(*b);
  }
  boards.swap(sorted);
}

void possible_boards(const Board& board, int d1, int d2, Boards& out) {
  sorted_generator().play_roll(board, d1, d2, out);
  dedupe_boards(out);
}

Boards possible_boards(const Board& board, int d1, int d2) {
  Boards out;
  out.reserve(32);
  possible_boards(board, d1, d2, out);
  return out;
}

void possible_boards_unsorted(const Board& board, int d1, int d2, Boards& out) {
  unsorted_generator().play_roll(board, d1, d2, out);
}

TAVRIN_ISA_END
}  // namespace tavrin

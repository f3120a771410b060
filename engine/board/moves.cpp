#include "engine/board/moves.h"

#include <algorithm>
#include <memory>

namespace tavrin {

namespace {

constexpr int kMaxDepth = 4;
constexpr size_t kScratchReserve = 16;
constexpr size_t kDedupeSortThreshold = 48;

using Scratch = std::array<Boards, kMaxDepth>;

void reserve_scratch(Scratch& s) {
  for (auto& v : s) {
    if (v.capacity() <= 15) v.reserve(kScratchReserve);
  }
}

bool all_off(const Board& b) {
  if (b[25] > 0) return false;
  for (int i = 1; i <= 24; ++i) {
    if (b[i] > 0) return false;
  }
  return true;
}

// Moves one checker from `from` to `to` (1..24) on a copy and appends it,
// hitting an opponent blot on the landing point.
inline void append_move(const Board& board, int from, int to, Boards& out) {
  Board& r = out.emplace_back(board);
  if (r[to] == -1) {
    r[0] += 1;
    r[to] = 0;
  }
  r[from] -= 1;
  r[to] += 1;
}

inline bool less_board(const Board& a, const Board& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Recursion shared by the sorted and unsorted generators; `accept` decides
// whether a complete play is appended (always, or when new to the hash set).
template <typename Accept>
void recurse(const Board& board, const int* dice, int n, Boards& out, Scratch& scratch, int depth,
             Accept& accept) {
  if (all_off(board)) {
    accept(board, out);
    return;
  }
  Boards& level = scratch[depth];
  level.clear();
  possible_boards_one_die(board, dice[0], level);
  if (n == 1) {
    for (const Board& b : level) accept(b, out);
    return;
  }
  // `level` is not touched by deeper calls (they use depth + 1 and below).
  for (const Board& b : level) recurse(b, dice + 1, n - 1, out, scratch, depth + 1, accept);
}

// Plays the roll into `out` (which the caller has emptied): doubles as many
// dice as possible, non-doubles both dice in either order, else the larger die
// alone, else the smaller. Single-die results bypass `accept`: each source
// point gives a different position.
template <typename Accept>
void play_roll(const Board& board, int d1, int d2, Boards& out, Scratch& scratch, Accept& accept) {
  if (d1 == d2) {
    const int dice[kMaxDepth] = {d1, d1, d1, d1};
    for (int n = 4; n >= 1 && out.empty(); --n) recurse(board, dice, n, out, scratch, 0, accept);
  } else {
    const int first[2] = {d1, d2};
    const int second[2] = {d2, d1};
    recurse(board, first, 2, out, scratch, 0, accept);
    recurse(board, second, 2, out, scratch, 0, accept);
    if (out.empty()) {
      possible_boards_one_die(board, std::max(d1, d2), out);
      if (out.empty()) possible_boards_one_die(board, std::min(d1, d2), out);
    }
  }
  if (out.empty()) out.push_back(board);
}

struct AppendAll {
  void operator()(const Board& b, Boards& out) { out.push_back(b); }
};

// Per-thread open-addressing set of indices into the caller's output list.
// Entries from earlier calls are made invisible by a generation stamp. The
// table starts at 2048 slots and doubles when it would pass 3/4 full, so a
// call with more distinct plays than slots still terminates.
class BoardHashSet {
 public:
  BoardHashSet() { resize(kInitialSlots); }

  void next_generation() {
    ++generation_;
    if (generation_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0u);
      generation_ = 1;
    }
    live_ = 0;
  }

  // Records `board` as list[new_index] unless an equal Board is already recorded.
  bool insert(const Board& board, const Boards& list, int32_t new_index) {
    if ((live_ + 1) * 4 > stamp_.size() * 3) grow(list);
    uint32_t slot = hash(board) & mask_;
    while (stamp_[slot] == generation_) {
      if (list[static_cast<size_t>(index_[slot])] == board) return false;
      slot = (slot + 1) & mask_;
    }
    stamp_[slot] = generation_;
    index_[slot] = new_index;
    ++live_;
    return true;
  }

 private:
  static constexpr uint32_t kInitialSlots = 2048;

  static uint32_t hash(const Board& b) {
    uint32_t h = (static_cast<uint32_t>(b[0] + 32) ^ 0x7F4A7C15u) * 435u;
    for (int i = 1; i <= 25; ++i) h = (h ^ static_cast<uint32_t>(b[i] + 32)) * 435u;
    return h;
  }

  void resize(uint32_t slots) {
    index_.assign(slots, -1);
    stamp_.assign(slots, 0u);
    mask_ = slots - 1;
  }

  // Doubles the table and re-inserts this generation's entries (list[0..live_)).
  void grow(const Boards& list) {
    const uint32_t gen = generation_;
    resize(static_cast<uint32_t>(stamp_.size() * 2));
    generation_ = gen;
    for (size_t i = 0; i < live_; ++i) {
      uint32_t slot = hash(list[i]) & mask_;
      while (stamp_[slot] == generation_) slot = (slot + 1) & mask_;
      stamp_[slot] = generation_;
      index_[slot] = static_cast<int32_t>(i);
    }
  }

  std::vector<int32_t> index_;
  std::vector<uint32_t> stamp_;
  uint32_t mask_ = 0;
  uint32_t generation_ = 0;
  size_t live_ = 0;
};

struct AcceptNew {
  BoardHashSet& set;
  void operator()(const Board& b, Boards& out) {
    if (set.insert(b, out, static_cast<int32_t>(out.size()))) out.push_back(b);
  }
};

Scratch& sorted_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

void possible_boards_one_die(const Board& board, int die, Boards& out) {
  if (die < 1 || die > 6) return;

  if (board[25] > 0) {
    const int t = 25 - die;
    if (board[t] < -1) return;
    Board& r = out.emplace_back(board);
    if (r[t] == -1) {
      r[0] += 1;
      r[t] = 0;
    }
    r[25] -= 1;
    r[t] += 1;
    return;
  }

  bool can_bear_off = true;
  for (int i = 7; i <= 24; ++i) {
    if (board[i] > 0) {
      can_bear_off = false;
      break;
    }
  }

  for (int p = 1; p <= 6; ++p) {
    if (board[p] <= 0) continue;
    const int to = p - die;
    if (to >= 1) {
      if (board[to] >= -1) append_move(board, p, to, out);
    } else if (can_bear_off) {
      bool higher = false;
      if (p < die) {
        for (int q = p + 1; q <= 6; ++q) higher = higher || board[q] > 0;
      }
      if (!higher) {
        Board& r = out.emplace_back(board);
        r[p] -= 1;
      }
    }
  }

  for (int p = 7; p <= 24; ++p) {
    if (board[p] > 0 && board[p - die] >= -1) append_move(board, p, p - die, out);
  }
}

void dedupe_boards(Boards& boards) {
  const size_t n = boards.size();
  if (n <= 1) return;
  if (n <= kDedupeSortThreshold) {
    // Sorted insertion: small lists are mostly in order already.
    Board tmp[kDedupeSortThreshold];
    size_t count = 0;
    for (const Board& b : boards) {
      Board* pos = std::lower_bound(tmp, tmp + count, b, less_board);
      if (pos != tmp + count && *pos == b) continue;
      std::move_backward(pos, tmp + count, tmp + count + 1);
      *pos = b;
      ++count;
    }
    std::copy(tmp, tmp + count, boards.begin());
    boards.resize(count);
    return;
  }
  std::sort(boards.begin(), boards.end(), less_board);
  boards.erase(std::unique(boards.begin(), boards.end()), boards.end());
}

void possible_boards(const Board& board, int d1, int d2, Boards& out) {
  Scratch& scratch = sorted_scratch();
  reserve_scratch(scratch);
  out.clear();
  AppendAll accept;
  play_roll(board, d1, d2, out, scratch, accept);
  dedupe_boards(out);
}

Boards possible_boards(const Board& board, int d1, int d2) {
  Scratch scratch;
  reserve_scratch(scratch);
  Boards out;
  out.reserve(32);
  AppendAll accept;
  play_roll(board, d1, d2, out, scratch, accept);
  dedupe_boards(out);
  return out;
}

void possible_boards_unsorted(const Board& board, int d1, int d2, Boards& out) {
  thread_local Scratch scratch;
  thread_local BoardHashSet set;
  reserve_scratch(scratch);
  out.clear();
  set.next_generation();
  AcceptNew accept{set};
  play_roll(board, d1, d2, out, scratch, accept);
}

}  // namespace tavrin

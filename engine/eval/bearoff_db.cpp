#include "engine/eval/bearoff_db.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavrin {

// The file is the tables' memory image; it is little-endian because the hosts are.
static_assert(std::endian::native == std::endian::little, "bearoff files are written as little-endian memory images");

namespace {

// binom[n][k] = C(n, k) for n = 0..21 and k = 0..6 (0 where k > n), by the
// addition rule. Built by the compiler: nothing to initialise at run time, so
// concurrent first look-ups are safe.
constexpr auto binom = [] {
  std::array<std::array<uint32_t, 7>, 22> t{};
  for (size_t n = 0; n < t.size(); ++n) {
    t[n][0] = 1;
    for (size_t k = 1; k < t[n].size(); ++k) t[n][k] = n == 0 ? 0 : t[n - 1][k - 1] + t[n - 1][k];
  }
  return t;
}();
static_assert(binom[21][6] == BearoffDB::kPositions && binom[20][5] == BearoffDB::kGammonPositions);

// Index of six counts (point 1 first) known to be non-negative with a total of
// at most 15: the sum over j of C(r_j + 6 - j, 7 - j), r_j the checkers on
// points j to 6.
inline unsigned index_of_counts(const int* counts) {
  unsigned index = 0;
  int r = 0;
  for (int j = BearoffDB::kPoints; j >= 1; --j) {
    r += counts[j - 1];
    index += binom[r + BearoffDB::kPoints - j][BearoffDB::kPoints + 1 - j];
  }
  return index;
}

constexpr float kInv65535 = 1.5259022e-05f;        // 1/65535
constexpr float kInv65535Sq = 2.3283775e-10f;      // 1/65535²
constexpr float kPipsPerRoll = 8.166667f;          // 49/6

constexpr uint32_t kHeaderWords = 7;
constexpr uint64_t kHeaderBytes = kHeaderWords * sizeof(uint32_t);

// The index of one side's home board (the mover's entries 1..6, or the
// opponent's 24..19 negated), negative counts taken as 0; kNoPosition above 15
// checkers. Counts are widened first: boards are not validated and may hold
// absurd values.
inline unsigned side_index(const Board& board, bool opponent) {
  int64_t r[BearoffDB::kPoints + 1];  // r[j - 1]: checkers on points j to 6
  r[BearoffDB::kPoints] = 0;
  for (int j = BearoffDB::kPoints; j >= 1; --j) {
    const int64_t c = opponent ? -static_cast<int64_t>(board[25 - j]) : board[j];
    r[j - 1] = r[j] + (c > 0 ? c : 0);
  }
  if (r[0] > BearoffDB::kMaxCheckers) return BearoffDB::kNoPosition;
  unsigned index = 0;
  for (int j = 1; j <= BearoffDB::kPoints; ++j) {
    index += binom[r[j - 1] + BearoffDB::kPoints - j][BearoffDB::kPoints + 1 - j];
  }
  return index;
}

constexpr BearoffDB::Row kZeroRow{};

// A gammon row is a survival curve of a 15-checker position: certain (65535)
// before any roll, never growing with more rolls, and 0 by its last entry: a
// roll that bears nothing off moves at least 3 of at most 90 pips, and the
// checkers cannot go below 15 pips without one leaving, so none survives 26
// rolls.
bool possible_gammon_row(const BearoffDB::Row& g) {
  if (g[0] != 65535 || g[BearoffDB::kDistSize - 1] != 0) return false;
  for (int k = 1; k < BearoffDB::kDistSize; ++k) {
    if (g[k] > g[k - 1]) return false;
  }
  return true;
}

// Entries are below 2^16, so the conversion is exact.
inline void to_floats(const uint16_t* row, float* out) {
  for (int k = 0; k < BearoffDB::kDistSize; ++k) out[k] = static_cast<float>(row[k]);
}

}  // namespace

unsigned BearoffDB::position_index(const int* counts) {
  int total = 0;
  for (int p = 0; p < kPoints; ++p) {
    if (counts[p] < 0 || counts[p] > kMaxCheckers) {
      throw std::invalid_argument("bearoff checker counts must be between 0 and 15, got " +
                                  std::to_string(counts[p]));
    }
    total += counts[p];
  }
  if (total > kMaxCheckers) {
    throw std::invalid_argument("a bearoff position holds at most 15 checkers, got " + std::to_string(total));
  }
  return index_of_counts(counts);
}

void BearoffDB::index_to_position(unsigned index, int* out) {
  if (index >= kPositions) {
    throw std::invalid_argument("bearoff position index must be below 54264, got " + std::to_string(index));
  }
  unsigned left = index;
  int above = kMaxCheckers;  // r_(j-1): r_j never exceeds it
  int r[kPoints + 1] = {};
  for (int j = 1; j <= kPoints; ++j) {
    int rj = above;
    // The term is 0 for rj = 0, so the search always stops.
    while (binom[rj + kPoints - j][kPoints + 1 - j] > left) --rj;
    left -= binom[rj + kPoints - j][kPoints + 1 - j];
    r[j - 1] = rj;
    above = rj;
  }
  for (int j = 0; j < kPoints; ++j) out[j] = r[j] - r[j + 1];
}

unsigned BearoffDB::board_to_player_index(const Board& board) { return side_index(board, false); }

unsigned BearoffDB::board_to_opponent_index(const Board& board) { return side_index(board, true); }

int BearoffDB::checkers_on_board(unsigned index) const {
  int counts[kPoints];
  index_to_position(index, counts);
  int total = 0;
  for (int c : counts) total += c;
  return total;
}

bool BearoffDB::is_bearoff(const Board& board) const {
  if (!loaded_ || board[kOppBar] != 0 || board[kPlayerBar] != 0) return false;
  for (int p = 1; p <= 6; ++p) {
    if (board[p] < 0) return false;
  }
  for (int p = 7; p <= 18; ++p) {
    if (board[p] != 0) return false;
  }
  for (int p = 19; p <= 24; ++p) {
    if (board[p] > 0) return false;
  }
  return side_index(board, false) != kNoPosition && side_index(board, true) != kNoPosition;
}

const uint16_t* BearoffDB::distribution(unsigned index) const {
  return index < kPositions ? dist_[index].data() : nullptr;
}

float BearoffDB::mean_rolls(unsigned index) const { return index < kPositions ? mean_rolls_[index] : 0.0f; }

int32_t BearoffDB::gammon_index(unsigned index) const { return index < kPositions ? gammon_index_[index] : -1; }

const uint16_t* BearoffDB::get_gammon_distribution(unsigned index) const { return gammon_row(gammon_index(index)); }

void BearoffDB::index_rows() {
  for (unsigned i = 0; i < kPositions; ++i) {
    const Row& row = dist_[i];
    int first = 0, last = 0;
    while (first < kDistSize - 1 && row[first] == 0) ++first;
    for (int k = kDistSize - 1; k > 0; --k) {
      if (row[k] != 0) {
        last = k;
        break;
      }
    }
    rows_[i] = {gammon_index_[i], static_cast<uint8_t>(first), static_cast<uint8_t>(std::max(first, last))};
  }
}

Probs BearoffDB::lookup_probs(const Board& board, bool post_move) const {
  const unsigned mover = side_index(board, false);
  const unsigned opponent = side_index(board, true);
  if (mover == kNoPosition || opponent == kNoPosition) return Probs{};
  const RowInfo sd = rows_[mover], se = rows_[opponent];
  const uint16_t* gm = gammon_row(sd.gammon_row);
  const uint16_t* go = gammon_row(se.gammon_row);
  // The rows as floats, converted whole; an absent gammon row of the opponent
  // reads as zeros.
  alignas(64) float d[kDistSize], e[kDistSize], g[kDistSize];
  to_floats(dist_[mover].data(), d);
  to_floats(dist_[opponent].data(), e);
  to_floats(go ? go : kZeroRow.data(), g);
  // With the opponent rolling first it has had k rolls when the mover finishes
  // on its k-th; with the mover first, k - 1.
  const int shift = post_move ? 0 : 1;

  // Zero entries add exact zeros and leave the opponent's cumulative
  // distribution (accumulated in index order) unchanged, so the loops run over
  // the non-zero spans of the rows only. Products of two entries are exact
  // before their one rounding, as in integers.
  const float d0 = d[0] * kInv65535;
  float win = d0;
  float gammon_win = go ? d0 : 0.0f;
  float ce = std::fma(e[0], kInv65535, 0.0f);  // CE(0), also CE(k) before the opponent's span
  for (int k = std::max(1, std::min<int>(sd.first, se.first)); k <= sd.last; ++k) {
    const float ce_before = ce;
    ce = std::fma(e[k], kInv65535, ce);
    win += d[k] * kInv65535 * (1.0f - (shift ? ce_before : ce));
    gammon_win += d[k] * g[k - shift] * kInv65535Sq;
  }
  // The mirror of the win side: an opponent with nothing left has already
  // won, a gammon when the mover still has all fifteen checkers.
  float gammon_loss = gm ? e[0] * kInv65535 : 0.0f;
  if (gm) {
    for (int j = std::max(1, static_cast<int>(se.first)); j <= se.last; ++j) {
      gammon_loss += e[j] * static_cast<float>(gm[j - 1 + shift]) * kInv65535Sq;
    }
  }
  return {win, gammon_win, 0.0f, gammon_loss, 0.0f};
}

float BearoffDB::lookup_epc(const Board& board, int player) const {
  return mean_rolls(side_index(board, player != 0)) * kPipsPerRoll;
}

bool BearoffDB::save(const std::string& path) const {
  if (!loaded_) return false;
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  if (!os) return false;
  const uint32_t header[kHeaderWords] = {MAGIC, VERSION, kPoints, kMaxCheckers, kDistSize, kPositions, n_gammon_};
  os.write(reinterpret_cast<const char*>(header), sizeof(header));
  os.write(reinterpret_cast<const char*>(dist_.data()), sizeof(dist_));
  os.write(reinterpret_cast<const char*>(mean_rolls_.data()), sizeof(mean_rolls_));
  os.write(reinterpret_cast<const char*>(gammon_index_.data()), sizeof(gammon_index_));
  if (n_gammon_ != 0) {
    os.write(reinterpret_cast<const char*>(gammon_dists_.data()),
             static_cast<std::streamsize>(n_gammon_ * sizeof(Row)));
  }
  // A write error may only show when the buffer reaches the file.
  os.flush();
  return os.good();
}

bool BearoffDB::load(const std::string& path) {
  std::ifstream is(path, std::ios::binary | std::ios::ate);
  if (!is) return false;
  const std::streamoff file_size = is.tellg();
  is.seekg(0);
  uint32_t header[kHeaderWords];
  if (file_size < 0 || !is.read(reinterpret_cast<char*>(header), sizeof(header))) return false;
  const uint32_t expected[kHeaderWords - 1] = {MAGIC, VERSION, kPoints, kMaxCheckers, kDistSize, kPositions};
  for (uint32_t w = 0; w < kHeaderWords - 1; ++w) {
    if (header[w] != expected[w]) return false;
  }

  // From here on the file claims to be a database: any further fault leaves
  // it empty, so that no table of an earlier database still answers.
  if (!read_tables(is, static_cast<uint64_t>(file_size), header[kHeaderWords - 1])) {
    clear();
    return false;
  }
  index_rows();
  loaded_ = true;
  return true;
}

void BearoffDB::clear() {
  dist_.fill(Row{});
  mean_rolls_.fill(0.0f);
  gammon_index_.fill(0);
  rows_.fill(RowInfo{});
  gammon_dists_.fill(Row{});
  n_gammon_ = 0;
  loaded_ = false;
}

bool BearoffDB::read_tables(std::istream& is, uint64_t file_size, uint32_t n_gammon) {
  // Only 15-checker positions have gammon rows. A file shorter than its header
  // claims is refused before anything is read; bytes after the tables are not
  // read.
  if (n_gammon > kGammonPositions) return false;
  const uint64_t size_needed =
      kHeaderBytes + sizeof(dist_) + sizeof(mean_rolls_) + sizeof(gammon_index_) + uint64_t{n_gammon} * sizeof(Row);
  if (file_size < size_needed) return false;
  is.read(reinterpret_cast<char*>(dist_.data()), sizeof(dist_));
  is.read(reinterpret_cast<char*>(mean_rolls_.data()), sizeof(mean_rolls_));
  is.read(reinterpret_cast<char*>(gammon_index_.data()), sizeof(gammon_index_));
  if (!is) return false;
  // Contents no database can have: every distribution sums to certainty, and
  // its mean lies between 0 and 31 rolls.
  for (const Row& row : dist_) {
    uint32_t sum = 0;
    for (uint16_t v : row) sum += v;
    if (sum != 65535) return false;
  }
  for (float m : mean_rolls_) {
    if (!(m >= 0.0f && m <= static_cast<float>(kDistSize - 1))) return false;
  }
  for (int32_t g : gammon_index_) {
    if (g < -1 || (g >= 0 && static_cast<uint32_t>(g) >= n_gammon)) return false;
  }
  gammon_dists_.fill(Row{});
  if (n_gammon != 0) {
    is.read(reinterpret_cast<char*>(gammon_dists_.data()), static_cast<std::streamsize>(n_gammon * sizeof(Row)));
  }
  if (!is) return false;
  for (uint32_t r = 0; r < n_gammon; ++r) {
    if (!possible_gammon_row(gammon_dists_[r])) return false;
  }
  n_gammon_ = n_gammon;
  return true;
}

}  // namespace tavrin

// Generation of the bearoff tables by dynamic programming. Every play lowers
// the pip count, so walking positions by increasing pip count finds each
// position's successors already done. Each roll is played so as to minimise
// the expected number of rolls still needed: one policy serves every opponent.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/eval/bearoff_db.h"

namespace tavrin {

namespace {

struct Roll {
  int d1, d2, weight;
};

// Doubles first, then the other rolls, as every 21-roll loop of the engine walks them.
constexpr Roll kRolls[21] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {1, 2, 2},
                             {1, 3, 2}, {1, 4, 2}, {1, 5, 2}, {1, 6, 2}, {2, 3, 2}, {2, 4, 2}, {2, 5, 2},
                             {2, 6, 2}, {3, 4, 2}, {3, 5, 2}, {3, 6, 2}, {4, 5, 2}, {4, 6, 2}, {5, 6, 2}};
constexpr double kTotalWeight = 36.0;

struct Entry {
  unsigned index;
  int pips;
};

// Positions with `checkers` total (all when negative), sorted by pip count.
std::vector<Entry> positions_by_pips(int checkers) {
  std::vector<Entry> list;
  list.reserve(BearoffDB::kPositions);
  int counts[BearoffDB::kPoints];
  for (unsigned i = 0; i < BearoffDB::kPositions; ++i) {
    BearoffDB::index_to_position(i, counts);
    int total = 0, pips = 0;
    for (int p = 0; p < BearoffDB::kPoints; ++p) {
      total += counts[p];
      pips += (p + 1) * counts[p];
    }
    if (checkers < 0 || total == checkers) list.push_back({i, pips});
  }
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.pips < b.pips; });
  return list;
}

// Walks every way of playing a roll on a one-sided position and keeps the
// result with the fewest expected rolls; equal results go to the position
// that comes first in lexicographic order of its counts, as they would when
// scanning the sorted move list of the general move generator. In a bear-off
// every die can be played while checkers remain, so each play uses all dice
// (or ends with every checker off). The four moves of a double commute, so
// they are only tried from non-increasing source points: any legal order can
// be sorted that way and stays legal. Reaching one result by several paths is
// harmless for a minimum, so no duplicates are removed.
class SuccessorSearch {
 public:
  explicit SuccessorSearch(const BearoffDB& db) : db_(db) {}

  unsigned best(unsigned index, const Roll& roll) {
    BearoffDB::index_to_position(index, counts_);
    left_ = 0;
    for (int c : counts_) left_ += c;
    best_mean_ = 1e9f;
    if (roll.d1 == roll.d2) {
      const int dice[4] = {roll.d1, roll.d1, roll.d1, roll.d1};
      walk(dice, 4, BearoffDB::kPoints, true);
    } else {
      const int first[2] = {roll.d1, roll.d2};
      const int second[2] = {roll.d2, roll.d1};
      walk(first, 2, BearoffDB::kPoints, false);
      walk(second, 2, BearoffDB::kPoints, false);
    }
    return best_index_;
  }

 private:
  void walk(const int* dice, int n, int top, bool sorted_sources) {
    if (n == 0 || left_ == 0) {
      consider();
      return;
    }
    const int die = dice[0];
    int highest = BearoffDB::kPoints;
    while (counts_[highest - 1] == 0) --highest;
    for (int p = std::min(highest, top); p >= 1; --p) {
      if (counts_[p - 1] == 0) continue;
      // Below the die a checker bears off only from the highest occupied point.
      if (p < die && p != highest) continue;
      --counts_[p - 1];
      if (p > die) {
        ++counts_[p - die - 1];
      } else {
        --left_;
      }
      walk(dice + 1, n - 1, sorted_sources ? p : BearoffDB::kPoints, sorted_sources);
      if (p > die) {
        --counts_[p - die - 1];
      } else {
        ++left_;
      }
      ++counts_[p - 1];
    }
  }

  void consider() {
    const unsigned index = BearoffDB::position_index(counts_);
    const float mean = db_.mean_rolls(index);
    if (mean < best_mean_ ||
        (mean == best_mean_ && std::lexicographical_compare(counts_, counts_ + BearoffDB::kPoints, best_counts_,
                                                            best_counts_ + BearoffDB::kPoints))) {
      best_mean_ = mean;
      best_index_ = index;
      std::copy(counts_, counts_ + BearoffDB::kPoints, best_counts_);
    }
  }

  const BearoffDB& db_;
  int counts_[BearoffDB::kPoints] = {};
  int left_ = 0;
  float best_mean_ = 1e9f;
  unsigned best_index_ = 0;
  int best_counts_[BearoffDB::kPoints] = {};
};

}  // namespace

void BearoffDB::generate() {
  const std::vector<Entry> order = positions_by_pips(-1);
  SuccessorSearch search(*this);

  dist_[0] = Row{};
  dist_[0][0] = 65535;
  mean_rolls_[0] = 0.0f;

  for (const Entry& entry : order) {
    if (entry.index == 0) continue;
    double acc[kDistSize - 1] = {};
    double total = 0.0;
    for (const Roll& roll : kRolls) {
      const Row& next = dist_[search.best(entry.index, roll)];
      for (int k = 0; k < kDistSize - 1; ++k) acc[k] += roll.weight * static_cast<double>(next[k]);
      total += roll.weight;
    }

    // One roll later; the successors' last entry falls away. Quantise so that
    // the row sums to exactly 65535, the rounding residue going to the
    // largest entry.
    double p[kDistSize] = {};
    for (int k = 1; k < kDistSize; ++k) p[k] = acc[k - 1] / 65535.0 / total;
    int64_t q[kDistSize];
    int64_t sum = 0;
    int largest = 0;
    for (int k = 0; k < kDistSize; ++k) {
      q[k] = static_cast<int64_t>(p[k] * 65535.0 + 0.5);
      sum += q[k];
      if (p[k] > p[largest]) largest = k;
    }
    q[largest] += 65535 - sum;

    Row& row = dist_[entry.index];
    double mean = 0.0;
    for (int k = 0; k < kDistSize; ++k) {
      row[k] = static_cast<uint16_t>(std::clamp<int64_t>(q[k], 0, 65535));
      mean += k * static_cast<double>(row[k]) / 65535.0;
    }
    mean_rolls_[entry.index] = static_cast<float>(mean);
  }

  generate_gammon_distributions();
  loaded_ = true;
}

void BearoffDB::generate_gammon_distributions() {
  const std::vector<Entry> order = positions_by_pips(kMaxCheckers);

  // Rows numbered in increasing position index.
  gammon_index_.fill(-1);
  int32_t rows = 0;
  for (unsigned i = 0; i < kPositions; ++i) {
    if (checkers_on_board(i) == kMaxCheckers) gammon_index_[i] = rows++;
  }
  gammon_dists_.fill(Row{});
  n_gammon_ = static_cast<uint32_t>(rows);

  SuccessorSearch search(*this);
  for (const Entry& entry : order) {
    double acc[kDistSize - 1] = {};
    for (const Roll& roll : kRolls) {
      const unsigned next = search.best(entry.index, roll);
      const int32_t g = gammon_index_[next];
      if (g < 0) continue;  // the play bore a checker off
      const Row& survival = gammon_dists_[static_cast<size_t>(g)];
      for (int k = 0; k < kDistSize - 1; ++k) acc[k] += roll.weight * static_cast<double>(survival[k]);
    }
    // A survival curve, not a distribution: no residue to spread.
    Row& row = gammon_dists_[static_cast<size_t>(gammon_index_[entry.index])];
    row[0] = 65535;
    for (int k = 1; k < kDistSize; ++k) {
      const auto g = static_cast<int64_t>(acc[k - 1] / kTotalWeight + 0.5);
      row[k] = static_cast<uint16_t>(std::clamp<int64_t>(g, 0, 65535));
    }
  }
  index_rows();
}

}  // namespace tavrin

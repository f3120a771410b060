/*
 * Tests the one-sided bear-off database: the position index over up to fifteen checkers on six
 * points, board look-ups, table generation, race probabilities and the binary file format. One
 * generated database is built lazily and shared by most tests. File tests instead build byte
 * images by hand with small_file and write them to per-process temporary paths. Generated rows are
 * checked three ways: against hand-computed values, against a memoised double-precision solver
 * driven by the general move generator, and against a rebuild from successor rows. Load tests load
 * a good file, then a damaged one, and check whether the earlier tables survive.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/board/moves.h"
#include "engine/eval/bearoff_db.h"

using namespace tavrin;

namespace {

using Counts = std::array<int, 6>;

// Each entry is {die 1, die 2, weight}. The six doubles weigh 1 and the fifteen other rolls weigh
// 2, since they come up two ways. The weights sum to 36, so dividing a weight by 36 gives that
// roll's probability.
constexpr int kRolls[21][3] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {1, 2, 2},
                               {1, 3, 2}, {1, 4, 2}, {1, 5, 2}, {1, 6, 2}, {2, 3, 2}, {2, 4, 2}, {2, 5, 2},
                               {2, 6, 2}, {3, 4, 2}, {3, 5, 2}, {3, 6, 2}, {4, 5, 2}, {4, 6, 2}, {5, 6, 2}};

// Generating takes about a second; each test process does it at most once.
const BearoffDB& generated() {
  // A function-local static is initialised once, thread-safely, on the first call. The database
  // then lives until the process exits, and every caller gets the same tables.
  static const std::unique_ptr<BearoffDB> db = [] {
    auto d = std::make_unique<BearoffDB>();
    d->generate();
    return d;
  }();
  return *db;
}

// Wrappers so tests can pass and compare std::array counts. Both static calls throw
// std::invalid_argument for counts or indices outside the table, as RefusesWhatHasNoIndex checks.
unsigned index_of(Counts c) { return BearoffDB::position_index(c.data()); }

Counts counts_of(unsigned index) {
  Counts c;
  BearoffDB::index_to_position(index, c.data());
  return c;
}

// Mover's counts on points 1..6 and the opponent's on its points 1..6.
Board bearoff_board(Counts mover, Counts opponent) {
  // Entry p+1 holds the mover's point p+1 as a positive count, and entry 24-p holds the opponent's
  // point p+1 as a negative count, so the opponent's point 1 is entry 24. All other entries stay
  // zero.
  Board b{};
  for (int p = 0; p < 6; ++p) {
    b[1 + p] = mover[p];
    b[24 - p] = -opponent[p];
  }
  return b;
}

std::string temp_path(const std::string& name) {
  // The process id keeps concurrently running test binaries from sharing a file.
  return ::testing::TempDir() + "bearoff_" + std::to_string(getpid()) + "_" + name;
}

std::vector<char> read_file(const std::string& path) {
  std::ifstream is(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
  // Truncation replaces earlier content, so successive cases can reuse one path.
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void put(std::vector<char>& bytes, size_t offset, T value) {
  // memcpy stores the value in host byte order at any offset, with no alignment or aliasing
  // concerns.
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The offsets follow from a 28-byte header of seven 32-bit words. 54264 rows of 32 uint16 entries
// end at 28 + 64 * 54264 = 3'472'924. Then 54264 float means end at 3'689'980, and 54264 int32
// gammon indices end at 3'907'036, where the 64-byte gammon rows begin.
constexpr size_t kDistOffset = 28;
constexpr size_t kMeanOffset = 3'472'924;
constexpr size_t kGammonIndexOffset = 3'689'980;
constexpr size_t kGammonRowsOffset = 3'907'036;

// A well-formed file in which every position but the empty one bears off in
// exactly one roll, with `n_gammon` gammon rows to match ({65535, 0, ...}: a
// checker leaves with the first roll) given to the first 15-checker positions.
std::vector<char> small_file(uint32_t n_gammon) {
  // Only positions from 38760 up, the first index holding fifteen checkers, can get gammon rows.
  // With n_gammon 2, positions 38760 and 38761 get rows 0 and 1 and every other position gets -1.
  // Position 0 gets entry 0 and a mean of 0, since it is already off.
  std::vector<char> bytes(kGammonRowsOffset + 64 * size_t{n_gammon}, 0);
  const uint32_t header[7] = {BearoffDB::MAGIC, BearoffDB::VERSION, 6, 15, 32, 54264, n_gammon};
  std::memcpy(bytes.data(), header, sizeof(header));
  for (unsigned i = 0; i < BearoffDB::kPositions; ++i) {
    const int rolls = i == 0 ? 0 : 1;
    put<uint16_t>(bytes, kDistOffset + 64 * i + 2 * rolls, 65535);
    put<float>(bytes, kMeanOffset + 4 * i, static_cast<float>(rolls));
    const bool has_row = i >= 38760 && i - 38760 < n_gammon;
    put<int32_t>(bytes, kGammonIndexOffset + 4 * i, has_row ? static_cast<int32_t>(i - 38760) : -1);
  }
  for (size_t r = 0; r < n_gammon; ++r) put<uint16_t>(bytes, kGammonRowsOffset + 64 * r, 65535);
  return bytes;
}

// Exact one-sided bear-off distributions in double precision, from the
// general move generator, minimising the expected number of rolls.
class ExactReference {
 public:
  // dist[k] is the probability of finishing in exactly k rolls. The 40 entries leave headroom past
  // the 32 the database stores; only the first 32 are compared.
  struct Result {
    std::array<double, 40> dist{};
    double mean = 0.0;
  };

  // For each roll, the successor with the smallest expected number of rolls is picked, and its
  // distribution is shifted one roll later and added with weight roll[2]/36. The mean follows from
  // the finished distribution. The pointer best stays valid across recursive calls because
  // std::map never moves its nodes on insertion; the returned reference holds for the same reason.
  const Result& solve(const Counts& c) {
    if (auto it = memo_.find(c); it != memo_.end()) return it->second;
    Result r;
    int total = 0;
    for (int x : c) total += x;
    if (total == 0) {
      r.dist[0] = 1.0;
    } else {
      Board b{};
      for (int p = 0; p < 6; ++p) b[1 + p] = c[p];
      for (const auto& roll : kRolls) {
        const Result* best = nullptr;
        for (const Board& after : possible_boards(b, roll[0], roll[1])) {
          const Result& s = solve({after[1], after[2], after[3], after[4], after[5], after[6]});
          if (!best || s.mean < best->mean) best = &s;
        }
        for (size_t k = 1; k < r.dist.size(); ++k) r.dist[k] += roll[2] / 36.0 * best->dist[k - 1];
      }
      for (size_t k = 0; k < r.dist.size(); ++k) r.mean += static_cast<double>(k) * r.dist[k];
    }
    return memo_.emplace(c, r).first->second;
  }

 private:
  // Keyed by counts, so each position is solved once however many move sequences reach it.
  std::map<Counts, Result> memo_;
};

}  // namespace

// --- Position index ---------------------------------------------------------

TEST(BearoffIndex, KnownIndices) {
  // Indices run by total checker count. Single checkers take 1..6 in point order, and 7 starts the
  // two-checker positions. There are C(20,6) = 38760 positions of at most fourteen checkers, so
  // 38760 is the first with fifteen, and 54263 is the last of C(21,6) = 54264.
  const struct {
    Counts counts;
    unsigned index;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0},     {{1, 0, 0, 0, 0, 0}, 1},     {{0, 0, 0, 0, 0, 1}, 6},
      {{2, 0, 0, 0, 0, 0}, 7},     {{15, 0, 0, 0, 0, 0}, 38760}, {{0, 0, 0, 0, 0, 15}, 54263},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_of(c.counts), c.index);
    EXPECT_EQ(counts_of(c.index), c.counts);
  }
}

TEST(BearoffIndex, EveryIndexRoundTripsInTotalOrder) {
  // Only checkers_on_board is used here, and it works on a database with no tables loaded.
  const auto db = std::make_unique<BearoffDB>();
  int previous_total = 0;
  for (unsigned i = 0; i < BearoffDB::kPositions; ++i) {
    const Counts c = counts_of(i);
    int total = 0;
    for (int x : c) {
      ASSERT_GE(x, 0) << i;
      total += x;
    }
    ASSERT_LE(total, 15) << i;
    // A non-decreasing total means positions are grouped by checker count, so the fifteen-checker
    // positions form the contiguous tail from 38760.
    ASSERT_GE(total, previous_total) << i;
    ASSERT_EQ(index_of(c), i);
    ASSERT_EQ(db->checkers_on_board(i), total);
    previous_total = total;
  }
  EXPECT_EQ(previous_total, 15);
}

TEST(BearoffIndex, RefusesWhatHasNoIndex) {
  // All of these must throw rather than wrap: negative counts, 16 on one point, totals past 15
  // spread over points, and counts whose sum overflows an int.
  const Counts bad_counts[] = {{-1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -3}, {16, 0, 0, 0, 0, 0},
                               {8, 8, 0, 0, 0, 0},  {3, 3, 3, 3, 3, 1},  {INT_MAX, INT_MAX, 0, 0, 0, 0}};
  for (const Counts& c : bad_counts) EXPECT_THROW(index_of(c), std::invalid_argument);
  // 54264 is the first index past the table.
  for (unsigned index : {54264u, 100000u, UINT_MAX}) {
    EXPECT_THROW(counts_of(index), std::invalid_argument) << index;
    EXPECT_THROW(BearoffDB().checkers_on_board(index), std::invalid_argument) << index;
  }
}

TEST(BearoffIndex, BoardSidesMapToHomeBoards) {
  // Overwriting entry 3 with an opponent checker removes the mover's two there. The mover's
  // checkers on entry 20 replace the opponent's point 5. So each index reads a wrong-signed entry
  // as zero, and entry 12, outside both home boards, changes neither index.
  Board b = bearoff_board({1, 0, 2, 0, 0, 3}, {0, 4, 0, 0, 1, 0});
  b[3] = -1;   // an opponent checker on the mover's point 3 counts as nothing
  b[20] = 2;   // a mover's checker on the opponent's point 5 likewise
  b[12] = 7;   // outside both home boards
  EXPECT_EQ(BearoffDB::board_to_player_index(b), index_of({1, 0, 0, 0, 0, 3}));
  EXPECT_EQ(BearoffDB::board_to_opponent_index(b), index_of({0, 4, 0, 0, 0, 0}));

  const Board crowded = bearoff_board({10, 6, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 16});
  // Sixteen checkers on a side give kNoPosition rather than an exception. The INT32_MAX and
  // INT32_MIN entries check that counts far too large to sum are rejected the same way.
  EXPECT_EQ(BearoffDB::board_to_player_index(crowded), BearoffDB::kNoPosition);
  EXPECT_EQ(BearoffDB::board_to_opponent_index(crowded), BearoffDB::kNoPosition);
  Board absurd{};
  absurd[1] = INT32_MAX;
  absurd[24] = INT32_MIN;
  EXPECT_EQ(BearoffDB::board_to_player_index(absurd), BearoffDB::kNoPosition);
  EXPECT_EQ(BearoffDB::board_to_opponent_index(absurd), BearoffDB::kNoPosition);
}

// --- Coverage and safety of look-ups ------------------------------------------

TEST(BearoffLookup, IsBearoffNeedsLoadedDatabaseAndNoContact) {
  // The file is well formed but holds no gammon rows, so loading it still succeeds. Before any
  // load, is_bearoff answers false even for a plain home-board position.
  const std::string path = temp_path("zero.bin");
  write_file(path, small_file(0));
  auto db = std::make_unique<BearoffDB>();
  const Board home = bearoff_board({2, 0, 0, 0, 0, 1}, {0, 3, 0, 0, 0, 0});
  EXPECT_FALSE(db->is_bearoff(home));
  ASSERT_TRUE(db->load(path));

  auto with = [&](int entry, int value) {
    Board b = home;
    b[entry] = value;
    return b;
  };
  // The cases expect true only when both sides are inside their home boards, nothing is on a bar,
  // no checker sits in the other side's home board, and neither side exceeds fifteen. A side with
  // everything off still counts.
  const struct {
    const char* name;
    Board board;
    bool expected;
  } cases[] = {
      {"both sides home", home, true},
      {"mover all off", bearoff_board({}, {0, 3, 0, 0, 0, 0}), true},
      {"opponent all off", bearoff_board({2, 0, 0, 0, 0, 1}, {}), true},
      {"fifteen each", bearoff_board({0, 0, 0, 0, 0, 15}, {15, 0, 0, 0, 0, 0}), true},
      {"mover on bar", with(25, 1), false},
      {"opponent on bar", with(0, 1), false},
      {"mover on point 7", with(7, 1), false},
      {"opponent on point 18", with(18, -1), false},
      {"opponent on mover's home", with(2, -1), false},
      {"mover on opponent's home", with(22, 1), false},
      {"mover with 16 checkers", bearoff_board({16, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}), false},
      {"opponent with 16 checkers", bearoff_board({1, 0, 0, 0, 0, 0}, {0, 8, 8, 0, 0, 0}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(db->is_bearoff(c.board), c.expected) << c.name;
  std::filesystem::remove(path);
}

TEST(BearoffLookup, SidesOutsideTheTablesReadAsNothing) {
  // A side with no index makes lookup_probs return zeroed Probs and gives that side an epc of 0,
  // while the valid side still gets a positive epc. Out-of-range indices give nullptr, 0 or -1
  // instead of reading past the tables.
  const BearoffDB& db = generated();
  const Board crowded_mover = bearoff_board({16, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0});
  const Board crowded_opponent = bearoff_board({1, 0, 0, 0, 0, 0}, {0, 0, 20, 0, 0, 0});
  for (const Board& b : {crowded_mover, crowded_opponent}) {
    EXPECT_EQ(db.lookup_probs(b, true), Probs{});
    EXPECT_EQ(db.lookup_probs(b, false), Probs{});
  }
  EXPECT_EQ(db.lookup_epc(crowded_mover, 0), 0.0f);
  EXPECT_GT(db.lookup_epc(crowded_mover, 1), 0.0f);
  EXPECT_EQ(db.lookup_epc(crowded_opponent, 1), 0.0f);
  EXPECT_EQ(db.distribution(BearoffDB::kPositions), nullptr);
  EXPECT_EQ(db.mean_rolls(BearoffDB::kPositions), 0.0f);
  EXPECT_EQ(db.gammon_index(UINT_MAX), -1);
  EXPECT_EQ(db.get_gammon_distribution(UINT_MAX), nullptr);
}

// --- Generation -------------------------------------------------------------

TEST(BearoffGenerated, RowsAgreeWithHandComputedValues) {
  const BearoffDB& db = generated();
  // {index, entries 0..3 of its row}; every roll bears off one checker on
  // points 1 to 3; from point 4 only 1-2 fails, from 5 also 1-1 and 1-3, from
  // 6 also 1-4 and 2-3, and whatever is left finishes on the next roll.
  const struct {
    Counts counts;
    std::array<uint16_t, 4> row;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0}, {0, 65535, 0, 0}},         {{0, 1, 0, 0, 0, 0}, {0, 65535, 0, 0}},
      {{0, 0, 1, 0, 0, 0}, {0, 65535, 0, 0}},         {{2, 0, 0, 0, 0, 0}, {0, 65535, 0, 0}},
      {{0, 0, 0, 1, 0, 0}, {0, 61894, 3641, 0}},      {{0, 0, 0, 0, 1, 0}, {0, 56433, 9102, 0}},
      {{0, 0, 0, 0, 0, 1}, {0, 49151, 16384, 0}},
  };
  // Entries are probabilities scaled to 65535. From point 4 only 1-2 fails, weight 2, so 65535 *
  // 2/36 = 3640.8 rounds to 3641, leaving 61894. Point 5 fails on 5/36, giving 9102; point 6 fails
  // on 9/36, giving 16384.
  for (const auto& c : cases) {
    const uint16_t* row = db.distribution(index_of(c.counts));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(row[k], c.row[k]) << index_of(c.counts) << " entry " << k;
    for (int k = 4; k < 32; ++k) EXPECT_EQ(row[k], 0);
    // Only entries 1 and 2 are nonzero, so the mean is (row[1] + 2 * row[2]) / 65535.
    EXPECT_FLOAT_EQ(db.mean_rolls(index_of(c.counts)), static_cast<float>((c.row[1] + 2.0 * c.row[2]) / 65535.0));
  }
  EXPECT_EQ(db.mean_rolls(index_of({1, 0, 0, 0, 0, 0})), 1.0f);
  EXPECT_GT(db.mean_rolls(index_of({0, 0, 0, 0, 0, 1})), 1.0f);
  EXPECT_EQ(db.mean_rolls(0), 0.0f);
  EXPECT_EQ(db.distribution(0)[0], 65535);

  // Fifteen on point 1: a double takes four checkers off, any other roll two.
  std::map<int, std::array<double, 32>> off;
  // off[n][k] is the chance that n checkers on point 1 are all off after exactly k rolls. Each
  // roll removes four with chance 1/6 or two with 5/6, and std::max stops at zero once fewer
  // remain. For n = 1 this gives off[1][1] = 1/6 + 5/6 = 1.
  off[0][0] = 1.0;
  for (int n = 1; n <= 15; ++n) {
    std::array<double, 32> d{};
    for (int k = 1; k < 32; ++k) {
      d[k] = off[std::max(n - 4, 0)][k - 1] / 6.0 + off[std::max(n - 2, 0)][k - 1] * 5.0 / 6.0;
    }
    off[n] = d;
  }
  const uint16_t* fifteen = db.distribution(index_of({15, 0, 0, 0, 0, 0}));
  for (int k = 0; k < 32; ++k) EXPECT_NEAR(fifteen[k] / 65535.0, off[15][k], 1e-4) << k;
  // Every roll takes a checker off point 1, so no chance of keeping all fifteen remains after roll
  // 0.
  const uint16_t* fifteen_gammon = db.get_gammon_distribution(index_of({15, 0, 0, 0, 0, 0}));
  ASSERT_NE(fifteen_gammon, nullptr);
  EXPECT_EQ(fifteen_gammon[0], 65535);
  for (int k = 1; k < 32; ++k) EXPECT_EQ(fifteen_gammon[k], 0) << k;
}

TEST(BearoffGenerated, AgreesWithExactDoublePrecisionSolution) {
  const BearoffDB& db = generated();
  ExactReference exact;
  // Every position of up to four checkers, and a few larger ones.
  std::vector<unsigned> indices;
  // The first 210 indices are exactly the positions of at most four checkers, C(10,6) = 210. The
  // 1e-4 tolerance leaves room for the 16-bit quantisation of each entry.
  for (unsigned i = 0; i < 210; ++i) indices.push_back(i);
  for (Counts c : {Counts{0, 0, 0, 0, 0, 2}, Counts{0, 0, 0, 3, 2, 1}, Counts{2, 2, 2, 0, 0, 0},
                   Counts{15, 0, 0, 0, 0, 0}})
    indices.push_back(index_of(c));
  for (unsigned i : indices) {
    const auto& ref = exact.solve(counts_of(i));
    const uint16_t* row = db.distribution(i);
    for (int k = 0; k < 32; ++k) ASSERT_NEAR(row[k] / 65535.0, ref.dist[k], 1e-4) << i << " entry " << k;
    EXPECT_NEAR(db.mean_rolls(i), ref.mean, 1e-4) << i;
  }
}

// The tables follow from the general move generator: each sampled row is
// rebuilt from its successors' rows exactly as the generation rule says.
TEST(BearoffGenerated, RowsFollowFromTheGeneralMoveGenerator) {
  const BearoffDB& db = generated();
  // Samples every 37th index starting at 1, so the empty position is never rebuilt. The best
  // successor is chosen by mean_rolls, and on ties the first strict minimum is kept.
  for (unsigned i = 1; i < BearoffDB::kPositions; i += 37) {
    const Counts c = counts_of(i);
    Board b{};
    for (int p = 0; p < 6; ++p) b[1 + p] = c[p];
    double acc[31] = {};
    double gammon_acc[31] = {};
    for (const auto& roll : kRolls) {
      unsigned best = 0;
      float best_mean = 1e9f;
      for (const Board& after : possible_boards(b, roll[0], roll[1])) {
        const unsigned j = BearoffDB::board_to_player_index(after);
        if (db.mean_rolls(j) < best_mean) {
          best_mean = db.mean_rolls(j);
          best = j;
        }
      }
      // Only 31 entries of each successor contribute, because the one-roll shift pushes its entry
      // 31 past the end of a 32-entry row.
      for (int k = 0; k < 31; ++k) acc[k] += roll[2] * static_cast<double>(db.distribution(best)[k]);
      // Successors with fewer than fifteen checkers have borne one off and have no gammon row, so
      // they add nothing. A gammon row thus follows the chance that all fifteen are still on the
      // board.
      if (const uint16_t* g = db.get_gammon_distribution(best)) {
        for (int k = 0; k < 31; ++k) gammon_acc[k] += roll[2] * static_cast<double>(g[k]);
      }
    }
    double p[32] = {};
    int64_t q[32], sum = 0;
    int largest = 0;
    // Each entry is rounded to the nearest unit. Any shortfall or excess against 65535 then goes
    // to the largest entry, the first one on ties, so the row sums to exactly 65535.
    for (int k = 1; k < 32; ++k) p[k] = acc[k - 1] / 65535.0 / 36.0;
    for (int k = 0; k < 32; ++k) {
      q[k] = static_cast<int64_t>(p[k] * 65535.0 + 0.5);
      sum += q[k];
      if (p[k] > p[largest]) largest = k;
    }
    q[largest] += 65535 - sum;
    for (int k = 0; k < 32; ++k) ASSERT_EQ(db.distribution(i)[k], q[k]) << i << " entry " << k;

    // Gammon entries are rounded one by one without renormalising, since they have no fixed total.
    if (const uint16_t* g = db.get_gammon_distribution(i)) {
      ASSERT_EQ(g[0], 65535);
      for (int k = 1; k < 32; ++k)
        ASSERT_EQ(g[k], static_cast<uint16_t>(gammon_acc[k - 1] / 36.0 + 0.5)) << i << " gammon entry " << k;
    }
  }
}

TEST(BearoffGenerated, TablesAreCompleteAndConsistent) {
  const BearoffDB& db = generated();
  EXPECT_TRUE(db.is_loaded());
  // Gammon rows are handed out in index order to the fifteen-checker positions, so the k-th such
  // position gets row k. Entries may never rise, because the chance of keeping every checker can
  // only fall.
  ASSERT_EQ(db.gammon_row_count(), BearoffDB::kGammonPositions);
  int32_t next_gammon_row = 0;
  for (unsigned i = 0; i < BearoffDB::kPositions; ++i) {
    const uint16_t* row = db.distribution(i);
    uint32_t sum = 0;
    for (int k = 0; k < 32; ++k) sum += row[k];
    ASSERT_EQ(sum, 65535u) << i;
    if (db.checkers_on_board(i) == 15) {
      ASSERT_EQ(db.gammon_index(i), next_gammon_row++) << i;
      const uint16_t* g = db.get_gammon_distribution(i);
      ASSERT_EQ(g[0], 65535) << i;
      for (int k = 1; k < 32; ++k) ASSERT_LE(g[k], g[k - 1]) << i << " entry " << k;
      // No position keeps all fifteen checkers through 26 rolls.
      for (int k = 26; k < 32; ++k) ASSERT_EQ(g[k], 0) << i << " entry " << k;
    } else {
      ASSERT_EQ(db.gammon_index(i), -1) << i;
      ASSERT_EQ(db.get_gammon_distribution(i), nullptr) << i;
    }
  }
}

TEST(BearoffGenerated, GeneratingAgainGivesIdenticalTables) {
  auto again = std::make_unique<BearoffDB>();
  again->generate();
  // Two independent generations must match table for table, or saved and reloaded tables could not
  // compare equal.
  EXPECT_TRUE(*again == generated());
}

// --- Exact probabilities ------------------------------------------------------

TEST(BearoffLookup, ExactRaceProbabilities) {
  const BearoffDB& db = generated();
  const Counts one_on_1{1, 0, 0, 0, 0, 0}, one_on_6{0, 0, 0, 0, 0, 1};
  const Counts fifteen_on_6{0, 0, 0, 0, 0, 15}, none{};
  // The chance that fifteen checkers on point 6 bear none off with one roll.
  const float g1 = db.get_gammon_distribution(index_of(fifteen_on_6))[1] / 65535.0f;
  ASSERT_GT(g1, 0.0f);
  const struct {
    const char* name;
    Counts mover, opponent;
    bool post_move;
    // Worked case, opponent first with one checker each on point 6: the opponent misses with 1/4,
    // then the mover finishes with 3/4, giving 0.1875. If both miss, the opponent finishes next.
    // With one checker on point 1 against fifteen, the opponent's single roll makes a gammon only
    // if it takes nothing off, chance g1.
    Probs expected;
  } cases[] = {
      // One checker on point 6 finishes in one roll with 3/4, else in two.
      {"6 vs 6, mover first", one_on_6, one_on_6, false, {0.75f + 0.25f * 0.25f, 0, 0, 0, 0}},
      {"6 vs 6, opponent first", one_on_6, one_on_6, true, {0.25f * 0.75f, 0, 0, 0, 0}},
      {"1 vs 1, mover first", one_on_1, one_on_1, false, {1, 0, 0, 0, 0}},
      {"1 vs 1, opponent first", one_on_1, one_on_1, true, {0, 0, 0, 0, 0}},
      {"1 vs fifteen, opponent first", one_on_1, fifteen_on_6, true, {1, g1, 0, 0, 0}},
      {"1 vs fifteen, mover first", one_on_1, fifteen_on_6, false, {1, 1, 0, 0, 0}},
      {"all off vs fifteen", none, fifteen_on_6, true, {1, 1, 0, 0, 0}},
      {"all off vs fourteen", none, {0, 0, 0, 0, 0, 14}, true, {1, 0, 0, 0, 0}},
      {"fifteen vs all off", fifteen_on_6, none, true, {0, 0, 0, 1, 0}},
      {"fifteen vs all off, mover first", fifteen_on_6, none, false, {0, 0, 0, 1, 0}},
      {"fourteen vs all off", {0, 0, 0, 0, 0, 14}, none, true, {0, 0, 0, 0, 0}},
      {"fifteen vs 1, opponent first", fifteen_on_6, one_on_1, true, {0, 0, 0, 1, 0}},
      {"fifteen vs 1, mover first", fifteen_on_6, one_on_1, false, {0, 0, 0, g1, 0}},
  };
  for (const auto& c : cases) {
    const Probs p = db.lookup_probs(bearoff_board(c.mover, c.opponent), c.post_move);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(p[k], c.expected[k], 2e-5) << c.name << " output " << k;
  }
}

// The same race seen from either side: the mover on roll wins exactly when
// the other side, about to be rolled against, loses. Every tenth race has one
// side already finished.
TEST(BearoffLookup, BothSidesOfARaceAgree) {
  // The fixed seed keeps failures reproducible. Draws start at 1, so a side is finished only in
  // the races picked by n % 10.
  const BearoffDB& db = generated();
  std::mt19937 rng(7);
  std::uniform_int_distribution<unsigned> any(1, BearoffDB::kPositions - 1);
  for (int n = 0; n < 2000; ++n) {
    const unsigned mover = n % 10 == 0 ? 0 : any(rng);
    const unsigned opponent = n % 10 == 5 ? 0 : any(rng);
    const Board b = bearoff_board(counts_of(mover), counts_of(opponent));
    const Probs on_roll = db.lookup_probs(b, false);
    const Probs other = db.lookup_probs(flip(b), true);
    ASSERT_NEAR(on_roll[0] + other[0], 1.0f, 2e-5) << n;
    ASSERT_NEAR(on_roll[1], other[3], 2e-5) << n;
    ASSERT_NEAR(on_roll[3], other[1], 2e-5) << n;
    ASSERT_EQ(on_roll[2], 0.0f);
    ASSERT_EQ(on_roll[4], 0.0f);
  }
}

TEST(BearoffLookup, EffectivePipCount) {
  const BearoffDB& db = generated();
  const Board b = bearoff_board({1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 15});
  // 8.166667 is 294/36, the average pips one roll moves with doubles counted four times. A side's
  // epc is its mean rolls times that. One checker on point 1 needs exactly one roll, side 2 reads
  // like side 1, and an unloaded database gives 0.
  EXPECT_EQ(db.lookup_epc(b, 0), 8.166667f);
  EXPECT_EQ(db.lookup_epc(b, 1), db.mean_rolls(index_of({0, 0, 0, 0, 0, 15})) * 8.166667f);
  EXPECT_EQ(db.lookup_epc(b, 2), db.lookup_epc(b, 1));
  EXPECT_EQ(BearoffDB().lookup_epc(b, 0), 0.0f);
}

// --- Database file ------------------------------------------------------------

TEST(BearoffFile, SavedFileHasTheLayoutAndLoadsBackIdentically) {
  const std::string path = temp_path("full.bin");
  ASSERT_TRUE(generated().save(path));
  const std::vector<char> bytes = read_file(path);
  // 4'899'292 = 3'907'036 + 64 * 15504, one gammon row for every fifteen-checker position.
  ASSERT_EQ(bytes.size(), 4'899'292u);
  uint32_t header[7];
  std::memcpy(header, bytes.data(), sizeof(header));
  EXPECT_EQ(std::string(bytes.data(), 4), "RAEB");
  // Header words in order are magic, version, points, checkers per side, entries per row,
  // positions and gammon rows, the same layout small_file writes.
  const uint32_t expected_header[7] = {0x42454152, 1, 6, 15, 32, 54264, 15504};
  for (int w = 0; w < 7; ++w) EXPECT_EQ(header[w], expected_header[w]) << w;
  uint16_t first_entry_of_index_1;
  // Row 1 starts 64 bytes into the distribution section, and its entry 1 is two bytes further on.
  std::memcpy(&first_entry_of_index_1, bytes.data() + kDistOffset + 64 + 2, 2);
  EXPECT_EQ(first_entry_of_index_1, 65535);  // one checker on point 1: entry 1
  float mean_of_index_1;
  std::memcpy(&mean_of_index_1, bytes.data() + kMeanOffset + 4, 4);
  EXPECT_EQ(mean_of_index_1, 1.0f);

  auto loaded = std::make_unique<BearoffDB>();
  ASSERT_TRUE(loaded->load(path));
  EXPECT_TRUE(*loaded == generated());
  std::filesystem::remove(path);
}

TEST(BearoffFile, SaveRefusesADatabaseWithoutTables) {
  const std::string path = temp_path("never.bin");
  // An unloaded database writes nothing, not even an empty file. An unwritable path makes save
  // fail too.
  EXPECT_FALSE(BearoffDB().save(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(generated().save("/nonexistent-dir/bearoff.bin"));
}

// The gammon row count comes from the header, so both zero and two rows load. Position 38762 has
// no row in either file.
TEST(BearoffFile, LoadAcceptsFilesWithAnyConsistentGammonRowCount) {
  const std::string path = temp_path("rows.bin");
  for (uint32_t n : {0u, 2u}) {
    write_file(path, small_file(n));
    auto db = std::make_unique<BearoffDB>();
    ASSERT_TRUE(db->load(path)) << n;
    EXPECT_EQ(db->gammon_row_count(), n);
    EXPECT_EQ(db->get_gammon_distribution(38760) != nullptr, n > 0);
    EXPECT_EQ(db->get_gammon_distribution(38762), nullptr);
  }
  std::filesystem::remove(path);
}

// Damaged files never load. A fixed header word that differs leaves the
// database as it was; a file that claims to be a database but does not hold
// together leaves it unloaded.
TEST(BearoffFile, LoadRefusesDamagedFiles) {
  // Every damaged case starts from small_file(2); the first eight fail on size or a fixed header
  // word. Edits to row 9 and mean 9 hit a one-roll position. Row 9's entry 1 already holds 65535,
  // so setting entry 5 to 1 makes it sum to 65536. Position 50000 has fifteen checkers and index
  // -1, so setting it to 2 points past the two rows. Only -1 may mark a missing row.
  const std::vector<char> good = small_file(2);
  auto edit = [&](auto change) {
    std::vector<char> b = good;
    change(b);
    return b;
  };
  const struct {
    const char* name;
    std::vector<char> bytes;
    bool stays_loaded;
  } cases[] = {
      {"empty", {}, true},
      {"shorter than the header", std::vector<char>(good.begin(), good.begin() + 20), true},
      {"wrong magic", edit([](auto& b) { put<uint32_t>(b, 0, 0x52414542); }), true},
      {"wrong version", edit([](auto& b) { put<uint32_t>(b, 4, 2); }), true},
      {"wrong point count", edit([](auto& b) { put<uint32_t>(b, 8, 7); }), true},
      {"wrong checker count", edit([](auto& b) { put<uint32_t>(b, 12, 14); }), true},
      {"31 entries per row", edit([](auto& b) { put<uint32_t>(b, 16, 31); }), true},
      {"wrong position count", edit([](auto& b) { put<uint32_t>(b, 20, 54263); }), true},
      {"cut after the header", std::vector<char>(good.begin(), good.begin() + 28), false},
      {"cut inside the tables", std::vector<char>(good.begin(), good.begin() + 1'000'000), false},
      {"cut inside the gammon rows", std::vector<char>(good.begin(), good.end() - 10), false},
      {"gammon rows claimed beyond the file", edit([](auto& b) { put<uint32_t>(b, 24, 3); }), false},
      {"absurd gammon row count", edit([](auto& b) { put<uint32_t>(b, 24, 0xFFFFFFFF); }), false},
      {"more gammon rows than 15-checker positions", small_file(BearoffDB::kGammonPositions + 1), false},
      {"a row summing past 65535", edit([](auto& b) { put<uint16_t>(b, kDistOffset + 64 * 9 + 2 * 5, 1); }), false},
      {"a row of 0xFFFF", edit([](auto& b) { std::memset(b.data() + kDistOffset + 64 * 9, 0xFF, 64); }), false},
      {"an empty row", edit([](auto& b) { std::memset(b.data() + kDistOffset + 64 * 9, 0, 64); }), false},
      {"NaN expected rolls", edit([](auto& b) { put<float>(b, kMeanOffset + 4 * 9, std::nanf("")); }), false},
      {"infinite expected rolls", edit([](auto& b) { put<float>(b, kMeanOffset + 4 * 9, INFINITY); }), false},
      {"negative expected rolls", edit([](auto& b) { put<float>(b, kMeanOffset + 4 * 9, -1.0f); }), false},
      {"expected rolls past 31", edit([](auto& b) { put<float>(b, kMeanOffset + 4 * 9, 32.0f); }), false},
      {"gammon index past the rows", edit([](auto& b) { put<int32_t>(b, kGammonIndexOffset + 4 * 50000, 2); }),
       false},
      {"negative gammon index", edit([](auto& b) { put<int32_t>(b, kGammonIndexOffset, -2); }), false},
      {"a gammon row starting below 65535", edit([](auto& b) { put<uint16_t>(b, kGammonRowsOffset + 64, 65534); }),
       false},
      {"a gammon row of zeros", edit([](auto& b) { put<uint16_t>(b, kGammonRowsOffset + 64, 0); }), false},
      {"a gammon row that grows", edit([](auto& b) {
         // Gammon row 1 must start at 65535, never rise and end at 0. Entries 1 and 2 going from
         // 100 to 101 break the never-rise rule.
         put<uint16_t>(b, kGammonRowsOffset + 64 + 2 * 1, 100);
         put<uint16_t>(b, kGammonRowsOffset + 64 + 2 * 2, 101);
       }),
       false},
      {"a gammon row that never reaches 0", edit([](auto& b) {
         // Setting every later entry to 1 keeps the row non-increasing, but it never reaches 0.
         for (int k = 1; k < 32; ++k) put<uint16_t>(b, kGammonRowsOffset + 64 + 2 * k, 1);
       }),
       false},
      {"every gammon row 0xFFFF", edit([](auto& b) { std::memset(b.data() + kGammonRowsOffset, 0xFF, 2 * 64); }),
       false},
  };
  // Each case uses a fresh database that first loads the good file, so stays_loaded shows whether
  // the failed load kept those tables.
  const std::string good_path = temp_path("good.bin");
  const std::string bad_path = temp_path("bad.bin");
  write_file(good_path, good);
  const auto empty = std::make_unique<BearoffDB>();
  for (const auto& c : cases) {
    write_file(bad_path, c.bytes);
    auto db = std::make_unique<BearoffDB>();
    ASSERT_TRUE(db->load(good_path));
    EXPECT_FALSE(db->load(bad_path)) << c.name;
    EXPECT_EQ(db->is_loaded(), c.stays_loaded) << c.name;
    // A database left unloaded keeps nothing of the tables it held.
    if (!c.stays_loaded) {
      EXPECT_TRUE(*db == *empty) << c.name;
    }
    // However it failed, look-ups stay inside the tables.
    db->lookup_probs(bearoff_board({0, 0, 0, 0, 0, 15}, {15, 0, 0, 0, 0, 0}), true);
  }
  auto db = std::make_unique<BearoffDB>();
  ASSERT_TRUE(db->load(good_path));
  // A missing file fails without discarding the tables already loaded.
  EXPECT_FALSE(db->load(temp_path("missing.bin")));
  EXPECT_TRUE(db->is_loaded());
  // Bytes after the tables are ignored.
  write_file(bad_path, edit([](auto& b) { b.push_back(0); }));
  auto trailing = std::make_unique<BearoffDB>();
  EXPECT_TRUE(trailing->load(bad_path));
  std::filesystem::remove(good_path);
  std::filesystem::remove(bad_path);
}

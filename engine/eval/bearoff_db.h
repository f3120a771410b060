// Exact one-sided bearoff database: for every placement of up to 15 checkers
// on a side's six home points, the distribution of the number of rolls needed
// to bear them all off, its mean, and for 15-checker positions the chance of
// not yet having borne off a checker after k rolls. Two sides' rows combine
// into exact probabilities of a no-contact bear-off race.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/board/board.h"
#include "engine/cube/probs.h"

namespace tavrin {

// About 5 MB of tables held inline (one allocation, never reallocated, so a
// look-up can never reach freed memory): create it on the heap.
class BearoffDB {
 public:
  static constexpr uint32_t MAGIC = 0x42454152;  // "RAEB" on disk
  static constexpr uint32_t VERSION = 1;

  static constexpr int kPoints = 6;
  static constexpr int kMaxCheckers = 15;
  static constexpr int kDistSize = 32;
  static constexpr unsigned kPositions = 54264;        // C(21, 6)
  static constexpr unsigned kGammonPositions = 15504;  // C(20, 5): positions with all 15 checkers
  // Returned by the board mappings for a side with more than 15 home checkers.
  static constexpr unsigned kNoPosition = kPositions;

  using Row = std::array<uint16_t, kDistSize>;

  // --- Position index -----------------------------------------------------
  // Counts are c1..c6, point 1 (nearest to bearing off) first. Positions are
  // numbered by total checkers first, then by more checkers on lower points.

  // Throws std::invalid_argument for a negative count or a total above 15.
  static unsigned position_index(const int* counts);
  // Throws std::invalid_argument for an index of kPositions or more.
  static void index_to_position(unsigned index, int* out);
  // The mover's home board (entries 1..6) and the opponent's (entries 24..19,
  // negated), negative counts taken as 0; kNoPosition above 15 checkers.
  static unsigned board_to_player_index(const Board& board);
  static unsigned board_to_opponent_index(const Board& board);

  // Throws std::invalid_argument for an index of kPositions or more.
  int checkers_on_board(unsigned index) const;

  // --- Look-ups (allocation-free, safe for concurrent readers) -------------

  bool is_loaded() const { return loaded_; }
  // Loaded, no checker on a bar, no contact, and at most 15 checkers on each
  // home board.
  bool is_bearoff(const Board& board) const;
  // Cubeless outcome probabilities of the mover. post_move: the opponent rolls
  // next (the evaluators' convention); otherwise the mover is on roll. A side
  // with more than 15 checkers gives all zeros.
  Probs lookup_probs(const Board& board, bool post_move) const;
  // Effective pip count: expected rolls × 49/6; player 0 is the mover, any
  // other value the opponent. 0 for a side with more than 15 checkers.
  float lookup_epc(const Board& board, int player) const;

  // Table rows by position index; out-of-range indices read as absent
  // (null, 0 or -1), never outside the tables.
  const uint16_t* distribution(unsigned index) const;
  float mean_rolls(unsigned index) const;
  int32_t gammon_index(unsigned index) const;
  const uint16_t* get_gammon_distribution(unsigned index) const;
  size_t gammon_row_count() const { return n_gammon_; }

  // --- Filling and files ---------------------------------------------------

  // Dynamic programming over all positions, then the gammon rows; sets loaded.
  void generate();
  // Gammon rows of the 15-checker positions from complete distributions and
  // mean_rolls.
  void generate_gammon_distributions();

  // Little-endian file: seven u32 header words (magic, version, 6, 15, 32,
  // 54264, gammon rows), then dist, mean_rolls, gammon_index, gammon rows.
  // false when not loaded or the write fails.
  bool save(const std::string& path) const;
  // false, object untouched, when the file does not open or the fixed header
  // words differ. false and emptied (every table zero, not loaded) when the
  // file does not hold together: more gammon rows than 15-checker positions
  // or than the file holds, data ending early, a gammon index out of range,
  // or contents no database can have (a distribution row not summing to
  // 65535, expected rolls that are not a number from 0 to 31, a gammon row
  // not starting at 65535, growing, or not down to 0 by its last entry).
  bool load(const std::string& path);

  bool operator==(const BearoffDB& other) const = default;

 private:
  // What a look-up needs to know of a position besides its rows, in one
  // place: its gammon row and the first and last non-zero entry of its
  // distribution. Derived from the tables (not in the file) by index_rows().
  struct RowInfo {
    int32_t gammon_row = -1;
    uint8_t first = 0, last = 0;
    bool operator==(const RowInfo&) const = default;
  };

  // The gammon row of a position, null when it has none or the index names no
  // row present.
  const uint16_t* gammon_row(int32_t g) const {
    return g >= 0 && static_cast<uint32_t>(g) < n_gammon_ ? gammon_dists_[static_cast<size_t>(g)].data() : nullptr;
  }
  void index_rows();
  // Reads the tables after a matching header; false when the file does not
  // hold together.
  bool read_tables(std::istream& is, uint64_t file_size, uint32_t n_gammon);
  // Every table zero, not loaded: the state of a new database.
  void clear();

  // Rows start on cache-line boundaries: a look-up reads whole rows.
  alignas(64) std::array<Row, kPositions> dist_{};
  std::array<float, kPositions> mean_rolls_{};
  std::array<int32_t, kPositions> gammon_index_{};
  std::array<RowInfo, kPositions> rows_{};
  // Rows past n_gammon_ are zero.
  std::array<Row, kGammonPositions> gammon_dists_{};
  uint32_t n_gammon_ = 0;
  bool loaded_ = false;
};

}  // namespace tavrin

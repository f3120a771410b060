#include "python/adapters/bearoff_adapters.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/eval/backgame_pair_strategy.h"

namespace tavrin::adapters {

namespace {

// The index of the chosen side's home board (0: the player on move, any
// other value: the opponent), refused when it holds more than 15 checkers.
unsigned checked_side_index(const Board& board, int player) {
  const unsigned index =
      player == 0 ? BearoffDB::board_to_player_index(board) : BearoffDB::board_to_opponent_index(board);
  if (index == BearoffDB::kNoPosition) {
    throw std::invalid_argument("a home board with more than 15 checkers is not in the bearoff database");
  }
  return index;
}

using SideQuery = float (*)(const BearoffDB& db, const Board& board, int player);

// Shared by the one-sided queries: converts and checks the board and the side,
// then asks the engine.
float py_BearoffDB_query_driver(const BearoffDB& db, const BoardArg& board, int player, SideQuery query) {
  const Board b = to_board(board);
  checked_side_index(b, player);
  return query(db, b, player);
}

}  // namespace

std::shared_ptr<BearoffDB> py_BearoffDB_init() { return std::make_shared<BearoffDB>(); }

void py_BearoffDB_generate(BearoffDB& db) {
  // The tables are computed into a database of their own without the
  // interpreter lock and copied in with it held: every other operation on a
  // database holds the lock throughout, so none of them (a look-up, a load,
  // a save, another generate) ever meets a half-written table.
  auto fresh = std::make_unique<BearoffDB>();
  {
    py::gil_scoped_release release;
    fresh->generate();
  }
  db = *fresh;
}

bool py_BearoffDB_load(BearoffDB& db, const std::string& path) { return db.load(checked_path(path)); }

bool py_BearoffDB_save(const BearoffDB& db, const std::string& path) { return db.save(checked_path(path)); }

bool py_BearoffDB_is_loaded(const BearoffDB& db) { return db.is_loaded(); }

bool py_BearoffDB_is_bearoff(const BearoffDB& db, const BoardArg& board) { return db.is_bearoff(to_board(board)); }

Probs py_BearoffDB_lookup_probs(const BearoffDB& db, const BoardArg& board, bool post_move) {
  const Board b = to_board(board);
  checked_side_index(b, 0);
  checked_side_index(b, 1);
  return db.lookup_probs(b, post_move);
}

float py_BearoffDB_lookup_epc(const BearoffDB& db, const BoardArg& board, int player) {
  return py_BearoffDB_query_driver(db, board, player,
                                   [](const BearoffDB& d, const Board& b, int p) { return d.lookup_epc(b, p); });
}

float py_BearoffDB_get_mean_rolls(const BearoffDB& db, const BoardArg& board, int player) {
  return py_BearoffDB_query_driver(db, board, player, [](const BearoffDB& d, const Board& b, int p) {
    return d.mean_rolls(checked_side_index(b, p));
  });
}

unsigned py_BearoffDB_position_index(const std::vector<int32_t>& checkers) {
  if (checkers.size() != BearoffDB::kPoints) throw std::runtime_error("checkers must have exactly 6 elements");
  return BearoffDB::position_index(checkers.data());
}

std::vector<int> py_BearoffDB_index_to_position(uint32_t index) {
  std::vector<int> counts(BearoffDB::kPoints);
  BearoffDB::index_to_position(index, counts.data());
  return counts;
}

std::shared_ptr<BearoffStrategy> py_BearoffStrategy_init(const std::shared_ptr<Strategy>& base,
                                                         const std::shared_ptr<BearoffDB>& db) {
  if (!base) throw py::type_error("BearoffStrategy needs a base Strategy, got None");
  if (!db) throw py::type_error("BearoffStrategy needs a BearoffDB, got None");
  return std::make_shared<BearoffStrategy>(base, std::shared_ptr<const BearoffDB>(db));
}

namespace {

// The immediate base when it has root routing, else null.
BackgameAwarePairStrategy* pinnable_base(const BearoffStrategy& self) {
  return dynamic_cast<BackgameAwarePairStrategy*>(self.base().get());
}

}  // namespace

void py_BearoffStrategy_set_root_pinned(const BearoffStrategy& self, std::vector<int32_t> nn_indices) {
  BackgameAwarePairStrategy* base = pinnable_base(self);
  if (base == nullptr) throw std::runtime_error("wrapped strategy has no root routing");
  base->set_root_pinned(std::move(nn_indices));
}

std::vector<int32_t> py_BearoffStrategy_root_pinned(const BearoffStrategy& self) {
  const BackgameAwarePairStrategy* base = pinnable_base(self);
  return base != nullptr ? base->root_pinned() : std::vector<int32_t>{};
}

int py_BearoffStrategy_root_pin_for(const BearoffStrategy& self, const BoardArg& root) {
  return self.root_pin_for(to_board(root));
}

}  // namespace tavrin::adapters

// Adapters of the Python class BearoffDB.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

std::shared_ptr<BearoffDB> py_BearoffDB_init();
// Releases the interpreter lock while the tables are computed.
void py_BearoffDB_generate(BearoffDB& db);
bool py_BearoffDB_is_loaded(const BearoffDB& db);
bool py_BearoffDB_is_bearoff(const BearoffDB& db, const BoardArg& board);

// The look-ups raise ValueError for a side of more than 15 home checkers,
// which has no row in the database.
Probs py_BearoffDB_lookup_probs(const BearoffDB& db, const BoardArg& board, bool post_move);
float py_BearoffDB_lookup_epc(const BearoffDB& db, const BoardArg& board, int player);
float py_BearoffDB_get_mean_rolls(const BearoffDB& db, const BoardArg& board, int player);

// "checkers must have exactly 6 elements" (RuntimeError); ValueError for
// negative counts or more than 15 checkers.
unsigned py_BearoffDB_position_index(const std::vector<int32_t>& checkers);
// ValueError for an index of 54264 or more.
std::vector<int> py_BearoffDB_index_to_position(uint32_t index);

}  // namespace tavrin::adapters

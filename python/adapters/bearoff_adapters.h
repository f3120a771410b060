// Adapters of the Python classes BearoffDB and BearoffStrategy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/bearoff_strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

std::shared_ptr<BearoffDB> py_BearoffDB_init();
// Releases the interpreter lock while the tables are computed, into a
// database of their own; they replace the database's tables with the lock
// held again.
void py_BearoffDB_generate(BearoffDB& db);
// The file operations; a path holding a NUL character is a ValueError.
bool py_BearoffDB_load(BearoffDB& db, const std::string& path);
bool py_BearoffDB_save(const BearoffDB& db, const std::string& path);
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

// Shares the base strategy and the database; None for either is a TypeError.
std::shared_ptr<BearoffStrategy> py_BearoffStrategy_init(const std::shared_ptr<Strategy>& base,
                                                         const std::shared_ptr<BearoffDB>& db);
// Root pinning reaches the immediate base when it has root routing:
// set_root_pinned raises RuntimeError "wrapped strategy has no root routing"
// otherwise and root_pinned gives an empty list.
void py_BearoffStrategy_set_root_pinned(const BearoffStrategy& self, std::vector<int32_t> nn_indices);
std::vector<int32_t> py_BearoffStrategy_root_pinned(const BearoffStrategy& self);
int py_BearoffStrategy_root_pin_for(const BearoffStrategy& self, const BoardArg& root);

}  // namespace tavrin::adapters

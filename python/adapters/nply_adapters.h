// Adapters of the N-ply family: the MultiPlyStrategy methods with real work
// (move choice, evaluation, the filter chain), the MoveFilter constructors,
// the search factories and the bearoff setter of a search.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/search/move_filter.h"
#include "engine/search/multiply_strategy.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// Deepest search the Python layer accepts: the deepest whose single cube
// state fits the search nodes' fixed buffers (1 << 7 expanded states).
inline constexpr int kMaxSearchPlies = 7;

// ValueError unless 1 <= n_plies <= kMaxSearchPlies.
void check_n_plies(int n_plies);

// The search that an adapter takes by shared ownership; an empty handle
// (None) is a TypeError, so it never reaches the engine.
const MultiPlyStrategy& search_of(const std::shared_ptr<MultiPlyStrategy>& strategy);

// Checks every candidate (in list order) and the pre-move board, then
// searches without the interpreter lock.
int py_MultiPlyStrategy_best_move_index(const MultiPlyStrategy& s, const py::list& candidates,
                                        const BoardArg& pre_move_board);
py::list py_MultiPlyStrategy_filter_chain(const MultiPlyStrategy& s);
// Releases the interpreter lock before the boards are checked.
py::dict py_MultiPlyStrategy_evaluate_board(const MultiPlyStrategy& s, const BoardArg& board,
                                            const BoardArg& pre_move_board);

MoveFilter py_MoveFilter_init_default();
MoveFilter py_MoveFilter_init(int max_moves, float threshold);

// The common search arguments of every factory.
struct SearchArgs {
  int n_plies;
  int filter_max_moves;
  float filter_threshold;
  bool full_depth_opponent;
  bool parallel_evaluate;
  int parallel_threads;
};

std::shared_ptr<MultiPlyStrategy> py_create_multipy_5nn(const std::string& purerace_weights,
                                                        const std::string& racing_weights,
                                                        const std::string& attacking_weights,
                                                        const std::string& priming_weights,
                                                        const std::string& anchoring_weights, int n_hidden_purerace,
                                                        int n_hidden_racing, int n_hidden_attacking,
                                                        int n_hidden_priming, int n_hidden_anchoring,
                                                        const SearchArgs& search);
std::shared_ptr<MultiPlyStrategy> py_create_multipy_hybrid_5nn(
    const std::vector<std::string>& leaf_weights, const std::vector<int>& leaf_hidden,
    const std::vector<std::string>& filter_weights, const std::vector<int>& filter_hidden, const SearchArgs& search);
std::shared_ptr<MultiPlyStrategy> py_create_multipy_nn(const std::string& weights_path, int n_hidden, int n_inputs,
                                                       const SearchArgs& search);
std::shared_ptr<MultiPlyStrategy> py_create_multipy_pair(const std::vector<std::string>& weight_paths,
                                                         const std::vector<int>& hidden_sizes,
                                                         const SearchArgs& search);
std::shared_ptr<MultiPlyStrategy> py_create_multipy_stage9(const std::vector<std::string>& weight_paths,
                                                           const std::vector<int>& hidden_sizes,
                                                           const SearchArgs& search);
std::shared_ptr<MultiPlyStrategy> py_create_multipy(const std::string& strategy_type,
                                                    const std::vector<std::string>& weight_paths,
                                                    const std::vector<int>& hidden_sizes, const SearchArgs& search);

// The strategy by reference (None fails argument matching); the search keeps
// the database alive.
void py_multipy_set_bearoff_db(MultiPlyStrategy& strategy, const std::shared_ptr<BearoffDB>& db);

}  // namespace tavrin::adapters

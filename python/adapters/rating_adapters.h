// Performance rating from Python: recorded decisions given as dictionaries,
// rated for the five-network game-plan strategy at one ply or for an N-ply
// search over it.
#pragma once

#include <string>
#include <vector>

#include "engine/train/performance_rating.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// The decisions of a Python list of dictionaries (or of what dict() accepts)
// with the keys "board", "dice", "candidates" and "rollout_equities". Boards
// without 26 entries: RuntimeError; fewer than two dice, dice outside 1..6
// or fewer equities than candidates: ValueError.
std::vector<PRDecision> read_decisions(const py::list& decisions);

// Rates the decisions with the interpreter lock released (Ctrl-C stops it)
// and returns the rating dictionary.
py::dict rate_with_lock_released(const Strategy& strategy, const Strategy* filter_strategy,
                                 const std::vector<PRDecision>& decisions, const MoveFilter& filter, int n_threads);

py::dict py_score_benchmark_pr_1ply(const py::list& decisions, const std::string& purerace_weights,
                                    const std::string& racing_weights, const std::string& attacking_weights,
                                    const std::string& priming_weights, const std::string& anchoring_weights,
                                    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                    int n_hidden_priming, int n_hidden_anchoring, int n_threads);
// The search MultiPlyStrategy(networks, n_plies, {filter_max_moves,
// filter_threshold}) picks among the moves that the networks keep at one ply
// under that filter. n_plies outside 1..7: ValueError before anything is
// read; a filter that keeps no move (max_moves < 1, threshold < 0):
// ValueError before scoring.
py::dict py_score_benchmark_pr_nply(const py::list& decisions, const std::string& purerace_weights,
                                    const std::string& racing_weights, const std::string& attacking_weights,
                                    const std::string& priming_weights, const std::string& anchoring_weights,
                                    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                    int n_hidden_priming, int n_hidden_anchoring, int n_plies, int filter_max_moves,
                                    float filter_threshold, int n_threads);

}  // namespace tavrin::adapters

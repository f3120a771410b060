// Adapters of the N-ply cube decisions: the decision of one pre-roll
// position by N-ply look-ahead with the N-ply pre-roll probabilities beside
// it, and on request what the two-ply analysis saw after every roll.
#pragma once

#include <string>
#include <vector>

#include "engine/eval/bearoff_db.h"
#include "engine/search/cube_decision_details.h"
#include "python/adapters/cube_adapters.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// The cube state of the N-ply functions: a cube value below 1 (it would mark
// no state at all) and, for a match, what check_match_args refuses are
// ValueErrors.
void check_nply_cube_args(int cube_value, int away1, int away2);
// A search deeper than kMaxSearchPlies never ends in practice: ValueError.
// Depths below 1 are left to the callee (they search one ply).
void check_max_plies(int n_plies);

// The arguments every N-ply cube decision takes besides the board and the
// strategy's.
struct NplyCubeArgs {
  CubeArgs cube;
  int n_plies;
  int filter_max_moves;
  float filter_threshold;
  int n_threads;
  const BearoffDB* bearoff_db;
  bool incl_2ply_details;
};

// Each builds its strategy from weight files for the call (the five game-plan
// networks, the seventeen pair networks, or a type create_base_strategy
// knows), decides without the interpreter lock and returns the dict "probs",
// "cubeless_equity", "equity_nd", "equity_dt", "equity_dp", "should_double",
// "should_take", "optimal_equity", "is_beaver", "n_plies" and, when asked
// for, "details". Checked first: details below two plies, then the board,
// then the depth and the cube state, all before any file is read.
py::dict py_cube_decision_nply(const BoardArg& checkers, const std::string& purerace_weights,
                               const std::string& racing_weights, const std::string& attacking_weights,
                               const std::string& priming_weights, const std::string& anchoring_weights,
                               int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                               int n_hidden_priming, int n_hidden_anchoring, const NplyCubeArgs& args);
py::dict py_cube_decision_nply_pair(const BoardArg& checkers, const std::vector<std::string>& weight_paths,
                                    const std::vector<int>& hidden_sizes, const NplyCubeArgs& args);
// Also pre-ranks wide reply lists with its own public evaluator, and runs
// the probability search in parallel with n_threads >= 2.
py::dict py_cube_decision_nply_unified(const BoardArg& checkers, const std::string& strategy_type,
                                       const std::vector<std::string>& weight_paths,
                                       const std::vector<int>& hidden_sizes, const NplyCubeArgs& args);

// The details as Python sees them: {"nd": [...], "dt": [...]}, one dict per
// roll with "die1", "die2", "checkers", "cubeful_equity", "probs", then
// "opponent_dp" (True) or "opponent_rolls" when there is something to say.
py::dict cube_details_to_dict(const TwoPlyDetails& details);
py::list roll_details_to_list(const std::vector<RollDetail>& rolls);

}  // namespace tavrin::adapters

// Adapters of the cube-theory and match-equity functions and the CubeInfo
// constructors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/cube/cube.h"
#include "engine/cube/probs.h"
#include "engine/eval/bearoff_db.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// The cube rule of every function that takes a cube value: at most
// 1073741823 (so that its double fits in 32 bits), in money play as in a
// match; a match state (any away score not 0) also needs away scores of 0 or
// more and a cube value of at least 1. Anything else is a ValueError. A money
// cube value is not otherwise tested.
void check_match_args(int away1, int away2, int cube_value);

float py_cubeless_equity(const Probs& probs);
float py_get_met(int away1, int away2, bool is_crawford);
bool py_can_double_match(int away1, int away2, int cube_value, CubeOwner owner, bool is_crawford);
float py_cubeless_mwc(const Probs& probs, int away1, int away2, int cube_value, bool is_crawford);
float py_eq2mwc(float equity, int away1, int away2, int cube_value, bool is_crawford);
float py_mwc2eq(float mwc, int away1, int away2, int cube_value, bool is_crawford);
float py_cl2cf_money(const Probs& probs, CubeOwner owner, float cube_x, bool jacoby_active);
float py_cl2cf(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1, int away2,
               bool is_crawford, bool jacoby);
std::pair<float, float> py_match_live_cash_points(int away1, int away2, int cube_value, bool is_crawford, float rG0,
                                                  float rBG0, float rG1, float rBG1);
float py_cube_efficiency(const std::vector<float>& probs, bool is_race, int player_pips, int opponent_pips);
CubeDecision py_cube_decision_1ply(const Probs& probs, int cube_value, CubeOwner owner, float cube_x, int away1,
                                   int away2, bool is_crawford, bool jacoby);
// The cube arguments of the cube-decision functions, copied field by field.
struct CubeArgs {
  int cube_value;
  CubeOwner owner;
  int away1;
  int away2;
  bool is_crawford;
  float cube_x_override;
  bool jacoby;
  bool beaver;
  int max_cube_value;

  CubeInfo cube_info() const;
};

// The decision's keys of the cube-decision dicts, in their order: "equity_nd",
// "equity_dt", "equity_dp", "should_double", "should_take", "optimal_equity",
// "is_beaver".
void put_decision(py::dict& out, const CubeDecision& d);

CubeInfo py_CubeInfo_init_default();
CubeInfo py_CubeInfo_init(int32_t cube_value, CubeOwner owner);

// The one-ply cube decision of the player on roll from the pre-roll
// probabilities of a strategy built from weight files for the call: the five
// game-plan networks, the seventeen pair networks, or any type that
// create_base_strategy knows, put behind a BearoffStrategy for the call when
// bearoff_db is given and loaded. The board and the match state are checked
// before any file is read. The dict holds "probs", "cubeless_equity", "cube_x",
// "equity_nd", "equity_dt", "equity_dp", "should_double", "should_take",
// "optimal_equity", "is_beaver" and "is_race", every number a single-precision value.
py::dict py_evaluate_cube_decision(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                   const std::string& purerace_weights, const std::string& racing_weights,
                                   const std::string& attacking_weights, const std::string& priming_weights,
                                   const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring, int away1,
                                   int away2, bool is_crawford, float cube_x_override, bool jacoby, bool beaver,
                                   int max_cube_value, const BearoffDB* bearoff_db);
py::dict py_evaluate_cube_decision_pair(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                        const std::vector<std::string>& weight_paths,
                                        const std::vector<int>& hidden_sizes, int away1, int away2, bool is_crawford,
                                        float cube_x_override, bool jacoby, bool beaver, int max_cube_value,
                                        const BearoffDB* bearoff_db);
py::dict py_evaluate_cube_decision_unified(const BoardArg& checkers, int cube_value, CubeOwner owner,
                                           const std::string& strategy_type,
                                           const std::vector<std::string>& weight_paths,
                                           const std::vector<int>& hidden_sizes, int away1, int away2,
                                           bool is_crawford, float cube_x_override, bool jacoby, bool beaver,
                                           int max_cube_value, const BearoffDB* bearoff_db);

}  // namespace tavrin::adapters

/*
 * Runs the N-ply cube decision for one position and adds the cubeless probabilities of the same
 * search, returning both in one dict. The three public functions differ only in how they build the
 * base strategy and in a Variant. nply_cube_decision does the shared work: it checks arguments and
 * builds the strategy, wrapped in a BearoffStrategy when a loaded database is given. It then runs
 * the decision, runs a MultiPlyStrategy on the flipped board and inverts its probabilities.
 * roll_details_to_list and cube_details_to_dict turn the optional per-roll details into nested
 * lists and dicts.
 */
#include "python/adapters/nply_cube_adapters.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/eval/network_cache.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/search/candidate_memo.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/multiply_strategy.h"
#include "python/adapters/nply_adapters.h"
#include "python/adapters/strategy_factory.h"

namespace tavrin::adapters {

void check_nply_cube_args(int cube_value, int away1, int away2) {
  // The cube value is tested first, so check_match_args only ever sees a cube of at least 1.
  if (cube_value < 1) throw std::invalid_argument("cube_value must be at least 1, got " + std::to_string(cube_value));
  check_match_args(away1, away2, cube_value);
}

void check_max_plies(int n_plies) {
  // Only the upper bound is tested here; n_plies 9 raises "n_plies must be at most 7, got 9".
  if (n_plies > kMaxSearchPlies) {
    throw std::invalid_argument("n_plies must be at most " + std::to_string(kMaxSearchPlies) + ", got " +
                                std::to_string(n_plies));
  }
}

py::list roll_details_to_list(const std::vector<RollDetail>& rolls) {
  // A generic lambda, so the fields common to RollDetail and OpponentRollDetail are written once
  // for both types.
  auto common = [](const auto& r) {
    py::dict d;
    d["die1"] = r.die1;
    d["die2"] = r.die2;
    d["checkers"] = board_to_list(r.board);
    d["cubeful_equity"] = r.cubeful_equity;
    d["probs"] = probs_to_list(r.probs);
    return d;
  };
  py::list out;
  for (const RollDetail& r : rolls) {
    py::dict d = common(r);
    // A game-over roll gets only the common fields. Otherwise an opponent double-pass sets
    // "opponent_dp" instead of replies, and an empty reply list leaves "opponent_rolls" out
    // entirely.
    if (!r.game_over) {
      if (r.opponent_dp) {
        d["opponent_dp"] = true;
      } else if (!r.opponent_rolls.empty()) {
        py::list replies;
        for (const OpponentRollDetail& o : r.opponent_rolls) replies.append(common(o));
        d["opponent_rolls"] = std::move(replies);
      }
    }
    out.append(std::move(d));
  }
  return out;
}

py::dict cube_details_to_dict(const TwoPlyDetails& details) {
  py::dict d;
  // The "nd" and "dt" entries each hold one list of roll details.
  d["nd"] = roll_details_to_list(details.nd);
  d["dt"] = roll_details_to_list(details.dt);
  return d;
}

namespace {

// How the three functions differ: the message for details below two plies,
// the filter strategy of the decision and whether the probability search may
// run in parallel.
struct Variant {
  const char* shallow_details;
  const Strategy* filter_strategy;
  bool parallel_probabilities;
};

// Message used by the two by-name functions; the unified one passes its own, shorter message.
constexpr const char* kShallow = "incl_2ply_details requires n_plies >= 2 (analysis depth not deep enough)";

template <class MakeStrategy>
py::dict nply_cube_decision(const BoardArg& checkers, const NplyCubeArgs& a, const Variant& variant,
                            const MakeStrategy& make_strategy) {
  // This check runs before the board is converted, so n_plies 1 with details raises this message
  // even when the board is also bad.
  if (a.incl_2ply_details && a.n_plies < 2) throw std::invalid_argument(variant.shallow_details);
  const Board board = to_board(checkers);
  check_max_plies(a.n_plies);
  check_nply_cube_args(a.cube.cube_value, a.cube.away1, a.cube.away2);
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  std::shared_ptr<Strategy> strategy = make_strategy();
  const bool bearoff = a.bearoff_db != nullptr && a.bearoff_db->is_loaded();
  // Without a database, or with one that is not loaded, the base strategy is used directly.
  if (bearoff) strategy = std::make_shared<BearoffStrategy>(strategy, a.bearoff_db);

  const CubeInfo cube = a.cube.cube_info();
  const MoveFilter filter{a.filter_max_moves, a.filter_threshold};
  const int threads = threads_or_hardware(a.n_threads);
  TwoPlyDetails details;

  CubeDecision decision;
  Probs q;
  {
    py::gil_scoped_release release;
    // The probability search walks the decision's tree: it reads the
    // candidate probabilities the decision computed.
    const CandidateMemoScope shared_candidates;
    // Both branches receive the same threads and filter strategy; only the details form fills
    // details.
    decision = a.incl_2ply_details
                   ? cube_decision_nply_with_details(board, cube, *strategy, a.n_plies, filter, threads, details,
                                                     variant.filter_strategy)
                   : cube_decision_nply(board, cube, *strategy, a.n_plies, filter, threads, variant.filter_strategy);
    // The probability search runs in parallel only when the variant allows it and there are at
    // least two threads; otherwise it is given 0 threads.
    const bool parallel = variant.parallel_probabilities && threads >= 2;
    // false is the full_depth_opponent argument, in the constructor order used by make_search.
    MultiPlyStrategy search(strategy, a.n_plies, filter, false, parallel, parallel ? threads : 0);
    if (bearoff) search.set_bearoff_db(a.bearoff_db);
    const Board mirrored = flip(board);
    // The flipped board is given as both post- and pre-move board; q is its evaluation, and
    // invert_probs turns it into the reported p.
    q = search.evaluate_probs(mirrored, mirrored);
    // The cache is cleared while the lock is still released, before the search goes out of scope.
    search.clear_cache();
  }

  const Probs p = invert_probs(q);
  py::dict out;
  out["probs"] = probs_to_list(p);
  out["cubeless_equity"] = py_cubeless_equity(p);
  // put_decision adds the decision's fields to the same dict.
  put_decision(out, decision);
  out["n_plies"] = a.n_plies;
  if (a.incl_2ply_details) out["details"] = cube_details_to_dict(details);
  return out;
}

}  // namespace

py::dict py_cube_decision_nply(const BoardArg& checkers, const std::string& purerace_weights,
                               const std::string& racing_weights, const std::string& attacking_weights,
                               const std::string& priming_weights, const std::string& anchoring_weights,
                               int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                               int n_hidden_priming, int n_hidden_anchoring, const NplyCubeArgs& args) {
  // No filter strategy, and the probability search runs single-threaded.
  return nply_cube_decision(checkers, args, {kShallow, nullptr, false}, [&] {
    return std::make_shared<GamePlanStrategy>(checked_path(purerace_weights), checked_path(racing_weights),
                                              checked_path(attacking_weights), checked_path(priming_weights),
                                              checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing,
                                              n_hidden_attacking, n_hidden_priming, n_hidden_anchoring);
  });
}

py::dict py_cube_decision_nply_pair(const BoardArg& checkers, const std::vector<std::string>& weight_paths,
                                    const std::vector<int>& hidden_sizes, const NplyCubeArgs& args) {
  return nply_cube_decision(checkers, args, {kShallow, nullptr, false}, [&] {
    return std::make_shared<GamePlanPairStrategy>(checked_paths(weight_paths), hidden_sizes);
  });
}

py::dict py_cube_decision_nply_unified(const BoardArg& checkers, const std::string& strategy_type,
                                       const std::vector<std::string>& weight_paths,
                                       const std::vector<int>& hidden_sizes, const NplyCubeArgs& args) {
  // This function's own reply pre-filter, made on its first call (with the
  // interpreter lock held) and shared by every later call.
  static const PubEval prefilter(PubEval::TESAURO);
  // The unified form alone passes a filter strategy to the decision and allows a parallel
  // probability search.
  return nply_cube_decision(checkers, args, {"incl_2ply_details requires n_plies >= 2", &prefilter, true},
                            [&] { return create_base_strategy(strategy_type, weight_paths, hidden_sizes); });
}

}  // namespace tavrin::adapters

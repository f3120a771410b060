/*
 * Rates recorded checker-play decisions from Python. Dictionaries are turned into checked
 * PRDecision values, the five game-plan networks are built, and score_benchmark_pr runs with the
 * interpreter lock released. The per-plan error sums are then turned into rating points. All
 * decisions are read and checked before any weight file is opened, so malformed input fails
 * without loading networks. The one-ply entry scores with the networks alone under
 * MOVE_FILTER_TINY. The N-ply entry wraps them in a MultiPlyStrategy and hands the bare networks
 * over as the filter strategy. Both keep the strategy inside a NetworkCacheScope for that single
 * call.
 */
#include "python/adapters/rating_adapters.h"

#include <pybind11/stl.h>

#include <stdexcept>

#include "engine/eval/network_cache.h"
#include "engine/board/gameplan.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/multiply_strategy.h"
#include "python/adapters/nply_adapters.h"

namespace tavrin::adapters {

namespace {

// Rating points: mean error per decision times 500 (divided first).
double rating(double error, int decisions) { return decisions > 0 ? error / decisions * 500.0 : 0.0; }

// A dict is used as is; any other object goes through dict(), which can run Python code. The index
// only labels error messages.
PRDecision read_decision(const py::handle& item, size_t index) {
  const py::dict d = py::isinstance<py::dict>(item) ? py::reinterpret_borrow<py::dict>(item)
                                                     : py::dict(py::reinterpret_borrow<py::object>(item));
  PRDecision out;
  out.board = to_board(d["board"].cast<BoardArg>());
  // Only the first two dice are used; any further values are ignored.
  const auto dice = d["dice"].cast<std::vector<int32_t>>();
  if (dice.size() < 2) {
    throw std::invalid_argument("decision " + std::to_string(index) + ": \"dice\" needs two values, got " +
                                std::to_string(dice.size()));
  }
  out.die1 = dice[0];
  out.die2 = dice[1];
  const auto candidates = d["candidates"].cast<std::vector<BoardArg>>();
  out.candidates.reserve(candidates.size());
  for (const BoardArg& c : candidates) out.candidates.push_back(to_board(c));
  out.rollout_equities = d["rollout_equities"].cast<std::vector<double>>();
  // Any text from pr_decision_problem becomes a ValueError that names the decision's index.
  const std::string problem = pr_decision_problem(out);
  if (!problem.empty()) throw std::invalid_argument("decision " + std::to_string(index) + ": " + problem);
  return out;
}

// The five networks, read once the decisions are: a bad decision fails the
// call before any file is opened.
std::shared_ptr<GamePlanStrategy> five_networks(const std::string& purerace_weights,
                                                const std::string& racing_weights,
                                                const std::string& attacking_weights,
                                                const std::string& priming_weights,
                                                const std::string& anchoring_weights, int n_hidden_purerace,
                                                int n_hidden_racing, int n_hidden_attacking, int n_hidden_priming,
                                                int n_hidden_anchoring) {
  return std::make_shared<GamePlanStrategy>(checked_path(purerace_weights), checked_path(racing_weights),
                                            checked_path(attacking_weights), checked_path(priming_weights),
                                            checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing,
                                            n_hidden_attacking, n_hidden_priming, n_hidden_anchoring);
}

// The overall rating divides the summed error by the summed count. It is therefore weighted by
// decisions, not the mean of the per-plan ratings. For example, 0.2 over 10 decisions (10.0) and
// 0.3 over 30 (5.0) give 0.5/40*500 = 6.25, not 7.5. A plan with no decisions reports 0.0.
py::dict rating_dict(const PRResult& r) {
  double total_error = 0.0;
  int total_decisions = 0;
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) {
    total_error += r.error_sum[p];
    total_decisions += r.n_decisions[p];
  }
  py::dict out;
  out["overall_pr"] = rating(total_error, total_decisions);
  out["total_decisions"] = total_decisions;
  out["total_error"] = total_error;
  out["n_outside"] = r.n_outside;
  out["n_skipped"] = r.n_skipped;
  py::dict per_plan_pr, per_plan_n, per_plan_n_with_error;
  for (int p = 0; p < GAME_PLAN_COUNT; ++p) {
    const char* name = game_plan_name(static_cast<GamePlan>(p));
    per_plan_pr[name] = rating(r.error_sum[p], r.n_decisions[p]);
    per_plan_n[name] = r.n_decisions[p];
    per_plan_n_with_error[name] = r.n_with_error[p];
  }
  out["per_plan_pr"] = per_plan_pr;
  out["per_plan_n"] = per_plan_n;
  out["per_plan_n_with_error"] = per_plan_n_with_error;
  return out;
}

}  // namespace

std::vector<PRDecision> read_decisions(const py::list& decisions) {
  // Element by element through the checked accessor, each held while it is
  // read: reading one can run Python code (dict() of a mapping, a sequence's
  // __getitem__) that changes the list, so no pointer into the list is kept.
  const size_t n = decisions.size();
  std::vector<PRDecision> out;
  out.reserve(n);
  // The length is taken once before the loop, as the existing comment explains.
  for (size_t i = 0; i < n; ++i) {
    const py::object item = decisions[i];
    out.push_back(read_decision(item, i));
  }
  return out;
}

py::dict rate_with_lock_released(const Strategy& strategy, const Strategy* filter_strategy,
                                 const std::vector<PRDecision>& decisions, const MoveFilter& filter, int n_threads) {
  PRResult result;
  {
    // The stop check is made while the lock is still held. The result becomes a Python dict only
    // after the block ends and the release's destructor takes the lock back, since building Python
    // objects needs it.
    const StopCheck stop = python_stop_check();
    py::gil_scoped_release release;
    result = score_benchmark_pr(strategy, filter_strategy, decisions, filter, n_threads, stop);
  }
  return rating_dict(result);
}

py::dict py_score_benchmark_pr_1ply(const py::list& decisions, const std::string& purerace_weights,
                                    const std::string& racing_weights, const std::string& attacking_weights,
                                    const std::string& priming_weights, const std::string& anchoring_weights,
                                    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                    int n_hidden_priming, int n_hidden_anchoring, int n_threads) {
  // Decisions are parsed before the cache scope and the networks exist, so bad input opens no
  // file.
  const std::vector<PRDecision> parsed = read_decisions(decisions);
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const auto strategy = five_networks(purerace_weights, racing_weights, attacking_weights, priming_weights,
                                      anchoring_weights, n_hidden_purerace, n_hidden_racing, n_hidden_attacking,
                                      n_hidden_priming, n_hidden_anchoring);
  // No filter strategy is given; MOVE_FILTER_TINY is the fixed filter of the one-ply rating.
  return rate_with_lock_released(*strategy, nullptr, parsed, MOVE_FILTER_TINY, n_threads);
}

py::dict py_score_benchmark_pr_nply(const py::list& decisions, const std::string& purerace_weights,
                                    const std::string& racing_weights, const std::string& attacking_weights,
                                    const std::string& priming_weights, const std::string& anchoring_weights,
                                    int n_hidden_purerace, int n_hidden_racing, int n_hidden_attacking,
                                    int n_hidden_priming, int n_hidden_anchoring, int n_plies, int filter_max_moves,
                                    float filter_threshold, int n_threads) {
  // The depth is checked before a single decision is read.
  check_n_plies(n_plies);
  const std::vector<PRDecision> parsed = read_decisions(decisions);
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const auto networks = five_networks(purerace_weights, racing_weights, attacking_weights, priming_weights,
                                      anchoring_weights, n_hidden_purerace, n_hidden_racing, n_hidden_attacking,
                                      n_hidden_priming, n_hidden_anchoring);
  const MoveFilter filter{filter_max_moves, filter_threshold};
  // The same filter drives both the search and the one-ply pre-selection done by the networks
  // passed below.
  const MultiPlyStrategy search(networks, n_plies, filter, false, false, 0);
  search.clear_cache();
  // networks outlives the call, so the raw pointer handed over as filter strategy stays valid
  // while scoring runs.
  return rate_with_lock_released(search, networks.get(), parsed, filter, n_threads);
}

}  // namespace tavrin::adapters

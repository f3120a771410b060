/*
 * Builds MultiPlyStrategy searches for Python and adapts their methods. Each factory checks
 * n_plies, builds a base strategy (the hybrid one also builds a separate filter strategy), and
 * hands them to make_search. make_search wraps them with a MoveFilter and the remaining search
 * arguments. Every factory except the single-network one attaches a reply pre-filter: a PubEval
 * made once through that factory's own static PrefilterHolder and shared by every search it
 * returns. The method adapters read Python objects with the interpreter lock held and release it
 * around the search.
 */
#include "python/adapters/nply_adapters.h"

#include <pybind11/stl.h>

#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "engine/eval/pubeval.h"
#include "python/adapters/evaluator_adapters.h"
#include "python/adapters/strategy_factory.h"

namespace tavrin::adapters {

namespace {

// One process-wide reply pre-filter per factory, made on that factory's
// first successful construction and shared by every search it makes.
struct PrefilterHolder {
  // If the PubEval constructor throws, call_once leaves the flag unset, so a later call tries
  // again.
  std::once_flag once;
  std::shared_ptr<Strategy> pubeval;
};

const std::shared_ptr<Strategy>& make_prefilter_pubeval(PrefilterHolder& holder) {
  // call_once keeps two concurrent first calls from building two PubEvals; afterwards every caller
  // reads the same pointer.
  std::call_once(holder.once, [&] { holder.pubeval = std::make_shared<PubEval>(PubEval::TESAURO); });
  return holder.pubeval;
}

std::shared_ptr<MultiPlyStrategy> make_search(std::shared_ptr<Strategy> base, std::shared_ptr<Strategy> filter,
                                              const SearchArgs& a, PrefilterHolder* prefilter) {
  const MoveFilter mf{a.filter_max_moves, a.filter_threshold};
  // The two-strategy constructor is used only when a separate filter strategy is given, which
  // happens only in the hybrid factory.
  auto s = filter ? std::make_shared<MultiPlyStrategy>(std::move(base), std::move(filter), a.n_plies, mf,
                                                       a.full_depth_opponent, a.parallel_evaluate, a.parallel_threads)
                  : std::make_shared<MultiPlyStrategy>(std::move(base), a.n_plies, mf, a.full_depth_opponent,
                                                       a.parallel_evaluate, a.parallel_threads);
  // Only factories that pass a holder set the pre-filter; with nullptr the field keeps whatever
  // the constructor gave it.
  if (prefilter != nullptr) s->prefilter = make_prefilter_pubeval(*prefilter);
  return s;
}

}  // namespace

void check_n_plies(int n_plies) {
  // n_plies 0 or 8 raises "n_plies must be between 1 and 7, got 8" (or "got 0").
  if (n_plies < 1 || n_plies > kMaxSearchPlies) {
    throw std::invalid_argument("n_plies must be between 1 and " + std::to_string(kMaxSearchPlies) + ", got " +
                                std::to_string(n_plies));
  }
}

const MultiPlyStrategy& search_of(const std::shared_ptr<MultiPlyStrategy>& strategy) {
  // An empty handle from None becomes a TypeError before any dereference.
  if (!strategy) throw py::type_error("a MultiPlyStrategy is needed, got None");
  return *strategy;
}

int py_MultiPlyStrategy_best_move_index(const MultiPlyStrategy& s, const py::list& candidates,
                                        const BoardArg& pre_move_board) {
  Boards boards;
  boards.reserve(candidates.size());
  // Each item is cast and checked in list order while the lock is held, so a bad candidate raises
  // before any search starts.
  for (const py::handle item : candidates) boards.push_back(to_board(item.cast<BoardArg>()));
  const Board pre = to_board(pre_move_board);
  // The lock is released only after every Python object has been read, and stays released through
  // best_move_index.
  py::gil_scoped_release release;
  return s.best_move_index(boards, pre);
}

py::list py_MultiPlyStrategy_filter_chain(const MultiPlyStrategy& s) {
  py::list out;
  for (const FilterChainStep& step : s.filter_chain()) {
    py::dict d;
    d["ply"] = step.ply;
    d["max_moves"] = step.max_moves;
    // The float threshold is widened to double for the Python float.
    d["threshold"] = static_cast<double>(step.threshold);
    out.append(std::move(d));
  }
  return out;
}

py::dict py_MultiPlyStrategy_evaluate_board(const MultiPlyStrategy& s, const BoardArg& board,
                                            const BoardArg& pre_move_board) {
  // p is declared outside the block so it outlives the release; building the result dict needs the
  // lock, so it happens after the block ends.
  Probs p;
  {
    py::gil_scoped_release release;
    const Board post = to_board(board);
    const Board pre = to_board(pre_move_board);
    p = s.evaluate_probs(post, pre);
  }
  return probs_result(p);
}

MoveFilter py_MoveFilter_init_default() { return MoveFilter{}; }

MoveFilter py_MoveFilter_init(int max_moves, float threshold) { return MoveFilter{max_moves, threshold}; }

std::shared_ptr<MultiPlyStrategy> py_create_multipy_5nn(const std::string& purerace_weights,
                                                        const std::string& racing_weights,
                                                        const std::string& attacking_weights,
                                                        const std::string& priming_weights,
                                                        const std::string& anchoring_weights, int n_hidden_purerace,
                                                        int n_hidden_racing, int n_hidden_attacking,
                                                        int n_hidden_priming, int n_hidden_anchoring,
                                                        const SearchArgs& search) {
  // A function-local static: one holder, and so one pre-filter PubEval, per factory, shared by
  // every search this factory builds.
  static PrefilterHolder prefilter;
  check_n_plies(search.n_plies);
  auto base = std::make_shared<GamePlanStrategy>(purerace_weights, racing_weights, attacking_weights,
                                                 priming_weights, anchoring_weights, n_hidden_purerace,
                                                 n_hidden_racing, n_hidden_attacking, n_hidden_priming,
                                                 n_hidden_anchoring);
  return make_search(std::move(base), nullptr, search, &prefilter);
}

std::shared_ptr<MultiPlyStrategy> py_create_multipy_hybrid_5nn(
    const std::vector<std::string>& leaf_weights, const std::vector<int>& leaf_hidden,
    const std::vector<std::string>& filter_weights, const std::vector<int>& filter_hidden, const SearchArgs& search) {
  static PrefilterHolder prefilter;
  check_n_plies(search.n_plies);
  // The leaf strategy becomes the search's base; the filter strategy goes to the two-strategy
  // constructor.
  auto base = std::make_shared<GamePlanStrategy>(leaf_weights, leaf_hidden);
  auto filter = std::make_shared<GamePlanStrategy>(filter_weights, filter_hidden);
  return make_search(std::move(base), std::move(filter), search, &prefilter);
}

std::shared_ptr<MultiPlyStrategy> py_create_multipy_nn(const std::string& weights_path, int n_hidden, int n_inputs,
                                                       const SearchArgs& search) {
  check_n_plies(search.n_plies);
  auto base = std::make_shared<NNStrategy>(weights_path, n_hidden, n_inputs);
  // No holder is passed, so this search gets no shared pre-filter.
  return make_search(std::move(base), nullptr, search, nullptr);
}

std::shared_ptr<MultiPlyStrategy> py_create_multipy_pair(const std::vector<std::string>& weight_paths,
                                                         const std::vector<int>& hidden_sizes,
                                                         const SearchArgs& search) {
  static PrefilterHolder prefilter;
  check_n_plies(search.n_plies);
  auto base = std::make_shared<GamePlanPairStrategy>(weight_paths, hidden_sizes);
  return make_search(std::move(base), nullptr, search, &prefilter);
}

std::shared_ptr<MultiPlyStrategy> py_create_multipy_stage9(const std::vector<std::string>& weight_paths,
                                                           const std::vector<int>& hidden_sizes,
                                                           const SearchArgs& search) {
  static PrefilterHolder prefilter;
  check_n_plies(search.n_plies);
  // phase_containment is always false for this factory.
  auto base = std::make_shared<BackgameAwarePairStrategy>(weight_paths, hidden_sizes, false);
  return make_search(std::move(base), nullptr, search, &prefilter);
}

std::shared_ptr<MultiPlyStrategy> py_create_multipy(const std::string& strategy_type,
                                                    const std::vector<std::string>& weight_paths,
                                                    const std::vector<int>& hidden_sizes, const SearchArgs& search) {
  static PrefilterHolder prefilter;
  check_n_plies(search.n_plies);
  // The type string chooses the base strategy through create_base_strategy.
  return make_search(create_base_strategy(strategy_type, weight_paths, hidden_sizes), nullptr, search, &prefilter);
}

void py_multipy_set_bearoff_db(MultiPlyStrategy& strategy, const std::shared_ptr<BearoffDB>& db) {
  // Converting to a shared pointer to const shares ownership, so the database lives at least as
  // long as the search keeps it.
  strategy.set_bearoff_db(std::shared_ptr<const BearoffDB>(db));
}

}  // namespace tavrin::adapters

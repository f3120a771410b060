/*
 * Binds the engine's n-ply cubeful searches to Python: cubeful equity, cubeful probabilities, both
 * together with an optional root board, and the search counters. Every search entry point goes
 * through cubeful_call, which checks the board, the optional root, the ply count and the cube
 * state, wraps the strategy in a BearoffStrategy for a loaded database, and then runs the search
 * with the interpreter lock released. A strategy arrives either as a reference, wrapped by
 * borrowed without taking ownership, or as a shared holder, which present refuses when it is
 * empty.
 */
#include "python/adapters/cubeful_adapters.h"

#include <optional>

#include "engine/eval/bearoff_strategy.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/cubeful_counters.h"
#include "python/adapters/nply_cube_adapters.h"

namespace tavrin::adapters {

namespace {

enum class AwayRule {
  EQUITY,  // money unless both away scores are positive
  CLAMP,   // negative away scores become 0
};

CubeInfo cube_state(CubeOwner owner, const CubefulArgs& a, AwayRule rule) {
  CubeInfo c;
  c.cube_value = a.cube_value;
  c.owner = owner;
  // EQUITY example: away1=3, away2=0 becomes money (0, 0) with Crawford off. CLAMP example:
  // away1=-2, away2=5 becomes (0, 5) and keeps is_crawford.
  if (rule == AwayRule::EQUITY) {
    const bool match = a.away1 > 0 && a.away2 > 0;
    c.away1 = match ? a.away1 : 0;
    c.away2 = match ? a.away2 : 0;
    c.is_crawford = match && a.is_crawford;
  } else {
    c.away1 = a.away1 < 0 ? 0 : a.away1;
    c.away2 = a.away2 < 0 ? 0 : a.away2;
    c.is_crawford = a.is_crawford;
  }
  c.cube_x_override = -1.0f;
  c.jacoby = a.jacoby;
  c.beaver = a.beaver;
  c.max_cube_value = 0;
  // The adjusted away scores, not the raw ones, are what check_nply_cube_args tests.
  check_nply_cube_args(c.cube_value, c.away1, c.away2);
  return c;
}

// A shared handle that does not own a strategy the caller lends for the call.
std::shared_ptr<Strategy> borrowed(Strategy& s) { return std::shared_ptr<Strategy>(std::shared_ptr<void>(), &s); }

// Checks the arguments, then runs search(board, cube, strategy, filter,
// threads) without the interpreter lock, over a BearoffStrategy made for the
// call when a loaded database is given.
template <class Search>
auto cubeful_call(const BoardArg& board_arg, CubeOwner owner, std::shared_ptr<Strategy> strategy,
                  const CubefulArgs& a, AwayRule rule, const BoardArg* root_arg, const Search& search) {
  const Board board = to_board(board_arg);
  std::optional<Board> root;
  // An empty root list means no root, so callers can pass an empty list for none; the root lives
  // in this frame and reaches the search by pointer.
  if (root_arg != nullptr && !root_arg->empty()) root = to_board(*root_arg);
  check_max_plies(a.n_plies);
  const CubeInfo cube = cube_state(owner, a, rule);
  if (a.bearoff_db != nullptr && a.bearoff_db->is_loaded()) {
    strategy = std::make_shared<BearoffStrategy>(std::move(strategy), a.bearoff_db);
  }
  const MoveFilter filter{a.filter_max_moves, a.filter_threshold};
  const int threads = threads_or_hardware(a.n_threads);
  // Every conversion and check that can raise runs above this line. The lock is taken back when
  // release goes out of scope, after search has returned its plain C++ result.
  py::gil_scoped_release release;
  return search(board, cube, *strategy, filter, threads, root ? &*root : nullptr);
}

// None for a shared-holder strategy: this form does not match.
const std::shared_ptr<Strategy>& present(const std::shared_ptr<Strategy>& s) {
  // A None holder arrives as an empty shared pointer and is refused here, before any board check
  // or search runs.
  if (!s) throw py::reference_cast_error();
  return s;
}

float equity(const BoardArg& board, CubeOwner owner, std::shared_ptr<Strategy> strategy, const CubefulArgs& a) {
  // Equity keeps money play unless both scores are positive. The root argument is ignored and null
  // is passed to the search.
  return cubeful_call(board, owner, std::move(strategy), a, AwayRule::EQUITY, nullptr,
                      [&](const Board& b, const CubeInfo& c, const Strategy& s, const MoveFilter& f, int t,
                          const Board*) { return cubeful_equity_nply(b, c, s, a.n_plies, f, t, nullptr); });
}

py::list probs(const BoardArg& board, CubeOwner owner, std::shared_ptr<Strategy> strategy, const CubefulArgs& a) {
  // CLAMP here, unlike equity, so a match with one side at 0 stays a match state.
  const Probs p = cubeful_call(board, owner, std::move(strategy), a, AwayRule::CLAMP, nullptr,
                               [&](const Board& b, const CubeInfo& c, const Strategy& s, const MoveFilter& f, int t,
                                   const Board*) { return cubeful_probs_nply(b, c, s, a.n_plies, f, t, nullptr); });
  return probs_to_list(p);
}

}  // namespace

float py_cubeful_equity_nply_gameplan(const BoardArg& board, CubeOwner owner, GamePlanStrategy& strategy,
                                      const CubefulArgs& args) {
  // The non-owning handle never deletes strategy, and the search finishes before this call
  // returns.
  return equity(board, owner, borrowed(strategy), args);
}

float py_cubeful_equity_nply_strategy(const BoardArg& board, CubeOwner owner, Strategy& strategy,
                                      const CubefulArgs& args) {
  return equity(board, owner, borrowed(strategy), args);
}

float py_cubeful_equity_nply_unified(const BoardArg& board, CubeOwner owner, const std::shared_ptr<Strategy>& strategy,
                                     const CubefulArgs& args) {
  return equity(board, owner, present(strategy), args);
}

py::list py_cubeful_probs_nply_gameplan(const BoardArg& board, CubeOwner owner, GamePlanStrategy& strategy,
                                        const CubefulArgs& args) {
  return probs(board, owner, borrowed(strategy), args);
}

py::list py_cubeful_probs_nply_strategy(const BoardArg& board, CubeOwner owner,
                                        const std::shared_ptr<Strategy>& strategy, const CubefulArgs& args) {
  return probs(board, owner, present(strategy), args);
}

py::dict py_cubeful_probs_and_equity_nply(const BoardArg& board, CubeOwner owner,
                                          const std::shared_ptr<Strategy>& strategy, const CubefulArgs& args,
                                          const BoardArg& root_board) {
  // The root board is checked and passed through only on this path; an empty root_board list means
  // no root.
  const ProbsAndEquity r = cubeful_call(
      board, owner, present(strategy), args, AwayRule::CLAMP, &root_board,
      [&](const Board& b, const CubeInfo& c, const Strategy& s, const MoveFilter& f, int t, const Board* root) {
        return cubeful_probs_and_equity_nply(b, c, s, args.n_plies, f, t, nullptr, root);
      });
  py::dict out;
  out["probs"] = probs_to_list(r.probs);
  out["equity"] = r.equity;
  return out;
}

py::dict py_get_cubeful_counters() {
  // Copies the engine's counters once into a dict of five integers.
  const CubefulCounters c = get_cubeful_counters();
  py::dict out;
  out["leaf_count"] = c.leaf_count;
  out["internal_count"] = c.internal_count;
  out["cache_hit_count"] = c.cache_hit_count;
  out["move_gen_count"] = c.move_gen_count;
  out["total_candidates"] = c.total_candidates;
  return out;
}

}  // namespace tavrin::adapters

// Batch analyses. Python tries the overloads of a name in registration order,
// so the derived strategy types come before the Strategy overload of the same
// name. Strategy parameters refuse None: the MultiPlyStrategy overloads,
// which take theirs by shared ownership, would otherwise receive an empty
// handle; so None fails every overload and the call ends in the TypeError
// that lists them all.
#include "python/adapters/batch_adapters.h"
#include "python/module/registration.h"

namespace tavrin::registration {

using namespace tavrin::adapters;

namespace {

// Each docstring is attached to one overload, and the text names the strategy type that overload
// accepts.
constexpr const char* kPreRollSearchDoc =
    "Evaluate a batch of pre-roll positions in parallel.\n"
    "positions: list of (board, cube_value, CubeOwner) tuples.\n"
    "strategy: MultiPlyStrategy (1-ply uses n_plies=1 wrapper).\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity, cube decision fields.";
constexpr const char* kPreRollGamePlanDoc =
    "Evaluate a batch of pre-roll positions at 1-ply in parallel.\n"
    "positions: list of (board, cube_value, CubeOwner) tuples.\n"
    "strategy: GamePlanStrategy (1-ply).\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity, cube decision fields.";
constexpr const char* kPreRollStrategyDoc =
    "Evaluate a batch of pre-roll positions at 1-ply using pair strategy.\n"
    "positions: list of (board, cube_value, CubeOwner) tuples.\n"
    "strategy: GamePlanPairStrategy (1-ply).\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity, cube decision fields.";
constexpr const char* kPostMoveSearchDoc =
    "Evaluate a batch of post-move positions at N-ply in parallel.\n"
    "positions: list of (board, CubeOwner) tuples.\n"
    "strategy: MultiPlyStrategy.\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity.";
constexpr const char* kPostMoveGamePlanDoc =
    "Evaluate a batch of post-move positions at 1-ply in parallel.\n"
    "positions: list of (board, CubeOwner) tuples.\n"
    "strategy: GamePlanStrategy (1-ply).\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity.";
constexpr const char* kPostMoveStrategyDoc =
    "Evaluate a batch of post-move positions at 1-ply using pair strategy.\n"
    "positions: list of (board, CubeOwner) tuples.\n"
    "strategy: GamePlanPairStrategy (1-ply).\n"
    "Returns list of dicts with probs, cubeless_equity, cubeful_equity.";
constexpr const char* kCheckerPlayGamePlanDoc =
    "Batch checker play at 1-ply.\n"
    "inputs: list of dicts {board, die1, die2, cube_value, cube_owner[, away1, away2, is_crawford]}.\n"
    "Returns list of dicts, each with 'moves' list sorted by equity desc.";
constexpr const char* kCheckerPlayStrategyDoc =
    "Batch checker play at 1-ply using pair strategy.\n"
    "inputs: list of dicts {board, die1, die2, cube_value, cube_owner[, away1, away2, is_crawford]}.\n"
    "Returns list of dicts, each with 'moves' list sorted by equity desc.";
constexpr const char* kCheckerPlayGamePlanNplyDoc =
    "Batch checker play at N-ply: 1-ply filter + N-ply rescore.\n"
    "inputs: list of dicts {board, die1, die2, cube_value, cube_owner}.\n"
    "strategy_1ply: GamePlanStrategy for filtering.\n"
    "strategy_nply: MultiPlyStrategy for N-ply rescore of survivors.\n"
    "Returns list of dicts, each with 'moves' list sorted by equity desc.";
constexpr const char* kCheckerPlayStrategyNplyDoc =
    "Batch checker play at N-ply using pair strategy for 1-ply filter.\n"
    "inputs: list of dicts {board, die1, die2, cube_value, cube_owner}.\n"
    "strategy_1ply: GamePlanPairStrategy for filtering.\n"
    "strategy_nply: MultiPlyStrategy for N-ply rescore of survivors.\n"
    "Returns list of dicts, each with 'moves' list sorted by equity desc.";

// Each call adds one more overload under the shared name batch_evaluate_positions. The Adapter's
// own parameter types decide which strategy it accepts, while the argument names and defaults are
// the same for all three.
template <class Adapter>
void def_evaluate_positions(py::module_& m, Adapter adapter, const char* doc) {
  // An n_threads of 0 is passed on to the adapter as given. The jacoby and beaver defaults of true
  // apply whenever the caller leaves them out.
  m.def("batch_evaluate_positions", adapter, py::arg("positions"), py::arg("strategy").none(false),
        py::arg("n_threads") = 0,
        py::arg("jacoby") = true, py::arg("beaver") = true, doc);
}

// Post-move overloads take no beaver argument, so passing beaver to batch_evaluate_post_move
// matches none of them.
template <class Adapter>
void def_evaluate_post_move(py::module_& m, Adapter adapter, const char* doc) {
  m.def("batch_evaluate_post_move", adapter, py::arg("positions"), py::arg("strategy").none(false),
        py::arg("n_threads") = 0,
        py::arg("jacoby") = true, doc);
}

template <class Adapter>
void def_checker_play(py::module_& m, Adapter adapter, const char* doc) {
  // Unless the caller gives other values, the one-ply filter keeps at most 5 moves and uses a
  // threshold of 0.08.
  m.def("batch_checker_play", adapter, py::arg("inputs"), py::arg("strategy_1ply").none(false),
        py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f, py::arg("n_threads") = 0,
        py::arg("jacoby") = true, py::arg("beaver") = true, doc);
}

// The N-ply overloads put a second strategy third in the argument list, so the filter settings
// move down by one place.
template <class Adapter>
void def_checker_play_nply(py::module_& m, Adapter adapter, const char* doc) {
  // Both strategy arguments refuse None, so a None in either one fails every batch_checker_play
  // overload.
  m.def("batch_checker_play", adapter, py::arg("inputs"), py::arg("strategy_1ply").none(false),
        py::arg("strategy_nply").none(false), py::arg("filter_max_moves") = 5, py::arg("filter_threshold") = 0.08f,
        py::arg("n_threads") = 0, py::arg("jacoby") = true, py::arg("beaver") = true, doc);
}

}  // namespace

// This order is the order Python tries the overloads, and the order must be kept when any are
// added.
void batch_row10(py::module_& m) {
  // batch_evaluate_positions: MultiPlyStrategy, GamePlanStrategy, Strategy.
  def_evaluate_positions(m, &py_batch_evaluate_positions_multiply, kPreRollSearchDoc);
  // Only after the MultiPlyStrategy overload above fails to match does Python try the
  // GamePlanStrategy overload.
  def_evaluate_positions(m, &py_batch_evaluate_positions_gameplan, kPreRollGamePlanDoc);
  // The Strategy overload comes last for this name, so it is tried only when neither derived
  // overload above accepts the argument.
  def_evaluate_positions(m, &py_batch_evaluate_positions_strategy, kPreRollStrategyDoc);

  // batch_evaluate_post_move: MultiPlyStrategy, GamePlanStrategy, Strategy.
  def_evaluate_post_move(m, &py_batch_evaluate_post_move_multiply, kPostMoveSearchDoc);
  // The same order as for pre-roll positions applies here: derived strategy types first, Strategy
  // last.
  def_evaluate_post_move(m, &py_batch_evaluate_post_move_gameplan, kPostMoveGamePlanDoc);
  def_evaluate_post_move(m, &py_batch_evaluate_post_move_strategy, kPostMoveStrategyDoc);

  // batch_checker_play: one ply (GamePlanStrategy, Strategy), then N-ply
  // rescoring with a MultiPlyStrategy (its third parameter is a strategy, so
  // a call naming one never matches the one-ply overloads).
  def_checker_play(m, &py_batch_checker_play_gameplan, kCheckerPlayGamePlanDoc);
  // A positional call such as batch_checker_play(inputs, s, 5) matches a one-ply overload, and the
  // 5 becomes filter_max_moves.
  def_checker_play(m, &py_batch_checker_play_strategy, kCheckerPlayStrategyDoc);
  // The N-ply overloads come after the one-ply ones, and between them the GamePlanStrategy filter
  // is tried before the Strategy filter.
  def_checker_play_nply(m, &py_batch_checker_play_gameplan_nply, kCheckerPlayGamePlanNplyDoc);
  def_checker_play_nply(m, &py_batch_checker_play_strategy_nply, kCheckerPlayStrategyNplyDoc);
}

}  // namespace tavrin::registration

#include "python/adapters/batch_adapters.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/adapters/batch_frame.h"
#include "python/adapters/batch_items.h"
#include "python/adapters/cube_adapters.h"
#include "python/adapters/nply_adapters.h"

namespace tavrin::adapters {

namespace {

// ---- Reading the items (interpreter lock held) ----

std::string type_name(const py::object& v) { return Py_TYPE(v.ptr())->tp_name; }

Board read_board(const py::object& v) {
  py::detail::make_caster<BoardArg> c;
  if (!c.load(v, true)) throw py::cast_error("board must be a list of 26 integers, got " + type_name(v));
  return to_board(py::detail::cast_op<BoardArg&>(c));
}

int32_t read_int(const py::object& v, const char* field) {
  py::detail::make_caster<int32_t> c;
  if (!c.load(v, true)) {
    std::string shown = py::repr(v);
    if (shown.size() > 40) shown = type_name(v);
    throw py::cast_error(std::string(field) + " must be a 32-bit integer, got " + shown);
  }
  return py::detail::cast_op<int32_t>(c);
}

bool read_flag(const py::object& v, const char* field) {
  py::detail::make_caster<bool> c;
  if (!c.load(v, true)) throw py::cast_error(std::string(field) + " must be a truth value, got " + type_name(v));
  return py::detail::cast_op<bool>(c);
}

// A member of the Python CubeOwner enumeration (which names an owner: the
// enumeration refuses other values); a plain integer is refused.
int32_t read_owner(const py::object& v, const char* field) {
  if (!py::isinstance<CubeOwner>(v)) {
    throw py::cast_error(std::string(field) + " must be a CubeOwner member such as CubeOwner.CENTERED, got " +
                         type_name(v));
  }
  return static_cast<int32_t>(v.cast<CubeOwner>());
}

// A tuple item with fewer than `least` elements: IndexError naming the forms.
void require_elements(const py::tuple& t, size_t least, const char* forms) {
  if (t.size() < least) {
    throw py::index_error("expected " + std::string(forms) + ", got " + std::to_string(t.size()) + " elements");
  }
}

// A checker-play item: a dict as is, any other object through dict().
CheckerPlayRequest read_checker_play(const py::object& item) {
  const py::dict d(item);
  CheckerPlayRequest r;
  r.board = read_board(d["board"]);
  r.die1 = read_int(d["die1"], "die1");
  r.die2 = read_int(d["die2"], "die2");
  r.cube_value = read_int(d["cube_value"], "cube_value");
  r.cube_owner = read_owner(d["cube_owner"], "cube_owner");
  if (d.contains("away1")) {
    r.away1 = read_int(d["away1"], "away1");
    r.away2 = read_int(d["away2"], "away2");
    if (d.contains("is_crawford")) r.is_crawford = read_flag(d["is_crawford"], "is_crawford");
  }
  check_die(r.die1);
  check_die(r.die2);
  check_match_args(r.away1, r.away2, r.cube_value);
  return r;
}

// A pre-roll item: a tuple as is, any other object through tuple().
PositionEvalRequest read_pre_roll(const py::object& item) {
  const py::tuple t(item);
  require_elements(t, 3, "(board, cube_value, owner) or (board, cube_value, owner, away1, away2, is_crawford)");
  PositionEvalRequest r;
  r.board = read_board(t[0]);
  r.cube_value = read_int(t[1], "cube_value");
  r.owner = read_owner(t[2], "owner");
  if (t.size() >= 6) {
    r.away1 = read_int(t[3], "away1");
    r.away2 = read_int(t[4], "away2");
    r.is_crawford = read_flag(t[5], "is_crawford");
  }
  check_match_args(r.away1, r.away2, r.cube_value);
  return r;
}

// A post-move item; the cube value is 1 unless the item gives one.
PositionEvalRequest read_post_move(const py::object& item) {
  const py::tuple t(item);
  require_elements(t, 2, "(board, owner) or (board, owner, cube_value, away1, away2[, is_crawford])");
  PositionEvalRequest r;
  r.board = read_board(t[0]);
  r.owner = read_owner(t[1], "owner");
  r.cube_value = 1;
  if (t.size() >= 5) {
    r.cube_value = read_int(t[2], "cube_value");
    r.away1 = read_int(t[3], "away1");
    r.away2 = read_int(t[4], "away2");
    if (t.size() >= 6) r.is_crawford = read_flag(t[5], "is_crawford");
  }
  check_match_args(r.away1, r.away2, r.cube_value);
  return r;
}

// Called inside a catch block: rethrows the error being handled with
// "where: " in front of its message, keeping its Python exception type.
[[noreturn]] void rethrow_for_item(const std::string& where) {
  try {
    throw;
  } catch (py::error_already_set& e) {
    std::string detail = py::str(e.value());
    if (e.matches(PyExc_KeyError)) detail = "missing key " + detail;
    try {
      const py::object renamed = e.type()(where + ": " + detail);
      PyErr_SetObject(e.type().ptr(), renamed.ptr());
    } catch (py::error_already_set&) {
      e.restore();  // a type that cannot be built from a message keeps its own
    }
    throw py::error_already_set();
  } catch (const py::cast_error& e) {
    throw py::cast_error(where + ": " + e.what());
  } catch (const py::index_error& e) {
    throw py::index_error(where + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(where + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(where + ": " + e.what());
  }
}

// One zero-filled request per item, read in order; the first failure ends the
// call with the item named as name[index].
template <class Request>
std::vector<Request> read_items(const py::list& items, const char* name, Request (*read)(const py::object&)) {
  std::vector<Request> requests(items.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    try {
      requests[i] = read(items[i]);
    } catch (...) {
      rethrow_for_item(std::string(name) + "[" + std::to_string(i) + "]");
    }
  }
  return requests;
}

// ---- Running them (interpreter lock released) ----

// Ctrl-C while a batch runs: the calling thread polls for it (the frame while
// it waits, long items between their steps, at most every 50 ms); once seen,
// workers and long items stop too.
struct BatchStop {
  const StopCheck check = python_stop_check();
  StopSignal signal{check};
  bool operator()() { return signal.should_stop(); }
};

// item(i) for every item on the batch threads, then after(), both without the
// lock; Ctrl-C stops the items before their next one and raises here.
void run_released(BatchStop& stop, size_t n, int n_threads, const std::function<void(int)>& item,
                  const std::function<void()>& after = {}) {
  const BatchInterrupted poll = [&stop] { return stop(); };
  {
    py::gil_scoped_release release;
    try {
      run_batch(static_cast<int>(n), n_threads, item, poll);
    } catch (...) {
      if (after) after();
      throw;
    }
    if (after) after();
  }
  stop.signal.rethrow_if_stopped();
}

// ---- Building the results (interpreter lock held again) ----

void put(py::dict& d, const py::str& key, const py::object& value) {
  if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

// The cycle collector stays off while the results are built: they hold no
// cycles, and a batch creates so many containers that the collections it
// would trigger (each scanning the growing result) cost more than building.
class CollectorPaused {
 public:
  CollectorPaused() : was_enabled_(PyGC_Disable()) {}
  ~CollectorPaused() {
    if (was_enabled_) PyGC_Enable();
  }
  CollectorPaused(const CollectorPaused&) = delete;
  CollectorPaused& operator=(const CollectorPaused&) = delete;

 private:
  int was_enabled_;
};

template <class Result, class Build>
py::list result_list(const std::vector<Result>& results, const Build& build) {
  const CollectorPaused paused;
  py::list out(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), build(results[i]).release().ptr());
  }
  return out;
}

// Dicts with one fixed list of keys, in that order. Each is a copy of a
// template that already holds the keys, so no dict grows key by key; make()
// then sets the values, given in key order.
class RecordShape {
 public:
  explicit RecordShape(std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
      keys_.emplace_back(k);
      put(template_, keys_.back(), py::none());
    }
  }

  template <class... Values>
  py::dict make(const Values&... values) const {
    auto d = py::reinterpret_steal<py::dict>(PyDict_Copy(template_.ptr()));
    if (!d) throw py::error_already_set();
    size_t k = 0;
    (put(d, keys_[k++], values), ...);
    return d;
  }

 private:
  std::vector<py::str> keys_;
  py::dict template_;
};

py::list pre_roll_results(const std::vector<PreRollResult>& results) {
  const RecordShape shape{"probs",     "cubeless_equity", "cubeful_equity", "equity_nd", "equity_dt",
                          "equity_dp", "should_double",   "should_take",    "is_beaver", "optimal_action"};
  const py::str no_double("No Double"), beaver("Double/Beaver"), take("Double/Take"), pass("Double/Pass");
  return result_list(results, [&](const PreRollResult& r) {
    const CubeDecision& d = r.decision;
    return shape.make(probs_to_list(r.probs), py::float_(r.cubeless_equity), py::float_(r.cubeful_equity),
                      py::float_(d.equity_nd), py::float_(d.equity_dt), py::float_(d.equity_dp),
                      py::bool_(d.should_double), py::bool_(d.should_take), py::bool_(d.is_beaver),
                      !d.should_double ? no_double : d.is_beaver ? beaver : d.should_take ? take : pass);
  });
}

py::list post_move_results(const std::vector<PostMoveResult>& results) {
  const RecordShape shape{"probs", "cubeless_equity", "cubeful_equity"};
  return result_list(results, [&](const PostMoveResult& r) {
    return shape.make(probs_to_list(r.probs), py::float_(r.cubeless_equity), py::float_(r.cubeful_equity));
  });
}

// {"moves": [...]} per request; a move's "eval_level" is nply_label when it
// was evaluated at N ply, else "1-ply".
py::list checker_play_results(const std::vector<std::vector<ScoredMove>>& results, const py::str& nply_label) {
  const RecordShape request_shape{"moves"};
  const RecordShape move_shape{"board", "equity", "cubeless_equity", "probs", "equity_diff", "eval_level"};
  const py::str one_ply("1-ply");
  return result_list(results, [&](const std::vector<ScoredMove>& moves) {
    py::list list(moves.size());
    for (size_t k = 0; k < moves.size(); ++k) {
      const ScoredMove& m = moves[k];
      py::dict move = move_shape.make(board_to_list(m.board), py::float_(m.equity), py::float_(m.cubeless_equity),
                                      probs_to_list(m.probs), py::float_(m.equity - moves[0].equity),
                                      m.evaluated_at_nply ? nply_label : one_ply);
      PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(k), move.release().ptr());
    }
    return request_shape.make(list);
  });
}

// ---- The families ----
// `after` runs once the items are done, without the lock (the search
// strategies' overloads empty the search cache there).

py::list evaluate_positions(const py::list& positions, const Strategy& s, int n_threads, bool jacoby, bool beaver,
                            const std::function<void()>& after = {}) {
  const std::vector<PositionEvalRequest> requests = read_items(positions, "positions", &read_pre_roll);
  std::vector<PreRollResult> results(requests.size());
  BatchStop stop;
  run_released(stop, requests.size(), n_threads,
               [&](int i) { results[i] = evaluate_pre_roll(s, requests[i], jacoby, beaver); }, after);
  return pre_roll_results(results);
}

py::list evaluate_post_move(const py::list& positions, const Strategy& s, int n_threads, bool jacoby,
                            const std::function<void()>& after = {}) {
  const std::vector<PositionEvalRequest> requests = read_items(positions, "positions", &read_post_move);
  std::vector<PostMoveResult> results(requests.size());
  BatchStop stop;
  run_released(stop, requests.size(), n_threads,
               [&](int i) { results[i] = tavrin::adapters::evaluate_post_move(s, requests[i], jacoby); }, after);
  return post_move_results(results);
}

py::list checker_play(const py::list& inputs, const Strategy& s, int n_threads, bool jacoby, bool beaver) {
  const std::vector<CheckerPlayRequest> requests = read_items(inputs, "inputs", &read_checker_play);
  std::vector<std::vector<ScoredMove>> results(requests.size());
  BatchStop stop;
  run_released(stop, requests.size(), n_threads,
               [&](int i) { checker_play_1ply(s, requests[i], jacoby, beaver, results[i]); });
  return checker_play_results(results, py::str("1-ply"));
}

py::list rescored_checker_play(const py::list& inputs, const Strategy& strategy_1ply, const MultiPlyStrategy& search,
                               int filter_max_moves, float filter_threshold, int n_threads, bool jacoby,
                               bool beaver) {
  const std::vector<CheckerPlayRequest> requests = read_items(inputs, "inputs", &read_checker_play);
  const NplyRescoring rescoring{strategy_1ply, search, search.n_plies(),
                                MoveFilter{filter_max_moves, filter_threshold}};
  std::vector<std::vector<ScoredMove>> results(requests.size());
  BatchStop stop;
  const std::function<bool()> stop_requested = [&stop] { return stop(); };
  run_released(
      stop, requests.size(), n_threads,
      [&](int i) { checker_play_nply(rescoring, requests[i], jacoby, beaver, results[i], stop_requested); },
      [&search] { search.clear_cache(); });
  return checker_play_results(results, py::str(std::to_string(rescoring.n_plies) + "-ply"));
}

}  // namespace

py::list py_batch_evaluate_positions_multiply(const py::list& positions,
                                              const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads,
                                              bool jacoby, bool beaver) {
  const MultiPlyStrategy& s = search_of(strategy);
  return evaluate_positions(positions, s, n_threads, jacoby, beaver, [&s] { s.clear_cache(); });
}

py::list py_batch_evaluate_positions_gameplan(const py::list& positions, const GamePlanStrategy& strategy,
                                              int n_threads, bool jacoby, bool beaver) {
  return evaluate_positions(positions, strategy, n_threads, jacoby, beaver);
}

py::list py_batch_evaluate_positions_strategy(const py::list& positions, const Strategy& strategy, int n_threads,
                                              bool jacoby, bool beaver) {
  return evaluate_positions(positions, strategy, n_threads, jacoby, beaver);
}

py::list py_batch_evaluate_post_move_multiply(const py::list& positions,
                                              const std::shared_ptr<MultiPlyStrategy>& strategy, int n_threads,
                                              bool jacoby) {
  const MultiPlyStrategy& s = search_of(strategy);
  return evaluate_post_move(positions, s, n_threads, jacoby, [&s] { s.clear_cache(); });
}

py::list py_batch_evaluate_post_move_gameplan(const py::list& positions, const GamePlanStrategy& strategy,
                                              int n_threads, bool jacoby) {
  return evaluate_post_move(positions, strategy, n_threads, jacoby);
}

py::list py_batch_evaluate_post_move_strategy(const py::list& positions, const Strategy& strategy, int n_threads,
                                              bool jacoby) {
  return evaluate_post_move(positions, strategy, n_threads, jacoby);
}

py::list py_batch_checker_play_gameplan(const py::list& inputs, const GamePlanStrategy& strategy_1ply,
                                        int /*filter_max_moves*/, float /*filter_threshold*/, int n_threads,
                                        bool jacoby, bool beaver) {
  return checker_play(inputs, strategy_1ply, n_threads, jacoby, beaver);
}

py::list py_batch_checker_play_strategy(const py::list& inputs, const Strategy& strategy_1ply,
                                        int /*filter_max_moves*/, float /*filter_threshold*/, int n_threads,
                                        bool jacoby, bool beaver) {
  return checker_play(inputs, strategy_1ply, n_threads, jacoby, beaver);
}

py::list py_batch_checker_play_gameplan_nply(const py::list& inputs, const GamePlanStrategy& strategy_1ply,
                                             const std::shared_ptr<MultiPlyStrategy>& strategy_nply,
                                             int filter_max_moves, float filter_threshold, int n_threads,
                                             bool jacoby, bool beaver) {
  return rescored_checker_play(inputs, strategy_1ply, search_of(strategy_nply), filter_max_moves,
                               filter_threshold, n_threads, jacoby, beaver);
}

py::list py_batch_checker_play_strategy_nply(const py::list& inputs, const Strategy& strategy_1ply,
                                             const std::shared_ptr<MultiPlyStrategy>& strategy_nply,
                                             int filter_max_moves, float filter_threshold, int n_threads,
                                             bool jacoby, bool beaver) {
  return rescored_checker_play(inputs, strategy_1ply, search_of(strategy_nply), filter_max_moves,
                               filter_threshold, n_threads, jacoby, beaver);
}

}  // namespace tavrin::adapters

// Module initialisation of tavrin_engine: the docstring, the RolloutCancelled
// exception, then every family's registrations in their fixed order, then the
// guard against objects whose constructor never ran.
#include <pybind11/pybind11.h>

#include "engine/search/rollout_cancelled.h"
#include "python/adapters/common.h"
#include "python/module/registration.h"

namespace py = pybind11;
namespace reg = tavrin::registration;

PYBIND11_MODULE(tavrin_engine, m) {
  // Row 1: docstring and exception.
  m.doc() = "Backgammon analysis and training engine.";
  PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> cancelled;
  cancelled.call_once_and_store_result(
      [&]() { return py::exception<tavrin::RolloutCancelled>(m, "RolloutCancelled", PyExc_Exception); });
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tavrin::RolloutCancelled& e) {
      py::set_error(cancelled.get_stored(), e.what());
    }
  });

  // Row 2.
  reg::benchmark_row2_scenarios(m);
  reg::evaluators_row2_pubeval(m);
  reg::benchmark_row2_pubeval(m);
  // Row 3.
  reg::evaluators_row3_networks(m);
  reg::benchmark_row3_nn(m);
  // Row 4.
  reg::training_row4_td(m);
  reg::benchmark_row4_games(m);
  reg::training_row4_widen(m);
  // Row 5.
  reg::evaluators_row5_gameplan(m);
  reg::benchmark_row5_5nn(m);
  reg::training_row5_gameplan(m);
  // Row 6.
  reg::position_row6_features(m);
  reg::training_row6_cuda(m);
  reg::position_row6_moves(m);
  // Row 7.
  reg::nply_row7_classes(m);
  reg::benchmark_row7_multipy(m);
  // Row 8.
  reg::rollout_row8_classes(m);
  reg::benchmark_row8_rollout(m);
  // Row 9.
  reg::cube_row9_theory(m);
  reg::nply_row9_cubeful(m);
  reg::cube_row9_pair(m);
  reg::position_row9_pips(m);
  reg::cube_row9_decisions(m);
  reg::rollout_row9_cube(m);
  // Row 10.
  reg::batch_row10(m);
  // Row 11.
  reg::bearoff_row11(m);
  reg::nply_row11_bearoff(m);
  // Row 12.
  reg::evaluators_row12_pair(m);
  reg::benchmark_row12_pair(m);
  reg::training_row12_pair(m);
  reg::nply_row12_pair(m);
  reg::rollout_row12_pair(m);
  reg::position_row12_pairs(m);
  // Row 13.
  reg::evaluators_row13_backgame(m);
  reg::benchmark_row13_stage9(m);
  reg::nply_row13_stage9(m);
  reg::rollout_row13_stage9(m);
  reg::evaluators_row13_factory(m);
  reg::nply_row13_factory(m);
  reg::rollout_row13_factory(m);
  reg::nply_row13_unified(m);
  reg::cube_row13_unified(m);

  // Last: every class above refuses methods on objects never constructed.
  tavrin::adapters::refuse_uninitialised_objects(m);
}

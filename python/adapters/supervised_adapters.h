// Supervised training from Python: the CPU trainer, the accelerated-trainer
// front ends (checks, encoding and settings line around a placeholder entry
// point) and the widening of 196-input weights to 244 inputs.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

#include "python/adapters/benchmark_adapters.h"
#include "python/adapters/common.h"
#include "python/adapters/encoder_adapters.h"

namespace tavrin::adapters {

// Float arrays are read in place as consecutive rows (a copy is made first
// when they are laid out otherwise or hold another type).
using FloatsArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// {"best_score", "epochs", "total_seconds"}, plus "weights_path" and
// "best_weights_path" when save_path is given. A non-empty
// benchmark_scenarios is scored after every epoch.
py::dict py_supervised_train(const BoardsArray& boards, const FloatsArray& targets, const std::string& weights_path,
                             int n_hidden, int n_inputs, float alpha, int epochs, int batch_size, uint32_t seed,
                             int print_interval, const std::string& save_path,
                             const ScenarioSet& benchmark_scenarios);

bool py_cuda_available();

// {"best_score", "best_epoch", "epochs_completed", "total_seconds",
// "weights_path", "best_weights_path"} from the accelerated trainer.
py::dict py_cuda_supervised_train(const BoardsArray& boards, const FloatsArray& targets,
                                  const std::string& weights_path, int n_hidden, int n_inputs, float alpha, int epochs,
                                  int batch_size, uint32_t seed, int print_interval, const std::string& save_path,
                                  const ScenarioSet& benchmark_scenarios, const py::object& sample_weights,
                                  const std::string& label);
py::dict py_cuda_supervised_train_preencoded(const FloatsArray& inputs, const FloatsArray& targets,
                                             const std::string& weights_path, int n_hidden, int n_inputs, float alpha,
                                             int epochs, int batch_size, uint32_t seed, int print_interval,
                                             const std::string& save_path, const ScenarioSet& benchmark_scenarios,
                                             const py::object& sample_weights, const std::string& label);

// True whenever it returns; every failure raises RuntimeError.
bool py_create_extended_from_tesauro(const std::string& src_weights, const std::string& dst_weights, int n_hidden,
                                     uint32_t seed);

}  // namespace tavrin::adapters

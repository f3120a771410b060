/*
 * Bridges Python arrays to the supervised trainers: board or pre-encoded input rows plus an [N, 5]
 * target array train one network, either on the CPU path with a stop check or on the accelerated
 * path with optional per-row sample weights. Each entry point checks shapes first, snapshots the
 * benchmark scenarios, builds a SupervisedTrainConfig with settings, then fills in raw pointers to
 * the inputs, targets and weights. Those pointers lead into arrays and vectors owned by the
 * calling frame, so the record must not outlive the call. Results come back as a dict of scores,
 * timings and saved weight paths.
 */
#include "python/adapters/supervised_adapters.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/train/accelerated.h"
#include "engine/train/console_line.h"
#include "engine/train/finite_setting.h"
#include "engine/train/supervised.h"
#include "engine/train/widening.h"

namespace tavrin::adapters {

namespace {

void check_targets(const FloatsArray& targets) {
  // A 1-D array, or one with other than five columns, is refused before any encoding or training.
  if (targets.ndim() != 2 || targets.shape(1) != 5) throw std::runtime_error("targets must be shape [N, 5]");
}

// The boards' rows after the shape checks of the board-based trainers.
BoardRows checked_board_rows(const BoardsArray& boards, const FloatsArray& targets) {
  const BoardRows rows = board_rows(boards);
  check_targets(targets);
  // Row i of the inputs is paired with row i of the targets by index, so the counts must agree.
  if (rows.shape(0) != targets.shape(0)) throw std::runtime_error("boards and targets must have same number of rows");
  return rows;
}

// One zero-filled block of n rows of n_inputs floats, row i encoding board i.
std::vector<float> encode_rows(const BoardRows& rows, int n_inputs) {
  // A width below TESAURO_INPUTS cannot hold an encoded board; the block is zero-filled first, so
  // any float encode_training_row leaves unwritten stays zero.
  if (n_inputs < TESAURO_INPUTS) {
    throw std::invalid_argument("n_inputs must be at least " + std::to_string(TESAURO_INPUTS) +
                                " to hold encoded boards, got " + std::to_string(n_inputs));
  }
  const size_t width = static_cast<size_t>(n_inputs);
  // Rows times width, multiplied in size_t: 1000 boards at 198 inputs gives 198000 floats.
  std::vector<float> block(static_cast<size_t>(rows.shape(0)) * width, 0.0f);
  for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
    // Row i starts at offset i * width, giving the same [N, n_inputs] row-major layout the
    // pre-encoded entry point accepts.
    encode_training_row(row_board(rows, i), n_inputs, block.data() + static_cast<size_t>(i) * width);
  }
  return block;
}

// None, or a float array of one weight per row.
std::optional<FloatsArray> sample_weights_of(const py::object& weights, py::ssize_t n) {
  if (weights.is_none()) return std::nullopt;
  // The optional owns the converted array, so the pointer taken from it later stays valid while
  // the caller keeps the optional.
  FloatsArray w(weights);
  if (w.ndim() != 1 || w.shape(0) != n) throw std::runtime_error("sample_weights must be shape [N]");
  return w;
}

// The record from the arguments; benchmark is a snapshot that the caller keeps
// until training ends. A learning rate that is not finite is refused here, for
// the accelerated trainers too (std::invalid_argument).
SupervisedTrainConfig settings(const std::string& weights_path, int n_hidden, int n_inputs, float alpha, int epochs,
                               int batch_size, uint32_t seed, int print_interval, const std::string& save_path,
                               const ScenariosSnapshot& benchmark) {
  // Runs first, so a NaN or infinite alpha is refused before either path is checked.
  check_finite_setting("alpha", alpha);
  SupervisedTrainConfig c;
  c.n_hidden = n_hidden;
  c.n_inputs = n_inputs;
  c.alpha = alpha;
  c.epochs = epochs;
  c.batch_size = batch_size;
  c.seed = seed;
  c.weights_path = checked_path(weights_path);
  c.save_path = checked_path(save_path);
  c.print_interval = print_interval;
  // Each caller declares its snapshot before c, so the snapshot is destroyed only after training
  // has returned.
  c.scenarios = optional_scenarios(benchmark);
  return c;
}

// The accelerated trainer on a filled record, with the lock released.
py::dict accelerated(SupervisedTrainConfig& c, const float* inputs, const FloatsArray& targets,
                     const std::optional<FloatsArray>& weights) {
  // Raw pointers into the caller's arrays; they are read only during cuda_supervised_train below,
  // while those arrays are still alive.
  c.inputs = inputs;
  c.targets = targets.data();
  c.sample_weights = weights ? weights->data() : nullptr;
  // The targets' row count, which every caller has already matched against the inputs' rows and
  // the sample weights.
  c.n = static_cast<int32_t>(targets.shape(0));
  SupervisedTrainResult r;
  {
    py::gil_scoped_release release;
    // The lock is released only around the trainer call; the dict below is built after it is back,
    // since Python objects need it.
    r = cuda_supervised_train(c);
  }
  py::dict out;
  out["best_score"] = r.best_score;
  out["best_epoch"] = r.best_epoch;
  // Unlike the CPU path, this dict carries the trainer's epochs_completed and always includes both
  // weight paths.
  out["epochs_completed"] = r.epochs_completed;
  out["total_seconds"] = r.total_seconds;
  out["weights_path"] = r.weights_path;
  out["best_weights_path"] = r.best_weights_path;
  return out;
}

}  // namespace

py::dict py_supervised_train(const BoardsArray& boards, const FloatsArray& targets, const std::string& weights_path,
                             int n_hidden, int n_inputs, float alpha, int epochs, int batch_size, uint32_t seed,
                             int print_interval, const std::string& save_path,
                             const ScenarioSet& benchmark_scenarios) {
  // Shape checks come before any snapshot is taken, network built or board encoded.
  const BoardRows rows = checked_board_rows(boards, targets);
  const ScenariosSnapshot benchmark = benchmark_scenarios.snapshot();  // kept until training ends
  SupervisedTrainConfig c = settings(weights_path, n_hidden, n_inputs, alpha, epochs, batch_size, seed,
                                     print_interval, save_path, benchmark);
  // Only this CPU path runs check_supervised_config and builds the network here; the accelerated
  // paths hand the record straight to their trainer.
  check_supervised_config(c);
  const auto nn = make_supervised_network(c);
  // The whole data set becomes one block owned by this frame; c.inputs points into it for the rest
  // of the call.
  const std::vector<float> inputs = encode_rows(rows, n_inputs);
  c.inputs = inputs.data();
  c.targets = targets.data();
  c.n = static_cast<int32_t>(rows.shape(0));
  SupervisedTrainResult r;
  {
    // The stop check is made with the lock still held and handed to the trainer, which runs with
    // the lock released.
    const StopCheck stop = python_stop_check();
    py::gil_scoped_release release;
    r = supervised_train(nn, c, stop);
  }
  py::dict out;
  out["best_score"] = r.best_score;
  // The requested epoch count, not one reported by the trainer.
  out["epochs"] = epochs;
  out["total_seconds"] = r.total_seconds;
  // Tested on the raw argument: the saved paths are reported only when a save path was given.
  if (!save_path.empty()) {
    out["weights_path"] = r.weights_path;
    out["best_weights_path"] = r.best_weights_path;
  }
  return out;
}

bool py_cuda_available() { return cuda_available(); }

py::dict py_cuda_supervised_train(const BoardsArray& boards, const FloatsArray& targets,
                                  const std::string& weights_path, int n_hidden, int n_inputs, float alpha, int epochs,
                                  int batch_size, uint32_t seed, int print_interval, const std::string& save_path,
                                  const ScenarioSet& benchmark_scenarios, const py::object& sample_weights,
                                  const std::string& label) {
  // Same board and target checks as the CPU path, then the sample weights must have one entry per
  // board row.
  const BoardRows rows = checked_board_rows(boards, targets);
  const std::optional<FloatsArray> weights = sample_weights_of(sample_weights, rows.shape(0));
  const ScenariosSnapshot benchmark = benchmark_scenarios.snapshot();  // kept until training ends
  SupervisedTrainConfig c = settings(weights_path, n_hidden, n_inputs, alpha, epochs, batch_size, seed,
                                     print_interval, save_path, benchmark);
  const std::vector<float> inputs = encode_rows(rows, n_inputs);
  {
    // Scoped in its own block, so the line object is gone before the trainer is called.
    ConsoleLine line;
    line << "Pre-encoded " << rows.shape(0) << " positions (" << n_inputs << " inputs each)"
         << "  hidden=" << n_hidden << "  alpha=" << alpha << "  batch=" << batch_size << "  seed=" << seed;
    if (!label.empty()) line << "  [" << label << "]";
    if (weights) line << "  (sample weights enabled)";
  }
  return accelerated(c, inputs.data(), targets, weights);
}

py::dict py_cuda_supervised_train_preencoded(const FloatsArray& inputs, const FloatsArray& targets,
                                             const std::string& weights_path, int n_hidden, int n_inputs, float alpha,
                                             int epochs, int batch_size, uint32_t seed, int print_interval,
                                             const std::string& save_path, const ScenarioSet& benchmark_scenarios,
                                             const py::object& sample_weights, const std::string&) {
  // Inputs come already encoded: they must be 2-D with exactly n_inputs columns, and no
  // TESAURO_INPUTS minimum is applied here.
  if (inputs.ndim() != 2) throw std::runtime_error("inputs must be 2D array [N, n_inputs]");
  check_targets(targets);
  if (inputs.shape(1) != n_inputs) throw std::runtime_error("inputs dim 1 must match n_inputs");
  if (inputs.shape(0) != targets.shape(0)) throw std::runtime_error("inputs and targets must have same N");
  const std::optional<FloatsArray> weights = sample_weights_of(sample_weights, inputs.shape(0));
  const ScenariosSnapshot benchmark = benchmark_scenarios.snapshot();  // kept until training ends
  SupervisedTrainConfig c = settings(weights_path, n_hidden, n_inputs, alpha, epochs, batch_size, seed,
                                     print_interval, save_path, benchmark);
  // Hands the input array's data over directly; unlike the board entry points, nothing is encoded
  // on this path.
  return accelerated(c, inputs.data(), targets, weights);
}

bool py_create_extended_from_tesauro(const std::string& src_weights, const std::string& dst_weights, int n_hidden,
                                     uint32_t seed) {
  // Returns true on every normal return; a failure shows only as an exception from checked_path or
  // widen_tesauro_to_extended.
  widen_tesauro_to_extended(checked_path(src_weights), checked_path(dst_weights), n_hidden, seed);
  return true;
}

}  // namespace tavrin::adapters

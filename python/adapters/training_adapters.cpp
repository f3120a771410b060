/*
 * Fills each TD trainer's configuration record from Python arguments and runs that trainer.
 * common_config sets the fields every record shares; each adapter then adds its own sizes, paths,
 * boards and benchmarks. Boards and benchmark snapshots are kept in locals of the adapter, so they
 * stay alive until the trainer returns, while the record points at them or copies them. td_train
 * runs with the interpreter lock held, and every other trainer runs through released, which drops
 * the lock. Argument checks all happen before training starts, so a bad argument fails without any
 * games being played.
 */
#include "python/adapters/training_adapters.h"

#include "python/adapters/nply_adapters.h"

#include <memory>
#include <stdexcept>

namespace tavrin::adapters {

namespace {

// The settings every trainer's record shares, copied from the arguments. The
// model name is part of every file name, so it is checked like a path.
template <class Config>
Config common_config(int n_games, float alpha, float eps, uint32_t seed, int benchmark_interval,
                     const std::string& model_name, const std::string& models_dir) {
  // Only the shared fields are set here, so every other field keeps what default construction
  // gives it until the adapter assigns it.
  Config c;
  c.n_games = n_games;
  c.alpha = alpha;
  c.eps = eps;
  c.seed = seed;
  c.benchmark_interval = benchmark_interval;
  // Both names go through checked_path before any trainer sees them, so a name it rejects stops
  // the call before training begins.
  c.model_name = checked_path(model_name);
  c.models_dir = checked_path(models_dir);
  return c;
}

// Runs a trainer with the interpreter lock released.
template <class Config>
TDTrainResult released(TDTrainResult (*train)(const Config&, const StopCheck&), const Config& c) {
  // The stop check is built while the lock is still held; the lock is released only for the train
  // call and is taken back when release goes out of scope, whether train returns or throws.
  const StopCheck stop = python_stop_check();
  py::gil_scoped_release release;
  return train(c, stop);
}

// Benchmark pairs from two parallel lists; the boards are checked in order.
BenchTargets bench_targets_of(const std::vector<BoardArg>& boards, const std::vector<float>& targets,
                              const char* trainer) {
  // The two lists pair by index, so their lengths must match: three boards with two targets fail
  // here, with the trainer's name at the start of the message. Two empty lists pass and give an
  // empty result.
  if (boards.size() != targets.size()) {
    throw std::runtime_error(std::string(trainer) + ": bench_boards and bench_targets size mismatch");
  }
  BenchTargets out;
  out.reserve(boards.size());
  // Each board is converted in list order, so the first board that to_board cannot convert ends
  // the call.
  for (size_t i = 0; i < boards.size(); ++i) out.push_back({to_board(boards[i]), targets[i]});
  return out;
}

// An empty list becomes nullptr, which the record takes as no benchmark. Otherwise the pointer
// refers to the caller's object, which must outlive the trainer call; each adapter keeps it as a
// local until its return.
const BenchTargets* optional(const BenchTargets& pairs) { return pairs.empty() ? nullptr : &pairs; }

}  // namespace

TDTrainResult py_td_train(int n_games, float alpha, int n_hidden, float eps, uint32_t seed, int benchmark_interval,
                          const std::string& model_name, const std::string& models_dir,
                          const std::string& resume_from, const ScenarioSet& scenarios) {
  // For this trainer the only additions to the shared fields are the size, the resume path and the
  // scenario benchmark.
  auto c = common_config<TDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name, models_dir);
  c.n_hidden = n_hidden;
  c.resume_from = checked_path(resume_from);
  // The snapshot is a local so that it lasts through the td_train call below.
  const ScenariosSnapshot bench = scenarios.snapshot();
  c.scenarios = optional_scenarios(bench);
  // This trainer keeps the interpreter lock for its whole run.
  return td_train(c, python_stop_check());
}

TDTrainResult py_td_train_ardel(int n_games, float alpha, int n_hidden, float eps, uint32_t seed,
                                int benchmark_interval, const std::string& model_name, const std::string& models_dir,
                                const std::string& resume_from, const BoardArg& start_board,
                                const std::vector<BoardArg>& bench_boards, const std::vector<float>& bench_targets) {
  auto c = common_config<ArdelTDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name, models_dir);
  c.n_hidden = n_hidden;
  c.resume_from = checked_path(resume_from);
  // The starting position is converted once here and copied into the record.
  c.start_board = to_board(start_board);
  // A size mismatch between bench_boards and bench_targets fails here, before the lock is
  // released.
  const BenchTargets bench = bench_targets_of(bench_boards, bench_targets, "td_train_ardel");
  c.bench = optional(bench);
  return released(&td_train_ardel, c);
}

TDTrainResult py_td_train_backgame_truncated(
    int n_games, float alpha, int n_hidden, float eps, uint32_t seed, int benchmark_interval,
    const std::string& model_name, const std::string& models_dir, const std::string& resume_from,
    const std::vector<BoardArg>& start_boards, bool randomize_first_mover, int max_half_moves, bool anchor_boundary,
    int ref_move_games, int boundary_extra_plies, const std::vector<std::string>& ref_weight_paths,
    const std::vector<int>& ref_hidden_sizes, int ref_plies, int ref_threads, const std::vector<BoardArg>& bench_boards,
    const std::vector<float>& bench_targets) {
  auto c =
      common_config<BackgameTDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name, models_dir);
  c.n_hidden = n_hidden;
  c.resume_from = checked_path(resume_from);
  // An empty list is refused outright, while a non-empty one is converted board by board below.
  if (start_boards.empty()) throw std::runtime_error("td_train_backgame_truncated: start_boards is empty");
  c.start_boards.reserve(start_boards.size());
  for (const BoardArg& b : start_boards) c.start_boards.push_back(to_board(b));
  const BenchTargets bench = bench_targets_of(bench_boards, bench_targets, "td_train_backgame_truncated");
  c.bench = optional(bench);
  c.randomize_first_mover = randomize_first_mover;
  c.max_half_moves = max_half_moves;
  c.anchor_boundary = anchor_boundary;
  c.ref_move_games = ref_move_games;
  c.boundary_extra_plies = boundary_extra_plies;
  // Every reference weight path is checked, but ref_hidden_sizes is copied as given; nothing here
  // compares its length with ref_weight_paths.
  c.ref_weight_paths = checked_paths(ref_weight_paths);
  c.ref_hidden_sizes = ref_hidden_sizes;
  // The reference search's depth, as the search factories allow it (1 or
  // less searches nothing beyond the reference's own evaluation).
  if (ref_plies > kMaxSearchPlies) {
    throw std::invalid_argument("ref_plies must be at most " + std::to_string(kMaxSearchPlies) + ", got " +
                                std::to_string(ref_plies));
  }
  c.ref_plies = ref_plies;
  c.ref_threads = ref_threads;
  return released(&td_train_backgame_truncated, c);
}

TDTrainResult py_td_train_multi(int n_games, float alpha, int n_hidden_contact, int n_hidden_crashed,
                                int n_hidden_race, float eps, uint32_t seed, int benchmark_interval,
                                const std::string& model_name, const std::string& models_dir,
                                const std::string& resume_contact, const std::string& resume_crashed,
                                const std::string& resume_race, const ScenarioSet& contact_benchmark) {
  // The three networks each get their own size and resume path, and only the contact network gets
  // a benchmark.
  auto c = common_config<MultiTDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name, models_dir);
  c.n_hidden_contact = n_hidden_contact;
  c.n_hidden_crashed = n_hidden_crashed;
  c.n_hidden_race = n_hidden_race;
  c.resume_contact = checked_path(resume_contact);
  c.resume_crashed = checked_path(resume_crashed);
  c.resume_race = checked_path(resume_race);
  const ScenariosSnapshot contact = contact_benchmark.snapshot();
  c.contact_benchmark = optional_scenarios(contact);
  return released(&td_train_multi, c);
}

TDTrainResult py_td_train_gameplan(int n_games, float alpha, int n_hidden_purerace, int n_hidden_racing,
                                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring, float eps,
                                   uint32_t seed, int benchmark_interval, const std::string& model_name,
                                   const std::string& models_dir, const std::string& resume_purerace,
                                   const std::string& resume_racing, const std::string& resume_attacking,
                                   const std::string& resume_priming, const std::string& resume_anchoring,
                                   const ScenarioSet& purerace_benchmark, const ScenarioSet& attacking_benchmark,
                                   const ScenarioSet& priming_benchmark, const ScenarioSet& anchoring_benchmark,
                                   const ScenarioSet& race_benchmark) {
  auto c =
      common_config<GamePlanTDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name, models_dir);
  c.n_hidden_purerace = n_hidden_purerace;
  c.n_hidden_racing = n_hidden_racing;
  c.n_hidden_attacking = n_hidden_attacking;
  c.n_hidden_priming = n_hidden_priming;
  c.n_hidden_anchoring = n_hidden_anchoring;
  c.resume_purerace = checked_path(resume_purerace);
  c.resume_racing = checked_path(resume_racing);
  c.resume_attacking = checked_path(resume_attacking);
  c.resume_priming = checked_path(resume_priming);
  c.resume_anchoring = checked_path(resume_anchoring);
  // All five snapshots are taken before training, and each is a local that lives until the trainer
  // returns.
  const ScenariosSnapshot purerace = purerace_benchmark.snapshot(), attacking = attacking_benchmark.snapshot(),
                          priming = priming_benchmark.snapshot(), anchoring = anchoring_benchmark.snapshot(),
                          race = race_benchmark.snapshot();
  c.purerace_benchmark = optional_scenarios(purerace);
  c.attacking_benchmark = optional_scenarios(attacking);
  c.priming_benchmark = optional_scenarios(priming);
  c.anchoring_benchmark = optional_scenarios(anchoring);
  c.race_benchmark = optional_scenarios(race);
  return released(&td_train_gameplan, c);
}

TDTrainResult py_td_train_gameplan_pair(int n_games, float alpha, const std::vector<int>& hidden_sizes, float eps,
                                        uint32_t seed, int benchmark_interval, const std::string& model_name,
                                        const std::string& models_dir, const std::vector<std::string>& resume_paths,
                                        const py::list& benchmarks, const std::vector<int>& canonical_map) {
  // Every per-network array in the record has this many slots, and each list argument is measured
  // against it.
  constexpr size_t kSlots = GAME_PLAN_PAIR_COUNT;
  auto c = common_config<GamePlanPairTDTrainConfig>(n_games, alpha, eps, seed, benchmark_interval, model_name,
                                                    models_dir);
  // An exact length is needed because std::copy writes into the record's fixed array without any
  // bound of its own.
  if (hidden_sizes.size() != kSlots) {
    throw std::runtime_error("hidden_sizes must have " + std::to_string(kSlots) + " elements");
  }
  std::copy(hidden_sizes.begin(), hidden_sizes.end(), c.hidden_sizes.begin());
  // Paths past the last slot are ignored. Slots with no path keep their default: given three
  // paths, slots 0 to 2 are set and the rest are left as constructed.
  for (size_t i = 0; i < kSlots && i < resume_paths.size(); ++i) c.resume_paths[i] = checked_path(resume_paths[i]);
  // An empty map leaves the record's canonical_map as default construction left it.
  if (!canonical_map.empty()) {
    if (canonical_map.size() != kSlots) {
      throw std::runtime_error("canonical_map must have " + std::to_string(kSlots) + " elements");
    }
    std::copy(canonical_map.begin(), canonical_map.end(), c.canonical_map.begin());
  }
  // A snapshot of each set is held here until training ends: the list may
  // lose the set, and the set may grow, meanwhile.
  std::vector<ScenariosSnapshot> held;
  for (size_t i = 0; i < kSlots && i < benchmarks.size(); ++i) {
    const py::object item = benchmarks[i];
    // A None item leaves that slot without a benchmark.
    if (item.is_none()) continue;
    // Any item that is neither None nor a ScenarioSet makes the cast throw, which ends the call
    // before training.
    held.push_back(item.cast<std::shared_ptr<ScenarioSet>>()->snapshot());
    c.benchmarks[i] = optional_scenarios(held.back());
  }
  // The held snapshots are locals of this function, so they last through the trainer call.
  return released(&td_train_gameplan_pair, c);
}

}  // namespace tavrin::adapters

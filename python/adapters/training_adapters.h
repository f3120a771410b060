// TD self-play training from Python: each adapter fills its trainer's
// configuration record, checks what the trainer cannot check itself, runs
// the trainer (td_train with the interpreter lock held, the others with it
// released) and returns its TDTrainResult. Ctrl-C stops training between
// games with KeyboardInterrupt. An empty benchmark set means no benchmark;
// a set must not grow while a trainer that uses it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/train/td_trainers.h"
#include "python/adapters/benchmark_adapters.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

TDTrainResult py_td_train(int n_games, float alpha, int n_hidden, float eps, uint32_t seed, int benchmark_interval,
                          const std::string& model_name, const std::string& models_dir,
                          const std::string& resume_from, const ScenarioSet& scenarios);

TDTrainResult py_td_train_ardel(int n_games, float alpha, int n_hidden, float eps, uint32_t seed,
                                int benchmark_interval, const std::string& model_name, const std::string& models_dir,
                                const std::string& resume_from, const BoardArg& start_board,
                                const std::vector<BoardArg>& bench_boards, const std::vector<float>& bench_targets);

TDTrainResult py_td_train_backgame_truncated(
    int n_games, float alpha, int n_hidden, float eps, uint32_t seed, int benchmark_interval,
    const std::string& model_name, const std::string& models_dir, const std::string& resume_from,
    const std::vector<BoardArg>& start_boards, bool randomize_first_mover, int max_half_moves, bool anchor_boundary,
    int ref_move_games, int boundary_extra_plies, const std::vector<std::string>& ref_weight_paths,
    const std::vector<int>& ref_hidden_sizes, int ref_plies, int ref_threads, const std::vector<BoardArg>& bench_boards,
    const std::vector<float>& bench_targets);

TDTrainResult py_td_train_multi(int n_games, float alpha, int n_hidden_contact, int n_hidden_crashed,
                                int n_hidden_race, float eps, uint32_t seed, int benchmark_interval,
                                const std::string& model_name, const std::string& models_dir,
                                const std::string& resume_contact, const std::string& resume_crashed,
                                const std::string& resume_race, const ScenarioSet& contact_benchmark);

TDTrainResult py_td_train_gameplan(int n_games, float alpha, int n_hidden_purerace, int n_hidden_racing,
                                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring, float eps,
                                   uint32_t seed, int benchmark_interval, const std::string& model_name,
                                   const std::string& models_dir, const std::string& resume_purerace,
                                   const std::string& resume_racing, const std::string& resume_attacking,
                                   const std::string& resume_priming, const std::string& resume_anchoring,
                                   const ScenarioSet& purerace_benchmark, const ScenarioSet& attacking_benchmark,
                                   const ScenarioSet& priming_benchmark, const ScenarioSet& anchoring_benchmark,
                                   const ScenarioSet& race_benchmark);

// hidden_sizes must hold 17 entries and canonical_map none (the identity) or
// 17; resume_paths is cut or padded with empty paths to 17. benchmarks holds
// None (no benchmark) or a ScenarioSet per network; items after the
// seventeenth are not looked at.
TDTrainResult py_td_train_gameplan_pair(int n_games, float alpha, const std::vector<int>& hidden_sizes, float eps,
                                        uint32_t seed, int benchmark_interval, const std::string& model_name,
                                        const std::string& models_dir, const std::vector<std::string>& resume_paths,
                                        const py::list& benchmarks, const std::vector<int>& canonical_map);

}  // namespace tavrin::adapters

// Temporal-difference (TD(0)) self-play training. Six trainers share one game
// loop, one report step, one file naming scheme and one history file
// (td_loop.h); each adds its networks, its choice of network per position and
// its report.
//
// Files, with d = models_dir and m = model_name: weight files d/m.weights (or
// d/m_<network>.weights for several networks), best-so-far files with ".best"
// appended, and the history file d/m.history.csv. Every file is written under
// a temporary name and renamed over the old one, so an interrupted run leaves
// the last complete files in place. The directory must exist and be writable
// (std::invalid_argument before anything is printed); a later failed write
// throws std::runtime_error "Failed to write <path>".
//
// Every trainer runs on the calling thread and takes a StopCheck that runs
// between games and during benchmark scoring (stop_check.h); when it throws,
// training ends there with its exception and the files of the last report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/board/board.h"
#include "engine/board/gameplan.h"
#include "engine/train/benchmark_scoring.h"
#include "engine/train/stop_check.h"

namespace tavrin {

struct TrainingHistoryEntry {
  int32_t game_number = 0;     // games played at the report
  double contact_score = 0.0;  // the trainer's headline score at the report
  double elapsed_seconds = 0.0;
};

struct TDTrainResult {
  int32_t games_played = 0;
  double total_seconds = 0.0;
  std::vector<TrainingHistoryEntry> history;  // one entry per report
};

using Scenarios = std::vector<BenchmarkScenario>;

// One 196-input network through an NNStrategy, scored on scenarios.
struct TDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  int32_t n_hidden = 0;
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;  // at least 1
  std::string model_name = "td_test";
  std::string models_dir = "models";
  std::string resume_from;  // empty: a fresh network
  const Scenarios* scenarios = nullptr;
};

// Contact and crashed networks (244 inputs) and a race network (196).
struct MultiTDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  int32_t n_hidden_contact = 0;
  int32_t n_hidden_crashed = 0;
  int32_t n_hidden_race = 0;
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;
  std::string model_name = "td_multi";
  std::string models_dir = "models";
  std::string resume_contact;
  std::string resume_crashed;
  std::string resume_race;
  const Scenarios* contact_benchmark = nullptr;
};

// One network per game plan: purerace (196 inputs) and four contact plans (244).
struct GamePlanTDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  int32_t n_hidden_purerace = 0;
  int32_t n_hidden_racing = 0;
  int32_t n_hidden_attacking = 0;
  int32_t n_hidden_priming = 0;
  int32_t n_hidden_anchoring = 0;
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;
  std::string model_name = "td_gameplan";
  std::string models_dir = "models";
  std::string resume_purerace;
  std::string resume_racing;
  std::string resume_attacking;
  std::string resume_priming;
  std::string resume_anchoring;
  const Scenarios* purerace_benchmark = nullptr;
  const Scenarios* attacking_benchmark = nullptr;  // the headline score
  const Scenarios* priming_benchmark = nullptr;
  const Scenarios* anchoring_benchmark = nullptr;
  const Scenarios* race_benchmark = nullptr;
};

// The seventeen plan-pair networks. Slot i uses the network of slot
// canonical_map[i]; only slots that map to themselves own a network.
struct GamePlanPairTDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  std::array<int32_t, GAME_PLAN_PAIR_COUNT> hidden_sizes{};
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;
  std::string model_name = "td_s7";
  std::string models_dir = "models";
  std::array<std::string, GAME_PLAN_PAIR_COUNT> resume_paths{};
  std::array<const Scenarios*, GAME_PLAN_PAIR_COUNT> benchmarks{};
  std::array<int32_t, GAME_PLAN_PAIR_COUNT> canonical_map{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

// A position and the cubeless equity it should have.
struct BenchTarget {
  Board board{};
  float target = 0.0f;
};
using BenchTargets = std::vector<BenchTarget>;

// One 244-input network; every game starts from start_board. A start board
// from which neither side can ever move (std::invalid_argument) is refused
// before anything is printed: its games would never end.
struct ArdelTDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  int32_t n_hidden = 0;
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;
  std::string model_name = "td_ardel";
  std::string models_dir = "models";
  std::string resume_from;
  Board start_board{};
  const BenchTargets* bench = nullptr;
};

// One 244-input network trained on back games cut short where they leave the
// back-game region, valued there by a reference search.
struct BackgameTDTrainConfig {
  int32_t n_games = 0;
  float alpha = 0.0f;
  int32_t n_hidden = 0;
  float eps = 0.0f;
  uint32_t seed = 0;
  int32_t benchmark_interval = 0;
  std::string model_name = "td_s11_bg";
  std::string models_dir = "models";
  std::string resume_from;
  Boards start_boards;  // used in turn; must not be empty
  bool randomize_first_mover = true;
  int32_t max_half_moves = 2000;
  int32_t ref_move_games = 0;        // games whose moves the reference chooses
  int32_t boundary_extra_plies = 0;  // half-moves allowed outside the region
  bool anchor_boundary = false;      // also train the cut position toward the reference
  std::vector<std::string> ref_weight_paths;
  std::vector<int> ref_hidden_sizes;
  int32_t ref_plies = 3;
  bool ref_parallel_evaluate = true;
  int32_t ref_threads = 0;
  const BenchTargets* bench = nullptr;
};

TDTrainResult td_train(const TDTrainConfig& config, const StopCheck& stop = {});
TDTrainResult td_train_multi(const MultiTDTrainConfig& config, const StopCheck& stop = {});
TDTrainResult td_train_gameplan(const GamePlanTDTrainConfig& config, const StopCheck& stop = {});
TDTrainResult td_train_gameplan_pair(const GamePlanPairTDTrainConfig& config, const StopCheck& stop = {});
TDTrainResult td_train_ardel(const ArdelTDTrainConfig& config, const StopCheck& stop = {});
TDTrainResult td_train_backgame_truncated(const BackgameTDTrainConfig& config, const StopCheck& stop = {});

// Rewrites the history file: the header "game,contact_score,elapsed_seconds",
// then one line per entry in the stream's default number format. Throws
// std::runtime_error "Failed to write <path>" when the file cannot be written.
void write_history_csv(const std::vector<TrainingHistoryEntry>& history, const std::string& path);

}  // namespace tavrin

/*
 * Runs self-play series for Python: each entry point builds its two players, the first from weight
 * files or a handed-over search and the second a PubEval or the same strategy, then hands both to
 * play_with_lock_released. That helper gets the stop check while the interpreter lock is still
 * held, then releases the lock for play_games_parallel, so the games run without holding Python
 * and Ctrl-C can stop them. The players built from files are locals inside a NetworkCacheScope, so
 * their networks exist for the one call only, while the multi-ply search belongs to the caller and
 * outlives it. Each weight-file path goes through checked_path or checked_paths before a
 * constructor gets it.
 */
#include "python/adapters/selfplay_adapters.h"

#include "engine/eval/network_cache.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/multi_nn_strategy.h"
#include "engine/eval/nn_strategy.h"
#include "python/adapters/nply_adapters.h"

namespace tavrin::adapters {

namespace {

// Input count handed to NNStrategy for the single-network player in py_play_games_nn_vs_pubeval.
constexpr int kTesauroInputs = 196;

}  // namespace

// Shared tail of every series: both players are passed by const reference and must stay alive
// until play_games_parallel returns the finished GameStats, which the callers' locals do.
GameStats play_with_lock_released(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed,
                                  int n_threads) {
  // python_stop_check() is called before the release below, so it runs with the interpreter lock
  // held; the release guard then covers only play_games_parallel and takes the lock back when it
  // leaves scope, before the result goes back to Python.
  const StopCheck stop = python_stop_check();
  py::gil_scoped_release release;
  return play_games_parallel(p1, p2, n_games, seed, n_threads, stop);
}

GameStats py_play_games_pubeval(int n_games, unsigned seed, PubEval::WeightSource weights1,
                                PubEval::WeightSource weights2, int n_threads) {
  // Two PubEval players, one from each weight source; no weight file or network cache is involved
  // here.
  const PubEval p1(weights1), p2(weights2);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_nn_vs_pubeval(const std::string& weights_path, int n_hidden, int n_games, unsigned seed,
                                      PubEval::WeightSource pe_weights, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // The single network is sized by n_hidden and the fixed kTesauroInputs width; its path is
  // checked before it reaches the constructor.
  const NNStrategy p1(checked_path(weights_path), n_hidden, kTesauroInputs);
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_multi_nn_vs_pubeval(const std::string& contact_weights, const std::string& race_weights,
                                            int n_hidden, int n_games, unsigned seed,
                                            PubEval::WeightSource pe_weights, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // One weight file for contact positions and one for race, both networks sharing the single
  // n_hidden.
  const MultiNNStrategy p1(checked_path(contact_weights), checked_path(race_weights), n_hidden);
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_3nn_vs_pubeval(const std::string& contact_weights, const std::string& crashed_weights,
                                       const std::string& race_weights, int n_hidden_contact, int n_hidden_crashed,
                                       int n_hidden_race, int n_games, unsigned seed,
                                       PubEval::WeightSource pe_weights, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // Paths and hidden sizes go in the same order, contact, crashed, race, each network with its own
  // size.
  const MultiNNStrategy p1(checked_path(contact_weights), checked_path(crashed_weights), checked_path(race_weights),
                           n_hidden_contact, n_hidden_crashed, n_hidden_race);
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_5nn_vs_pubeval(const std::string& purerace_weights, const std::string& racing_weights,
                                       const std::string& attacking_weights, const std::string& priming_weights,
                                       const std::string& anchoring_weights, int n_hidden_purerace,
                                       int n_hidden_racing, int n_hidden_attacking, int n_hidden_priming,
                                       int n_hidden_anchoring, int n_games, unsigned seed,
                                       PubEval::WeightSource pe_weights, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // Five paths followed by five hidden sizes, both in the order purerace, racing, attacking,
  // priming, anchoring.
  const GamePlanStrategy p1(checked_path(purerace_weights), checked_path(racing_weights),
                            checked_path(attacking_weights), checked_path(priming_weights),
                            checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing, n_hidden_attacking, n_hidden_priming,
                            n_hidden_anchoring);
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_5nn_vs_self(const std::string& purerace_weights, const std::string& racing_weights,
                                    const std::string& attacking_weights, const std::string& priming_weights,
                                    const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                                    int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring,
                                    int n_games, unsigned seed, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  const GamePlanStrategy p(checked_path(purerace_weights), checked_path(racing_weights),
                           checked_path(attacking_weights), checked_path(priming_weights),
                           checked_path(anchoring_weights), n_hidden_purerace, n_hidden_racing, n_hidden_attacking, n_hidden_priming,
                           n_hidden_anchoring);
  // The same const object is passed as both players, so one set of loaded networks serves both
  // sides of every game.
  return play_with_lock_released(p, p, n_games, seed, n_threads);
}

GameStats py_play_games_multipy_vs_pubeval(const std::shared_ptr<MultiPlyStrategy>& strategy, int n_games,
                                           unsigned seed, PubEval::WeightSource pe_weights, int n_threads) {
  // The caller's search is used by reference, so its own settings and networks carry into the
  // series.
  const MultiPlyStrategy& p1 = search_of(strategy);
  // Emptied before play so entries left from earlier calls do not carry into this series; this
  // still runs with the lock held.
  p1.clear_cache();
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_pair_vs_pubeval(const std::vector<std::string>& weight_paths,
                                        const std::vector<int>& hidden_sizes, int n_games, unsigned seed,
                                        PubEval::WeightSource pe_weights, int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // Paths and hidden sizes are parallel lists; checked_paths checks every path, and the counts are
  // left to the GamePlanPairStrategy constructor.
  const GamePlanPairStrategy p1(checked_paths(weight_paths), hidden_sizes);
  const PubEval p2(pe_weights);
  return play_with_lock_released(p1, p2, n_games, seed, n_threads);
}

GameStats py_play_games_pair_vs_self(const std::vector<std::string>& weight_paths,
                                     const std::vector<int>& hidden_sizes, int n_games, unsigned seed,
                                     int n_threads) {
  const NetworkCacheScope cached_networks;  // the strategy lives for this call only
  // One pair strategy plays both sides, as in the five-network self-play above.
  const GamePlanPairStrategy p(checked_paths(weight_paths), hidden_sizes);
  return play_with_lock_released(p, p, n_games, seed, n_threads);
}

}  // namespace tavrin::adapters

// Self-play series from Python: a strategy built from weight files (or handed
// over) against the public evaluator or against itself.
#pragma once

#include <string>
#include <vector>

#include "engine/eval/pubeval.h"
#include "engine/search/multiply_strategy.h"
#include "engine/train/selfplay.h"
#include "python/adapters/common.h"

namespace tavrin::adapters {

// play_games_parallel with the interpreter lock released; Ctrl-C stops it.
GameStats play_with_lock_released(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed, int n_threads);

// Two PubEval players, one built from each weight source, play n_games with the given seed across
// n_threads.
GameStats py_play_games_pubeval(int n_games, unsigned seed, PubEval::WeightSource weights1,
                                PubEval::WeightSource weights2, int n_threads);
// One network with n_hidden units over the fixed Tesauro input width against PubEval; the network
// is loaded for this call only, as in every file-built player below.
GameStats py_play_games_nn_vs_pubeval(const std::string& weights_path, int n_hidden, int n_games, unsigned seed,
                                      PubEval::WeightSource pe_weights, int n_threads);
// Contact and race networks sharing one hidden size, against PubEval.
GameStats py_play_games_multi_nn_vs_pubeval(const std::string& contact_weights, const std::string& race_weights,
                                            int n_hidden, int n_games, unsigned seed,
                                            PubEval::WeightSource pe_weights, int n_threads);
// Contact, crashed and race networks, each with its own hidden size, against PubEval.
GameStats py_play_games_3nn_vs_pubeval(const std::string& contact_weights, const std::string& crashed_weights,
                                       const std::string& race_weights, int n_hidden_contact, int n_hidden_crashed,
                                       int n_hidden_race, int n_games, unsigned seed,
                                       PubEval::WeightSource pe_weights, int n_threads);
// The five game-plan networks against PubEval; the five paths and the five sizes must follow the
// same order.
GameStats py_play_games_5nn_vs_pubeval(const std::string& purerace_weights, const std::string& racing_weights,
                                       const std::string& attacking_weights, const std::string& priming_weights,
                                       const std::string& anchoring_weights, int n_hidden_purerace,
                                       int n_hidden_racing, int n_hidden_attacking, int n_hidden_priming,
                                       int n_hidden_anchoring, int n_games, unsigned seed,
                                       PubEval::WeightSource pe_weights, int n_threads);
// The five game-plan networks against themselves, with one strategy object playing both sides.
GameStats py_play_games_5nn_vs_self(const std::string& purerace_weights, const std::string& racing_weights,
                                    const std::string& attacking_weights, const std::string& priming_weights,
                                    const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                                    int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring,
                                    int n_games, unsigned seed, int n_threads);
// The given search, after clear_cache() (the calling thread's caches), against
// PubEval; None is a TypeError.
GameStats py_play_games_multipy_vs_pubeval(const std::shared_ptr<MultiPlyStrategy>& strategy, int n_games,
                                           unsigned seed, PubEval::WeightSource pe_weights, int n_threads);
// A pair strategy built from parallel path and hidden-size lists against PubEval; mismatched
// counts raise the strategy constructor's error.
GameStats py_play_games_pair_vs_pubeval(const std::vector<std::string>& weight_paths,
                                        const std::vector<int>& hidden_sizes, int n_games, unsigned seed,
                                        PubEval::WeightSource pe_weights, int n_threads);
// The pair strategy on both sides, one object playing itself.
GameStats py_play_games_pair_vs_self(const std::vector<std::string>& weight_paths,
                                     const std::vector<int>& hidden_sizes, int n_games, unsigned seed,
                                     int n_threads);

}  // namespace tavrin::adapters

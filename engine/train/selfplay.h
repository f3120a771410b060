// Self-play: two strategies play whole cubeless games from the standard start;
// a series counts the outcomes from the first strategy's point of view.
#pragma once

#include <cstdint>
#include <random>

#include "engine/eval/strategy.h"
#include "engine/train/stop_check.h"

namespace tavrin {

// Outcome of one game for the first strategy: +1/+2/+3 a single, gammon or
// backgammon win, -1/-2/-3 the same losses; 0 is no outcome.
using GameResult = int;

struct GameStats {
  int32_t n_games = 0;
  int32_t p1_wins = 0;
  int32_t p1_gammons = 0;
  int32_t p1_backgammons = 0;
  int32_t p2_wins = 0;
  int32_t p2_gammons = 0;
  int32_t p2_backgammons = 0;

  // Counts one game; the buckets are exclusive (a gammon is only a gammon),
  // and a result outside +-1..3 only raises n_games.
  void record(GameResult r);
  void merge(const GameStats& other);
  // Points per game for the first strategy; 0.0 without games.
  double avg_ppg() const;

  friend bool operator==(const GameStats&, const GameStats&) = default;
};

// One die, 1..6: the lowest three bits of one output, drawn again while they
// are 6 or 7. Every game and trainer draws its dice this way, so a seed
// reproduces the same games.
inline int roll_die(std::mt19937& rng) {
  uint32_t v;
  do {
    v = static_cast<uint32_t>(rng()) & 7u;
  } while (v >= 6u);
  return static_cast<int>(v) + 1;
}

// One game from the standard start; the first strategy moves first when the
// first opening die is higher. Each strategy chooses only among two or more
// candidates. The generator advances by every die drawn.
GameResult play_game(const Strategy& p1, const Strategy& p2, std::mt19937& rng);

// n_games games on the calling thread with one generator seeded with seed.
GameStats play_games(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed);

// The series on T threads of its own: T = min(n_threads, n_games), or for
// n_threads < 1 the hardware thread count (halved above 16). T <= 1 plays as
// play_games; otherwise thread i plays n_games / T games (one more for the
// first n_games % T threads) with the seed seed + i * 1000003, so the result
// depends on seed and T only. stop, when given, runs on the calling thread
// every STOP_CHECK_INTERVAL; when it throws, the threads stop before their
// next move and its exception leaves the call once all have finished.
GameStats play_games_parallel(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed, int n_threads,
                              const StopCheck& stop = {});

// The thread count play_games_parallel uses.
int series_thread_count(int n_games, int n_threads);

}  // namespace tavrin

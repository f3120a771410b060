#include "engine/train/selfplay.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/board/moves.h"

namespace tavrin {

namespace {

constexpr uint32_t kSeedStride = 1000003u;

// One game with the caller's candidate list; nothing when keep_going turns
// false before a move (a series being stopped drops the game: searching
// strategies can take seconds per game).
template <class KeepGoing>
std::optional<GameResult> play_game_with(const Strategy& p1, const Strategy& p2, std::mt19937& rng,
                                         Boards& candidates, KeepGoing&& keep_going) {
  Board board = starting_board();
  int d1, d2;
  do {
    d1 = roll_die(rng);
    d2 = roll_die(rng);
  } while (d1 == d2);
  bool first_on_roll = d1 > d2;
  if (!first_on_roll) board = flip(board);
  for (;;) {
    if (!keep_going()) return std::nullopt;
    possible_boards(board, d1, d2, candidates);
    if (candidates.size() > 1) {
      const Strategy& mover = first_on_roll ? p1 : p2;
      board = candidates[mover.best_move_index(candidates, board)];
    } else {
      board = candidates[0];
    }
    const int over = check_game_over(board);
    if (over != 0) return first_on_roll ? over : -over;
    board = flip(board);
    first_on_roll = !first_on_roll;
    d1 = roll_die(rng);
    d2 = roll_die(rng);
  }
}

// The games of one generator, counted into stats; stops before a game or a
// move once keep_going returns false.
template <class KeepGoing>
void play_share(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed, GameStats& stats,
                KeepGoing&& keep_going) {
  std::mt19937 rng(seed);
  Boards candidates;
  candidates.reserve(32);
  for (int g = 0; g < n_games; ++g) {
    const std::optional<GameResult> result = play_game_with(p1, p2, rng, candidates, keep_going);
    if (!result) return;
    stats.record(*result);
  }
}

// One thread's result, on a cache line of its own.
struct alignas(64) Slot {
  GameStats stats;
  std::exception_ptr error;
};

// Joins every started thread, whatever happens to the caller.
struct Joiner {
  std::vector<std::thread>& threads;
  ~Joiner() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};

}  // namespace

void GameStats::record(GameResult r) {
  ++n_games;
  switch (r) {
    case 1: ++p1_wins; break;
    case 2: ++p1_gammons; break;
    case 3: ++p1_backgammons; break;
    case -1: ++p2_wins; break;
    case -2: ++p2_gammons; break;
    case -3: ++p2_backgammons; break;
    default: break;
  }
}

void GameStats::merge(const GameStats& o) {
  n_games += o.n_games;
  p1_wins += o.p1_wins;
  p1_gammons += o.p1_gammons;
  p1_backgammons += o.p1_backgammons;
  p2_wins += o.p2_wins;
  p2_gammons += o.p2_gammons;
  p2_backgammons += o.p2_backgammons;
}

double GameStats::avg_ppg() const {
  if (n_games == 0) return 0.0;
  // Wide sums: 3 points a game overflow 32 bits long before the counters do.
  const int64_t points = (int64_t{p1_wins} - p2_wins) + 2 * (int64_t{p1_gammons} - p2_gammons) +
                         3 * (int64_t{p1_backgammons} - p2_backgammons);
  return static_cast<double>(points) / n_games;
}

GameResult play_game(const Strategy& p1, const Strategy& p2, std::mt19937& rng) {
  Boards candidates;
  candidates.reserve(32);
  return *play_game_with(p1, p2, rng, candidates, [] { return true; });
}

GameStats play_games(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed) {
  GameStats stats;
  play_share(p1, p2, n_games, seed, stats, [] { return true; });
  return stats;
}

int series_thread_count(int n_games, int n_threads) {
  int t = n_threads;
  if (t < 1) {
    const unsigned hw = std::thread::hardware_concurrency();
    t = hw < 2 ? 1 : static_cast<int>(hw);
    if (t >= 17) t /= 2;
  }
  return n_games < t ? n_games : t;
}

GameStats play_games_parallel(const Strategy& p1, const Strategy& p2, int n_games, unsigned seed, int n_threads,
                              const StopCheck& stop) {
  const int t_count = series_thread_count(n_games, n_threads);
  StopSignal signal(stop);
  if (t_count <= 1) {
    GameStats stats;
    play_share(p1, p2, n_games, seed, stats, [&signal] { return !signal.should_stop(); });
    signal.rethrow_if_stopped();
    return stats;
  }

  const int share = n_games / t_count;
  const int rest = n_games % t_count;
  std::vector<Slot> slots(t_count);
  std::mutex mutex;
  std::condition_variable done_cv;
  int finished = 0;

  std::vector<std::thread> threads;
  threads.reserve(t_count);
  {
    Joiner joiner{threads};
    try {
      for (int i = 0; i < t_count; ++i) {
        const unsigned thread_seed = seed + static_cast<unsigned>(i) * kSeedStride;
        const int games = share + (i < rest ? 1 : 0);
        threads.emplace_back([&, i, thread_seed, games] {
          try {
            play_share(p1, p2, games, thread_seed, slots[i].stats, [&signal] { return !signal.should_stop(); });
          } catch (...) {
            slots[i].error = std::current_exception();
            signal.request_stop();
          }
          std::lock_guard<std::mutex> lock(mutex);
          ++finished;
          done_cv.notify_one();
        });
      }
    } catch (...) {
      // A thread that could not start: the others stop, the joiner waits.
      signal.request_stop();
      throw;
    }

    // Wake at least once per interval to run the caller's check.
    std::unique_lock<std::mutex> lock(mutex);
    const auto all_done = [&] { return finished == t_count; };
    while (!done_cv.wait_for(lock, STOP_CHECK_INTERVAL, all_done)) {
      lock.unlock();
      signal.should_stop();
      lock.lock();
    }
  }

  for (const Slot& s : slots)
    if (s.error) std::rethrow_exception(s.error);
  signal.rethrow_if_stopped();
  GameStats total;
  for (const Slot& s : slots) total.merge(s.stats);
  return total;
}

}  // namespace tavrin

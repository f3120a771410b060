/*
 * Values a pre-roll position for n cube states by recursing over all 21 rolls. At each internal
 * node the states are expanded into 2n states from the child's side. Each roll picks one play
 * through choose_play and recurses into the flipped child. The weighted child sums are then turned
 * back to this side and resolved per state by cube_action_value. Depth-one nodes are valued by one
 * evaluate_probs call through leaf_cubeful_equities. Nodes with 1 to 64 states go into a
 * thread-local cache tagged with the epoch that DetailSearch carries.
 */
#include "engine/search/recursive_multi.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/match.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/search/cubeful_counters.h"
#include "engine/search/cubeful_recursion.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/scratch.h"
#include "engine/search/worker_pool.h"
#include "engine/search/zeroed_table.h"

namespace tavrin::search_detail {

namespace {

// The distinct rolls, indexed into ALL_ROLLS; each roll body scales its result by the roll's
// weight, and the node divides the sums by 36.
constexpr int kRolls = 21;
// Capacity each NodeBuffer holds inline before it needs more room.
constexpr int kStackStates = 128;  // expanded states a node keeps on its stack
constexpr int kPrefilterAbove = 16;
// Pre-filtering starts at 17 plays and keeps 15 of them; kPrefilterKeep must stay at most
// kPrefilterAbove + 1, or partial_sort and the copy loop would run past the list.
constexpr int kPrefilterKeep = 15;

// ---------------------------------------------------------------- cache

constexpr std::size_t kSlots = 8192;
// A valid index mask because kSlots is a power of two; probes that run past the end wrap to slot 0
// through it.
constexpr uint64_t kMask = kSlots - 1;
// Slots tried from the home slot; for example, a key whose low bits are 8191 probes 8191, 0, 1 and
// 2.
constexpr int kProbes = 4;
// Size of results; nodes with more states bypass the cache entirely.
constexpr int kCachedStates = 64;

// One cached node: results[0 .. n_states-1], plus probs only when has_probs; a zeroed slot has
// valid false and counts as free.
struct Entry {
  Board board;
  int32_t plies;
  int32_t n_states;
  bool valid;
  bool has_probs;
  uint64_t epoch;
  float results[kCachedStates];
  Probs probs;
};

Entry* cache_table() {
  // Each thread gets its own table, allocated zeroed on its first call, so no locking is needed
  // and every slot starts invalid.
  thread_local ZeroedTable<Entry> table(kSlots);
  return table.data();
}

// Shared by all threads; it starts at 1, so the first epoch handed out is 2.
std::atomic<uint64_t> details_cache_epoch{1};

bool same_node(const Entry& e, const Board& b, int plies, int n) {
  // Full identity check behind the hash, since different nodes can share a key.
  return e.plies == plies && e.n_states == n && e.board == b;
}

// Copies a stored node of this epoch; an entry without probabilities does not
// answer a caller that wants them.
bool cache_probe(const Board& b, int plies, int n, uint64_t epoch, float* out, Probs* probs) {
  // The lookup stops at the first slot holding this node in this epoch; if that entry lacks wanted
  // probabilities, the result is a miss rather than a further search.
  const uint64_t key = recursive_multi_cache_key(b, plies, n);
  Entry* t = cache_table();
  for (int j = 0; j < kProbes; ++j) {
    const Entry& e = t[(key + static_cast<uint64_t>(j)) & kMask];
    if (!e.valid || e.epoch != epoch || !same_node(e, b, plies, n)) continue;
    if (probs != nullptr && !e.has_probs) return false;
    std::copy_n(e.results, n, out);
    if (probs != nullptr) *probs = e.probs;
    return true;
  }
  return false;
}

// Into the first of the probe slots that is free, stale (an older epoch) or
// holds this node; the home slot when none is.
void cache_store(const Board& b, int plies, int n, uint64_t epoch, const float* values, const Probs* probs) {
  const uint64_t key = recursive_multi_cache_key(b, plies, n);
  Entry* t = cache_table();
  // This is the fallback: when all four probes hold other nodes of this or a newer epoch, the home
  // entry is overwritten.
  Entry* target = &t[key & kMask];
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = t[(key + static_cast<uint64_t>(j)) & kMask];
    if (!e.valid || e.epoch < epoch || same_node(e, b, plies, n)) {
      target = &e;
      break;
    }
  }
  // When the same node of this epoch is rewritten without probabilities, its stored probs stay in
  // place and stay marked valid, so a values-only store does not lose them.
  const bool kept_probs =
      target->valid && target->has_probs && target->epoch == epoch && same_node(*target, b, plies, n);
  target->board = b;
  target->plies = plies;
  target->n_states = n;
  target->valid = true;
  target->epoch = epoch;
  std::copy_n(values, n, target->results);
  if (probs != nullptr) {
    target->probs = *probs;
    target->has_probs = true;
  } else {
    target->has_probs = kept_probs;
  }
}

// ---------------------------------------------------------------- moves

struct MoveScratch {
  // Filled by choose_play through its all argument; roll_body passes this member of its lease.
  Boards all;  // the plays of a roll body
  Boards kept;
  // For each kept play, its index in the full list, so a choice among the kept plays maps back.
  std::vector<int> kept_index;
  // Pre-filter key per play: the negated score with the index; ascending order puts the best first
  // and breaks ties by index.
  std::vector<std::pair<double, int>> ranked;
  MoveScratch() {
    all.reserve(32);
    kept.reserve(kPrefilterKeep);
    kept_index.reserve(kPrefilterKeep);
  }
};

double cubeless_equity(const Probs& p) {
  // For example, probabilities {0.6, 0.2, 0.01, 0.1, 0.005} give 0.2 + 0.2 + 0.01 − 0.1 − 0.005 =
  // 0.305.
  return (2.0 * p[0] - 1.0) + static_cast<double>(p[1]) + static_cast<double>(p[2]) -
         (static_cast<double>(p[3]) + static_cast<double>(p[4]));
}

// First candidate of the highest cubeless equity (a finished game counts as
// its result).
int best_cubeless(const Boards& list, const Strategy& strategy) {
  int best = 0;
  double best_value = -1e30;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const int r = check_game_over(list[i]);
    // A finished game's check_game_over result is used directly as its equity.
    const double v =
        r != 0 ? static_cast<double>(r) : cubeless_equity(strategy.evaluate_probs(list[i], is_race(list[i])));
    // The strict comparison keeps the first of equal values.
    if (v > best_value) {
      best_value = v;
      best = i;
    }
  }
  return best;
}

// First candidate of the highest cl2cf value for the cube state decider.
int best_cubeful(const Boards& list, const Strategy& strategy, const CubeInfo& decider) {
  int best = 0;
  float best_value = -1e30f;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const Board& c = list[i];
    const int r = check_game_over(c);
    const bool race = is_race(c);
    // Finished games go through the same cl2cf conversion as evaluated plays, from terminal_probs.
    const Probs p = r != 0 ? terminal_probs(r) : strategy.evaluate_probs(c, race);
    const float v = cl2cf(p, decider, cube_efficiency(p, race, c));
    if (v > best_value) {
      best_value = v;
      best = i;
    }
  }
  return best;
}

// The sorted plays into all and the chosen index there: more than 16
// plays and a pre-filter keep the 15 best by its score (finished games
// first, equal scores in list order); then decider (may be null) chooses.
int choose_play(const Board& board, int d1, int d2, const Strategy& strategy, const GamePlanStrategy* game_plan,
                const Strategy* prefilter, const CubeInfo* decider, bool count, Boards& all, MoveScratch& sc) {
  possible_boards(board, d1, d2, all);
  const int c = static_cast<int>(all.size());
  if (count) {
    add_cubeful_count(CubefulCount::MOVE_GEN);
    add_cubeful_count(CubefulCount::CANDIDATES, c);
  }
  // Returns 0 for a single play without evaluating it, and -1 for none.
  if (c <= 1) return c - 1;

  const Boards* list = &all;
  // With 16 or fewer plays, or no prefilter, the chooser sees every play.
  const bool cut = prefilter != nullptr && c > kPrefilterAbove;
  if (cut) {
    const bool race = is_race(board);
    sc.ranked.resize(static_cast<size_t>(c));
    for (int j = 0; j < c; ++j) {
      const Board& b = all[static_cast<size_t>(j)];
      // A finished game gets −1e30 after negation, so it sorts before any evaluated play.
      sc.ranked[static_cast<size_t>(j)] = {-(check_game_over(b) != 0 ? 1e30 : prefilter->evaluate(b, race)), j};
    }
    // Only the first 15 positions need ordering; pairs compare the index second, so equal scores
    // keep list order.
    std::partial_sort(sc.ranked.begin(), sc.ranked.begin() + kPrefilterKeep, sc.ranked.end());
    sc.kept.clear();
    sc.kept_index.clear();
    for (int j = 0; j < kPrefilterKeep; ++j) {
      const int index = sc.ranked[static_cast<size_t>(j)].second;
      sc.kept.push_back(all[static_cast<size_t>(index)]);
      sc.kept_index.push_back(index);
    }
    list = &sc.kept;
  }

  int chosen;
  // Precedence: a cube state decider first, then the game plan strategy's batch choice, then
  // best_cubeless.
  if (decider != nullptr) {
    chosen = best_cubeful(*list, strategy, *decider);
  } else if (game_plan != nullptr) {
    chosen = game_plan->batch_evaluate_candidates_best_prob(*list, board, nullptr, nullptr);
  } else {
    chosen = best_cubeless(*list, strategy);
  }
  // Maps an index into kept back to an index into all.
  return cut ? sc.kept_index[static_cast<size_t>(chosen)] : chosen;
}

// ---------------------------------------------------------------- nodes

// What the 21 roll bodies of one node share.
struct NodeRolls {
  // Held by reference; the node outlives all its roll bodies, including those run on the pool.
  const Board& board;
  int plies;
  const DetailSearch& search;
  const CubeInfo* decider;   // the node's first state, null when it has none
  const CubeInfo* expanded;  // 2n states from the opponent's side
  int n_expanded;
  // Whether the children of this node also run their rolls in parallel.
  bool child_parallel;
};

// Roll k's weighted child values into block[0 .. 2n-1], its weighted child
// probabilities into *probs when not null.
void roll_body(const NodeRolls& node, int k, float* block, Probs* probs) {
  const DiceRoll& roll = ALL_ROLLS[static_cast<size_t>(k)];
  const DetailSearch& s = node.search;
  Board chosen;
  {
    // The lease ends with this block, so the scratch is held only while the play is chosen; chosen
    // is copied out because lease->all belongs to the lease.
    ScratchLease<MoveScratch> lease;
    const int i = choose_play(node.board, roll.die1, roll.die2, *s.strategy, s.game_plan_strategy, s.filter_strategy,
                              node.decider, /*count=*/true, lease->all, *lease);
    chosen = lease->all[static_cast<size_t>(i)];
  }
  const float w = static_cast<float>(roll.weight);
  const int n2 = node.n_expanded;
  // The play ended the game: r is from the mover's view and is inverted to the child's view, which
  // the expanded states and block use; there is no recursion.
  if (const int r = check_game_over(chosen); r != 0) {
    const Probs c = invert_probs(terminal_probs(r));
    for (int i = 0; i < n2; ++i) block[i] = w * terminal_value(c, node.expanded[i]);
    if (probs != nullptr) {
      for (int j = 0; j < 5; ++j) (*probs)[j] = w * c[j];
    }
    return;
  }
  Probs child_probs{};
  // Recurses with the child's side on roll and one ply less; block receives the 2n child values,
  // and the roll weight scales them afterwards.
  cubeful_recursive_multi(flip(chosen), node.expanded, n2, s, node.plies - 1, node.child_parallel, block,
                          probs != nullptr ? &child_probs : nullptr);
  for (int i = 0; i < n2; ++i) block[i] *= w;
  if (probs != nullptr) {
    for (int j = 0; j < 5; ++j) (*probs)[j] = w * child_probs[j];
  }
}

}  // namespace

uint64_t recursive_multi_cache_key(const Board& b, int plies, int n) {
  constexpr uint64_t kGoldenKey = 0x9e3779b97f4a7c15ULL;
  // Mixes plies and n (sign-extended), then each of the 26 points (as 32-bit unsigned) with a
  // per-point multiplier and a 7-bit left rotation, so the order of the points matters.
  uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(plies)) * kGoldenKey ^
               static_cast<uint64_t>(static_cast<int64_t>(n)) * 0x517cc1b727220a95ULL;
  for (int i = 0; i < 26; ++i) {
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(b[static_cast<size_t>(i)])) *
         (kGoldenKey + 7 * static_cast<uint64_t>(i));
    h = (h << 7) | (h >> 57);
  }
  return h;
}

// fetch_add returns the old value, so adding 1 gives the value just reserved; each call returns a
// distinct epoch.
uint64_t next_details_epoch() { return details_cache_epoch.fetch_add(1, std::memory_order_relaxed) + 1; }

int generate_filtered_moves(const Board& board, int d1, int d2, const Strategy& strategy,
                            const GamePlanStrategy* game_plan_strategy, Boards& out, const Strategy* prefilter) {
  ScratchLease<MoveScratch> lease;
  // No decider and no counting, so the cubeless rule applies: the game plan choice or
  // best_cubeless.
  return choose_play(board, d1, d2, strategy, game_plan_strategy, prefilter, nullptr, /*count=*/false, out, *lease);
}

void cubeful_recursive_multi(const Board& board, const CubeInfo* states, int n, const DetailSearch& search,
                             int plies, bool parallel, float* out, Probs* probs_out) {
  // Chooses how the children's values are turned: money values by negation, match values as 1 − v.
  const bool money = n < 1 || is_empty_slot(states[0]) || is_money(states[0]);
  const bool cached = n >= 1 && n <= kCachedStates;
  if (cached && cache_probe(board, plies, n, search.epoch, out, probs_out)) {
    add_cubeful_count(CubefulCount::CACHE_HIT);
    return;
  }
  // The cache gets probabilities only when the caller asked for them, because P at internal nodes
  // accumulates only then and p would otherwise hold nothing meaningful.
  auto finish = [&](const Probs& p) {
    if (probs_out != nullptr) *probs_out = p;
    if (cached) cache_store(board, plies, n, search.epoch, out, probs_out != nullptr ? &p : nullptr);
  };

  // A finished game is valued per state by terminal_value before any node counter is added.
  if (const int r = check_game_over(board); r != 0) {
    const Probs p = terminal_probs(r);
    for (int j = 0; j < n; ++j) out[j] = terminal_value(p, states[j]);
    finish(p);
    return;
  }
  add_cubeful_count(CubefulCount::LEAF);
  if (plies <= 1) {
    // q comes from the flipped board; leaf_cubeful_equities writes the per-state values into out
    // and this node's probabilities into p.
    const Probs q = search.strategy->evaluate_probs(flip(board), is_race(board));
    Probs p;
    leaf_cubeful_equities(board, states, n, /*nd_only=*/false, q, out, &p);
    finish(p);
    return;
  }

  add_cubeful_count(CubefulCount::INTERNAL);
  const int n2 = 2 * n;
  NodeBuffer<CubeInfo, kStackStates> E(static_cast<size_t>(n2));
  // For state j, the child-side states E[2j] and E[2j+1] give the no-double and double branches
  // used below; an empty E[2j+1] makes out[j] the no-double value.
  expand_cube_states(states, n, /*nd_only=*/false, E.data(), /*flip=*/true);
  // The play choice uses only the first state, shared by every state of the node.
  const NodeRolls node{board,  plies, search, n >= 1 && !is_empty_slot(states[0]) ? states : nullptr,
                       E.data(), n2,  parallel && plies > 3};

  NodeBuffer<float, kStackStates> S(static_cast<size_t>(n2));
  std::fill_n(S.data(), n2, 0.0f);
  Probs P{};
  auto add_roll = [&](const float* block, const Probs& rp) {
    for (int i = 0; i < n2; ++i) S[i] += block[i];
    for (int j = 0; j < 5; ++j) P[j] += rp[j];
  };
  const bool want_probs = probs_out != nullptr;
  if (parallel && search.threads >= 2) {
    // Each roll its own block; the sums follow the roll order.
    NodeBuffer<float, kRolls * kStackStates> blocks(static_cast<size_t>(kRolls) * static_cast<size_t>(n2));
    Probs roll_probs[kRolls] = {};
    multipy_parallel_for(kRolls, search.threads, [&](int k) {
      roll_body(node, k, blocks.data() + static_cast<size_t>(k) * n2, want_probs ? &roll_probs[k] : nullptr);
    });
    for (int k = 0; k < kRolls; ++k) add_roll(blocks.data() + static_cast<size_t>(k) * n2, roll_probs[k]);
  } else {
    NodeBuffer<float, kStackStates> block(static_cast<size_t>(n2));
    for (int k = 0; k < kRolls; ++k) {
      Probs rp{};
      roll_body(node, k, block.data(), want_probs ? &rp : nullptr);
      add_roll(block.data(), rp);
    }
  }

  // The children's values turned to this side, then the roller's cube action.
  for (int j = 0; j < n; ++j) {
    // S holds child values whose weights total 36; for example, S = 9 gives −0.25 in money and 1 −
    // 0.25 = 0.75 in match play.
    const float nd = money ? S[2 * j] * (-1.0f / 36.0f) : 1.0f - S[2 * j] / 36.0f;
    if (is_empty_slot(E[2 * j + 1])) {
      out[j] = nd;
    } else {
      const float dt = money ? S[2 * j + 1] * (-1.0f / 36.0f) : 1.0f - S[2 * j + 1] / 36.0f;
      out[j] = cube_action_value(nd, dt, states[j]);
    }
  }
  // P is from the child's view: this side wins 1 − P[0]/36, the child's gammon and backgammon
  // losses (P[3], P[4]) become this side's wins, and its wins (P[1], P[2]) become this side's
  // losses.
  const Probs p = {1.0f - P[0] / 36.0f, P[3] / 36.0f, P[4] / 36.0f, P[1] / 36.0f, P[2] / 36.0f};
  finish(p);
}

}  // namespace tavrin::search_detail

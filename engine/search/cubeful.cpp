/*
 * Implements the cubeful N-ply recursion over a set of cube states. cubeful_eval_recursive first
 * looks up a per-node cache. It answers finished games and 1-ply leaves directly, the leaves
 * through leaf_cubeful_equities. Otherwise it expands each state into a no-double and a doubled
 * twin seen from the opponent's side. It runs the 21 roll bodies either serially or on the worker
 * pool. Each roll body chooses the roller's move by the first state's cubeful equity and recurses
 * on the flipped child. The node then averages the rolls over 36 and folds each pair through
 * cube_action_value. NodePlays, CandidateMemo, the node cache and a shared position cache for
 * all-dead nodes let repeated work be reused. cubeful_equity_nply_multi is the outer entry and
 * turns match results into equities.
 */
#include "engine/search/cubeful.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "engine/board/moves.h"
#include "engine/cube/match.h"
#include "engine/cube/met.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/search/cubeful_cache.h"
#include "engine/search/cubeful_recursion.h"
#include "engine/search/dice_rolls.h"
#include "engine/search/leaf_probs.h"
#include "engine/search/node_plays.h"
#include "engine/search/position_cache.h"
#include "engine/search/scratch.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

using search_detail::EvalCtx;
using search_detail::NodeBuffer;
using search_detail::NodePlays;
using search_detail::ScratchLease;
using search_detail::is_empty_slot;

// Distinct dice rolls. Their weighted sums are divided by 36 below.
constexpr int kRolls = 21;
constexpr int kStackStates = 128;      // expanded states a node keeps on its stack
// With a filter strategy and no deep pre-filter, a move list of more than 16 candidates is cut to
// the 15 best.
constexpr int kNodePrefilterThreshold = 16;
constexpr int kNodePrefilterKeep = 15;
constexpr int kChildParallelThreads = 22;  // budget from which nodes below the root run in parallel
constexpr float kChoiceTolerance = 1e-6f;

// Marks of the node cache seed beyond the evaluator, pin and deep flag.
constexpr uint64_t kDeepRootMark = 0x3c6ef372fe94f82bULL;  // root of a deep-prefilter call
constexpr uint64_t kFilterMark = 0xa54ff53a5f1d36f1ULL;    // times the pre-filter's id
constexpr uint64_t kBearoffLayerMark = 0x510e527fade682d1ULL;

// Entries 1 and 2 add to the roller's result and entries 3 and 4 subtract from it. Example: {0.6,
// 0.2, 0.05, 0.1, 0.01} gives 0.2 + 0.25 - 0.11 = 0.34.
float cubeless_equity_f(const Probs& p) { return (2.0f * p[0] - 1.0f) + p[1] + p[2] - (p[3] + p[4]); }

// Gives the other side's view: the win chance becomes 1 - win, and the pair in entries 1-2 trades
// places with the pair in entries 3-4.
Probs invert(const Probs& q) { return {1.0f - q[0], q[3], q[4], q[1], q[2]}; }

// A slot with cube value -1, which every evaluation in this file scores as 0.
CubeInfo empty_slot() {
  CubeInfo s;
  s.cube_value = -1;
  return s;
}

// Any owner other than PLAYER or OPPONENT maps to CENTERED.
CubeOwner flipped_owner(CubeOwner o) {
  if (o == PLAYER) return OPPONENT;
  if (o == OPPONENT) return PLAYER;
  return CENTERED;
}

// The evaluator as the node cache knows it: its id, and whether bearoff
// wrappers answer positions exactly (a wrapper reports its base's id).
uint64_t evaluator_identity(const Strategy& strategy) {
  uint64_t id = strategy.eval_id();
  const Strategy* layer = &strategy;
  // Each nested bearoff wrapper whose database is loaded mixes in a mark. A search that gets exact
  // bearoff answers therefore seeds differently from its bare base evaluator.
  while (const auto* wrapper = dynamic_cast<const BearoffStrategy*>(layer)) {
    if (wrapper->db() != nullptr && wrapper->db()->is_loaded()) id = search_detail::mix64(id, kBearoffLayerMark);
    layer = wrapper->base().get();
  }
  return id;
}

// A node filters deeply below the root of a deep call, but not when it is that root. With the
// extra mark, the same board and depth in those two roles never share a cache entry.
uint64_t node_seed(const EvalCtx& ctx, int plies) {
  return ctx.deep_prefilter && plies >= ctx.root_plies ? ctx.cache_seed ^ kDeepRootMark : ctx.cache_seed;
}

struct DeepSettings {
  int threshold;
  int keep;
};

const DeepSettings& deep_settings() {
  // Read once, on first use. The defaults are 16 and 14. keep is raised to at least 1, and the
  // threshold is not clamped.
  static const DeepSettings s = [] {
    const char* t = std::getenv("TAVRIN_CUBEFUL_DEEP_THRESHOLD");
    const char* k = std::getenv("TAVRIN_CUBEFUL_DEEP_KEEP");
    return DeepSettings{t ? std::atoi(t) : 16, std::max(1, k ? std::atoi(k) : 14)};
  }();
  return s;
}

// The deep pre-filter falls back to this when the call has no filter strategy.
const Strategy& deep_prefilter_pubeval() {
  static const PubEval pubeval(PubEval::TESAURO);
  return pubeval;
}

// What the 21 roll bodies of one node share.
struct NodeRolls {
  const Board& board;
  int plies;
  const EvalCtx& ctx;
  const CubeInfo* states;    // the node's own, from the roller's side
  const CubeInfo* expanded;  // 2n states from the opponent's side
  int n_expanded;
  // Lets the recursive calls of the children use the worker pool.
  bool child_parallel;
  const Strategy* prefilter;
  // Candidate lists longer than threshold are cut to keep entries by prefilter.
  int threshold;
  int keep;
  NodePlays* plays;  // the plays evaluated at this node so far, may be null
};

// Scratch of one roll body while it generates and chooses its move.
struct RollScratch {
  Boards candidates;
  Boards kept;
  std::vector<std::pair<double, int>> ranked;
  std::vector<Probs> probs;
  // Indices of candidates that still need the evaluator.
  std::vector<int> live;
  std::vector<float> x;  // cube efficiency of each candidate
  // Cubeful equity of each candidate, filled by choice_of.
  std::vector<float> cubeful;
  std::vector<uint64_t> hashes;  // play_hash of each live candidate, when the node has a NodePlays
  RollScratch() {
    candidates.reserve(32);
    kept.reserve(32);
  }
};

// Keeps the keep best candidates by the pre-filter's score (finished games
// first), best first, equal scores in list order.
void prefilter_candidates(RollScratch& sc, const Strategy& prefilter, int keep, bool race) {
  // Scores are negated so that the ascending partial_sort puts the highest first. Ties fall to the
  // pair's index, so earlier candidates win. Example: 20 candidates with keep 15 leave 15, best
  // first.
  Boards& cand = sc.candidates;
  const int c = static_cast<int>(cand.size());
  sc.ranked.resize(static_cast<size_t>(c));
  for (int j = 0; j < c; ++j) {
    const double score = check_game_over(cand[j]) != 0 ? 1e30 : prefilter.evaluate(cand[j], race);
    sc.ranked[static_cast<size_t>(j)] = {-score, j};
  }
  const int k = std::min(keep, c);
  std::partial_sort(sc.ranked.begin(), sc.ranked.begin() + k, sc.ranked.end());
  sc.kept.clear();
  for (int j = 0; j < k; ++j) sc.kept.push_back(cand[static_cast<size_t>(sc.ranked[static_cast<size_t>(j)].second)]);
  cand.swap(sc.kept);
}

// The index of the move decider chooses from the scored candidates: the best
// cubeful equity, ties within 1e-6 broken by the cubeless equity.
int choice_of(const CubeInfo& decider, const RollScratch& sc, std::vector<float>& cubeful) {
  // The first pass finds the best cubeful equity. The second pass takes, among candidates within
  // kChoiceTolerance of it, the one with the highest cubeless equity. For example, 0.5000 and
  // 0.4999995 tie, and the cubeless equity picks between them.
  const int c = static_cast<int>(sc.probs.size());
  cubeful.resize(static_cast<size_t>(c));
  float best_cubeful = -1e30f;
  for (int i = 0; i < c; ++i) {
    cubeful[i] = cl2cf(sc.probs[i], decider, sc.x[i]);
    best_cubeful = std::max(best_cubeful, cubeful[i]);
  }
  int best = 0;
  float best_equity = -1e30f;
  for (int i = 0; i < c; ++i) {
    if (cubeful[i] < best_cubeful - kChoiceTolerance) continue;
    const float e = cubeless_equity_f(sc.probs[i]);
    if (e > best_equity) {
      best_equity = e;
      best = i;
    }
  }
  return best;
}

// An exact field-by-field match with DEAD_CUBE, with both away counts 0. Only such a state may
// reuse the memo's stored dead-cube move.
bool is_dead_cube_state(const CubeInfo& s) {
  return s.cube_value == DEAD_CUBE.cube_value && s.owner == DEAD_CUBE.owner && s.away1 == 0 && s.away2 == 0 &&
         s.max_cube_value == DEAD_CUBE.max_cube_value && s.cube_x_override == DEAD_CUBE.cube_x_override &&
         s.jacoby == DEAD_CUBE.jacoby && s.beaver == DEAD_CUBE.beaver && s.is_crawford == DEAD_CUBE.is_crawford;
}

// The roller's move for one roll: generated, pre-filtered, evaluated at one
// ply and chosen by the first state's cubeful equity, ties within 1e-6 broken
// by the cubeless equity. has_probs tells whether probs were computed. With
// a candidate memo, the list's probabilities (and, for a dead cube, the move
// itself) come from it when an earlier search of the call left them there.
Board choose_move(const NodeRolls& node, int k, Probs& chosen_probs, bool& has_probs) {
  const DiceRoll& roll = ALL_ROLLS[k];
  const CubeInfo& decider = node.states[0];  // decides the move for every state
  CandidateMemo* memo = node.ctx.memo;
  const bool dead_decider = is_dead_cube_state(decider);
  CandidateRollKey key{};
  CandidateListRule rule{};
  if (memo != nullptr) {
    const Strategy& s = *node.ctx.strategy;
    // The memo key ties a list to board, roll, evaluator, evaluator id and pin. The rule ties it
    // to the pre-filter and its limits, so a different setup never reuses it.
    key = {node.board, k, &s, s.eval_id(), node.ctx.root_pin};
    rule = {node.prefilter, node.prefilter ? node.prefilter->eval_id() : 0, node.threshold, node.keep};
    Board move;
    // For a dead-cube decider, a stored choice skips move generation entirely.
    if (dead_decider && memo->find_dead_choice(key, rule, &move, &chosen_probs, &has_probs)) return move;
  }

  ScratchLease<RollScratch> lease;
  RollScratch& sc = *lease;
  possible_boards_unsorted(node.board, roll.die1, roll.die2, sc.candidates);
  const int raw_count = static_cast<int>(sc.candidates.size());
  if (node.prefilter != nullptr && raw_count > node.threshold) {
    prefilter_candidates(sc, *node.prefilter, node.keep, is_race(node.board));
  }
  const Boards& cand = sc.candidates;
  const int c = static_cast<int>(cand.size());
  has_probs = false;
  // A forced move needs no evaluation. The memo records it without probabilities, and has_probs
  // stays false.
  if (c == 1) {
    if (memo != nullptr) memo->store(key, rule, raw_count, 1, nullptr, 0, cand[0]);
    return cand[0];
  }

  sc.probs.resize(static_cast<size_t>(c));
  // Stored probabilities are used only when the memo holds a list of the same length c.
  const bool known = memo != nullptr && memo->find_probs(key, rule, c, sc.probs.data());
  if (!known) {
    // Plays another roll of this node reached already keep their values.
    NodePlays* plays = node.plays;
    sc.live.clear();
    sc.hashes.clear();
    for (int i = 0; i < c; ++i) {
      const int r = check_game_over(cand[i]);
      // Finished games get exact terminal probabilities and never reach the evaluator.
      if (r != 0) {
        sc.probs[i] = terminal_probs(r);
        continue;
      }
      if (plays != nullptr) {
        const uint64_t h = search_detail::play_hash(cand[i]);
        if (const Probs* p = plays->find(cand[i], h)) {
          sc.probs[i] = *p;
          continue;
        }
        sc.hashes.push_back(h);
      }
      sc.live.push_back(i);
    }
    const int live = static_cast<int>(sc.live.size());
    // Only the live indices are evaluated, in one batch.
    batch_leaf_probs(*node.ctx.strategy, cand, sc.live.data(), live, sc.probs.data(), node.ctx.root_pin);
    if (plays != nullptr) {
      for (int j = 0; j < live; ++j) {
        const int i = sc.live[static_cast<size_t>(j)];
        plays->insert(cand[i], sc.hashes[static_cast<size_t>(j)], sc.probs[i]);
      }
    }
  }
  sc.x.resize(static_cast<size_t>(c));
  for (int i = 0; i < c; ++i) sc.x[i] = cube_efficiency(sc.probs[i], is_race(cand[i]), cand[i]);
  const int best = choice_of(decider, sc, sc.cubeful);
  if (memo != nullptr && !known) {
    // The dead-cube choice is stored too, so a later dead-cube search can take the move straight
    // from the memo.
    const int dead = dead_decider ? best : choice_of(DEAD_CUBE, sc, sc.cubeful);
    memo->store(key, rule, raw_count, c, sc.probs.data(), dead, cand[dead]);
  }
  chosen_probs = sc.probs[best];
  has_probs = true;
  return cand[best];
}

// Writes the roll's weighted values for all n2 expanded states into block, and its weighted
// probabilities into probs. Both are from the opponent's side.
void roll_body(const NodeRolls& node, int k, float* block, Probs* probs) {
  Probs chosen_probs{};
  bool has_probs = false;
  const Board chosen = choose_move(node, k, chosen_probs, has_probs);
  const float w = static_cast<float>(ALL_ROLLS[k].weight);
  const int n2 = node.n_expanded;
  const CubeInfo* E = node.expanded;

  if (const int r = check_game_over(chosen); r != 0) {
    // The terminal result is inverted to the opponent's side, the side the expanded states are
    // written for.
    const Probs c = invert(terminal_probs(r));
    for (int i = 0; i < n2; ++i) block[i] = w * search_detail::terminal_value(c, E[i]);
    for (int j = 0; j < 5; ++j) (*probs)[j] = w * c[j];
    return;
  }
  const Board child = flip(chosen);
  Probs child_probs{};
  // Past 2 plies the child is searched further. At 2 plies the child is a 1-ply leaf, which reuses
  // the probabilities computed while choosing the move. They are evaluated here only when
  // choose_move did not produce them.
  if (node.plies > 2) {
    search_detail::cubeful_eval_recursive(child, E, n2, node.ctx, node.plies - 1, false, block, &child_probs,
                                          node.child_parallel);
  } else {
    if (!has_probs) chosen_probs = leaf_probs_1ply(*node.ctx.strategy, chosen, is_race(child), node.ctx.root_pin);
    search_detail::leaf_cubeful_equities(child, E, n2, false, chosen_probs, block, &child_probs);
  }
  for (int i = 0; i < n2; ++i) block[i] *= w;
  for (int j = 0; j < 5; ++j) (*probs)[j] = w * child_probs[j];
}

}  // namespace

namespace search_detail {

// Example: a sure gammon win {1, 1, 0, 0, 0} scores 1 under Jacoby with a centered live cube, and
// 2 otherwise.
float terminal_value(const Probs& p, const CubeInfo& s) {
  if (is_empty_slot(s)) return 0.0f;
  if (!is_money(s)) return cubeless_mwc(p, s.away1, s.away2, s.cube_value, s.is_crawford);
  if (!is_dead_cube(s) && s.jacoby && s.owner == CENTERED) return 2.0f * p[0] - 1.0f;
  return cubeless_equity_f(p);
}

// Unlike terminal_value, ignores the Jacoby rule. Used for dead cubes and all-dead nodes.
float cubeless_value(const Probs& p, const CubeInfo& s) {
  if (is_empty_slot(s)) return 0.0f;
  if (!is_money(s)) return cubeless_mwc(p, s.away1, s.away2, s.cube_value, s.is_crawford);
  return cubeless_equity_f(p);
}

// Doubling is chosen only when both replies are worth at least nd. Example in money: nd = 0.6 and
// dt_value = 0.45 give 0.9. dt_value = 0.25 gives dt = 0.5, which is below 0.6, so 0.6 is
// returned.
float cube_action_value(float nd, float dt_value, const CubeInfo& s) {
  float dt, dp;
  if (is_money(s)) {
    dt = 2.0f * dt_value;
    if (dt < 0.0f && s.beaver) dt = 4.0f * dt_value;
    dp = 1.0f;
  } else {
    dt = dt_value;
    dp = dp_mwc(s.away1, s.away2, s.cube_value, s.is_crawford);
  }
  return (dt < nd || dp < nd) ? nd : std::min(dt, dp);
}

// Writes an (nd, dt) pair per input state. An empty input gives two empty slots, and a state that
// may not double gets an empty dt. With flip, both are turned to the opponent's view: owners and
// away counts are swapped, and the taker's cube becomes PLAYER.
void expand_cube_states(const CubeInfo* in, int n, bool nd_only, CubeInfo* out, bool flip) {
  for (int i = 0; i < n; ++i) {
    const CubeInfo& s = in[i];
    CubeInfo& nd = out[2 * i];
    CubeInfo& dt = out[2 * i + 1];
    if (is_empty_slot(s)) {
      nd = empty_slot();
      dt = empty_slot();
      continue;
    }
    nd = s;
    if (flip) {
      nd.owner = flipped_owner(s.owner);
      std::swap(nd.away1, nd.away2);
    }
    // A cube that doubling would push past the int range counts as dead.
    const bool may_double = !nd_only && !is_dead_cube(s) && double_fits(s) &&
                            (is_money(s) ? (s.owner == CENTERED || s.owner == PLAYER)
                                         : can_double_match(s.away1, s.away2, s.cube_value, s.owner, s.is_crawford));
    if (!may_double) {
      dt = empty_slot();
      continue;
    }
    dt = s;
    dt.cube_value = s.cube_value * 2;
    dt.owner = OPPONENT;
    if (flip) {
      dt.owner = PLAYER;
      std::swap(dt.away1, dt.away2);
    }
  }
}

// q is scored from the side that moved into board and is inverted to board's roller. All states
// share one cube efficiency: the first state's override, or else the computed value. A state with
// its own override uses that instead.
void leaf_cubeful_equities(const Board& board, const CubeInfo* states, int n, bool nd_only, const Probs& q,
                           float* values, Probs* probs_out) {
  const bool race = is_race(board);
  Probs p = invert(q);
  clear_impossible_outcomes(p, board);
  float x0;
  if (n >= 1 && !is_empty_slot(states[0]) && states[0].cube_x_override >= 0.0f) {
    x0 = states[0].cube_x_override;
  } else {
    x0 = cube_efficiency(p, race, board);
  }
  const int n2 = 2 * n;
  NodeBuffer<CubeInfo, kStackStates> E(static_cast<size_t>(n2));
  NodeBuffer<float, kStackStates> v(static_cast<size_t>(n2));
  expand_cube_states(states, n, nd_only, E.data(), false);
  for (int i = 0; i < n2; ++i) {
    const CubeInfo& s = E[i];
    if (is_empty_slot(s)) {
      v[i] = 0.0f;
    } else if (is_dead_cube(s)) {
      v[i] = cubeless_value(p, s);
    } else {
      const float x = s.cube_x_override >= 0.0f ? s.cube_x_override : x0;
      v[i] = is_money(s) ? cl2cf_money(p, s.owner, x, s.owner == CENTERED && s.jacoby) : cl2cf_match(p, s, x);
    }
  }
  for (int j = 0; j < n; ++j) {
    // A state with an empty twin cannot double and keeps its no-double value.
    values[j] = is_empty_slot(E[2 * j + 1]) ? v[2 * j] : cube_action_value(v[2 * j], v[2 * j + 1], states[j]);
  }
  if (probs_out) *probs_out = p;
}

EvalCtx make_eval_ctx(const Strategy& strategy, const Strategy* filter_strategy, int root_plies, int threads,
                      bool deep_prefilter, int root_pin) {
  // The seed folds in the deep flag, the pin and the evaluator identities, so calls that differ in
  // any of these never share cached nodes.
  uint64_t seed = kFnvBasis;
  if (deep_prefilter) seed ^= 0x6a09e667f3bcc909ULL;
  // Adding 1 keeps pin 0 from multiplying to zero.
  if (root_pin >= 0) seed ^= static_cast<uint64_t>(static_cast<int64_t>(root_pin) + 1) * 0xbb67ae8584caa73bULL;
  seed ^= evaluator_identity(strategy) * kGolden;
  if (filter_strategy != nullptr) seed ^= evaluator_identity(*filter_strategy) * kFilterMark;
  return EvalCtx{&strategy, filter_strategy, root_plies, threads, deep_prefilter, root_pin, seed,
                 active_candidate_memo(), leaf_probs_per_board(strategy)};
}

void cubeful_eval_recursive(const Board& board, const CubeInfo* states, int n, const EvalCtx& ctx, int plies,
                            bool nd_only, float* results, Probs* probs_out, bool parallel) {
  // Whether the node is money or match is read from the first state. A node with no states counts
  // as money.
  const bool money = n < 1 || is_empty_slot(states[0]) || is_money(states[0]);
  const bool cached = n >= 1 && n <= kCachedStatesMax;
  EvalCacheKey key{};
  if (cached) {
    key = eval_cache_key(board, states, n, node_seed(ctx, plies), plies, nd_only);
    Probs p;
    if (eval_cache_lookup(key, board, plies, n, nd_only, results, &p)) {
      if (probs_out) *probs_out = p;
      return;
    }
  }
  // Every exit after the lookup goes through here, so each computed result is cached.
  auto finish = [&](const Probs& p) {
    if (probs_out) *probs_out = p;
    if (cached) eval_cache_store(key, board, plies, n, nd_only, results, p);
  };

  if (const int r = check_game_over(board); r != 0) {
    const Probs p = terminal_probs(r);
    for (int j = 0; j < n; ++j) results[j] = terminal_value(p, states[j]);
    finish(p);
    return;
  }
  if (plies <= 1) {
    // The flipped board is scored as the position the opponent left; leaf_cubeful_equities inverts
    // it.
    const Probs q = leaf_probs_1ply(*ctx.strategy, flip(board), is_race(board), ctx.root_pin);
    Probs p;
    leaf_cubeful_equities(board, states, n, nd_only, q, results, &p);
    finish(p);
    return;
  }

  // Nodes whose cubes are all dead need only their probabilities: the worker
  // threads of a rollout share them.
  bool all_dead = false;
  SharedPosCache::Entry* claimed = nullptr;
  if (cached && !nd_only &&
      std::all_of(states, states + n, [](const CubeInfo& s) { return is_empty_slot(s) || is_dead_cube(s); })) {
    all_dead = true;
    if (SharedPosCache* shared = thread_shared_cache()) {
      // The all-dead result depends only on the probabilities, so the hit path and the path below
      // give identical numbers.
      const SharedPosCache::Claim c = shared->claim(key.key ^ kGolden, 0, board);
      if (c.hit != nullptr) {
        const Probs p = *c.hit;
        for (int j = 0; j < n; ++j) results[j] = cubeless_value(p, states[j]);
        finish(p);
        return;
      }
      claimed = c.claimed;
    }
  }
  // A claimed slot is completed below or, when this node throws, released so
  // that no other thread waits for it.
  struct ClaimGuard {
    SharedPosCache::Entry*& slot;
    ~ClaimGuard() {
      if (slot != nullptr) SharedPosCache::release(slot);
    }
  } claim_guard{claimed};

  const int n2 = 2 * n;
  NodeBuffer<CubeInfo, kStackStates> E(static_cast<size_t>(n2));
  expand_cube_states(states, n, nd_only, E.data(), true);

  // The deep pre-filter is never used at the root or in races.
  const bool deep = ctx.deep_prefilter && plies < ctx.root_plies && !is_race(board);
  const Strategy* prefilter = ctx.filter_strategy;
  int threshold = kNodePrefilterThreshold;
  int keep = kNodePrefilterKeep;
  const DeepSettings& ds = deep_settings();  // read at the first internal node of the process
  if (deep) {
    if (prefilter == nullptr) prefilter = &deep_prefilter_pubeval();
    threshold = ds.threshold;
    keep = ds.keep;
  }
  // A node without states still needs a cube to choose moves by.
  const CubeInfo* deciders = n >= 1 ? states : &DEAD_CUBE;
  // Rolls that run one after another share the plays they evaluate.
  const bool pool_rolls = parallel && ctx.threads >= 2;
  std::optional<ScratchLease<NodePlays>> plays;
  // Per-play reuse is only for rolls that run serially, and only when the strategy scores leaves
  // per board.
  if (!pool_rolls && ctx.per_board_leaves) {
    plays.emplace();
    (*plays)->clear();
  }
  // Children run in parallel only from 4 plies up, and only with at least kChildParallelThreads
  // threads.
  const bool child_parallel = plies >= 4 && parallel && ctx.threads >= kChildParallelThreads;
  const NodeRolls node{board,     plies,     ctx,  deciders, E.data(), n2, child_parallel,
                       prefilter, threshold, keep, plays ? &**plays : nullptr};

  // Laid out as one row of n2 values per roll, so each roll body writes only its own row.
  NodeBuffer<float, kRolls * kStackStates> blocks(static_cast<size_t>(kRolls) * static_cast<size_t>(n2));
  Probs roll_probs[kRolls] = {};
  auto body = [&](int k) { roll_body(node, k, blocks.data() + static_cast<size_t>(k) * n2, &roll_probs[k]); };
  if (pool_rolls) {
    detail::ensure_thread_pool().parallel_for(kRolls, std::min(ctx.threads, kRolls), body);
  } else {
    for (int k = 0; k < kRolls; ++k) body(k);
  }

  // Sums in roll order, whichever thread computed which roll.
  NodeBuffer<float, kStackStates> v(static_cast<size_t>(n2));
  for (int i = 0; i < n2; ++i) {
    float s = 0.0f;
    for (int k = 0; k < kRolls; ++k) s += blocks[static_cast<size_t>(k) * n2 + i];
    // Children's values are from the opponent's side. In money they are negated, and in match they
    // are subtracted from 1. Example: a money sum of 7.2 over all rolls gives v = -0.2.
    v[i] = money ? s * (-1.0f / 36.0f) : 1.0f - s / 36.0f;
  }
  Probs P{};
  for (int k = 0; k < kRolls; ++k) {
    for (int j = 0; j < 5; ++j) P[j] += roll_probs[k][j];
  }
  // Turns the summed child probabilities back to this node's roller.
  const Probs p = {1.0f - P[0] / 36.0f, P[3] / 36.0f, P[4] / 36.0f, P[1] / 36.0f, P[2] / 36.0f};

  for (int j = 0; j < n; ++j) {
    // The twin's emptiness does not change when it is turned back to this side.
    const bool has_twin = !is_empty_slot(E[2 * j + 1]);
    // All-dead nodes take the same cubeless value that a shared-cache hit would give.
    results[j] = all_dead   ? cubeless_value(p, states[j])
                 : has_twin ? cube_action_value(v[2 * j], v[2 * j + 1], states[j])
                            : v[2 * j];
  }
  finish(p);
  if (claimed != nullptr) {
    SharedPosCache::complete(claimed, p);
    // Nulled after completion so the guard does not release the slot.
    claimed = nullptr;
  }
}

}  // namespace search_detail

int deep_prefilter_threshold() { return deep_settings().threshold; }

int deep_prefilter_keep() { return deep_settings().keep; }

void cubeful_equity_nply_multi(const Board& board, const CubeInfo* states, int n_states, const Strategy& strategy,
                               int n_plies, float* out, const MoveFilter& /*filter*/, int n_threads,
                               const Strategy* filter_strategy, bool nd_only, Probs* probs_out, bool deep_prefilter,
                               const Board* root_board) {
  if (n_states < 1) return;
  const int n = std::min(n_states, kCubefulMaxRootStates);
  // Without a root_board, no network pin is applied.
  const int pin = root_board != nullptr ? strategy.root_pin_for(*root_board) : -1;
  if (n_plies > 1) {
    const EvalCtx ctx =
        search_detail::make_eval_ctx(strategy, filter_strategy, n_plies, n_threads, deep_prefilter, pin);
    search_detail::cubeful_eval_recursive(board, states, n, ctx, n_plies, nd_only, out, probs_out,
                                          n_plies != 2 && n_threads >= 2);
  } else {
    const Board f = flip(board);
    const bool race = is_race(board);
    Probs p;
    // The flipped board's result is negated back to the roller's side before the probabilities are
    // built.
    if (const int r = check_game_over(f); r != 0) {
      p = terminal_probs(-r);
      for (int j = 0; j < n; ++j) {
        const CubeInfo& s = states[j];
        out[j] = !is_money(s)                       ? cubeless_mwc(p, s.away1, s.away2, s.cube_value, s.is_crawford)
                 : (s.jacoby && s.owner == CENTERED) ? 2.0f * p[0] - 1.0f
                                                     : cubeless_equity_f(p);
      }
    } else {
      p = invert(leaf_probs_1ply(strategy, f, race, pin));
      clear_impossible_outcomes(p, board);
      const float efficiency = cube_efficiency(p, race, board);
      for (int j = 0; j < n; ++j) {
        const CubeInfo& s = states[j];
        // A state's own cube efficiency override beats the computed efficiency.
        const float x = s.cube_x_override >= 0.0f ? s.cube_x_override : efficiency;
        out[j] = is_money(s) ? cl2cf_money(p, s.owner, x, s.owner == CENTERED && s.jacoby) : cl2cf_match(p, s, x);
      }
    }
    if (probs_out) *probs_out = p;
  }
  for (int j = 0; j < n; ++j) {
    const CubeInfo& s = states[j];
    // Match values, which are winning chances from either branch, are reported as equities.
    if (!is_money(s)) out[j] = mwc2eq(out[j], s.away1, s.away2, s.cube_value, s.is_crawford);
  }
}

}  // namespace tavrin

// N-ply move choice of MultiPlyStrategy: every candidate scored cheaply, the
// best few within an equity margin kept by the filter chain, and only those
// searched at full depth.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "engine/cube/match.h"
#include "engine/eval/small_buffer.h"
#include "engine/search/cubeful.h"
#include "engine/search/multiply_strategy.h"
#include "engine/search/worker_pool.h"

namespace tavrin {

namespace {

// Inline sizes handed to SmallBuffer: 64 per-candidate entries and 256 values of the
// member-by-state matrix.
constexpr size_t kStackCandidates = 64;
constexpr size_t kStackValues = 256;
// A start value below any real score; it is also the value a candidate keeps when it is not
// searched.
constexpr double kWorst = -1e30;
constexpr float kTieWindow = 1e-6f;

// Cubeless equity as the cubeful choice compares it, in single precision.
float cubeless_equity_f(const Probs& p) { return std::fma(2.0f, p[0], -1.0f) + p[1] + p[2] - (p[3] + p[4]); }

// Ranks indices by score, best first; equal scores by index, so a given
// input always ranks the same way.
void rank_by_score(std::vector<int>& indices, const double* scores) {
  // Example: scores 0.2, 0.5 and 0.2 for indices 0, 1 and 2 rank as 1, 0, 2.
  std::sort(indices.begin(), indices.end(),
            [&](int a, int b) { return scores[a] > scores[b] || (scores[a] == scores[b] && a < b); });
}

// Keeps the leading ranked indices while fewer than max_moves are kept and
// each lies within threshold of the first; at least one stays.
void cut_ranked(std::vector<int>& ranked, const double* scores, int max_moves, float threshold) {
  // ranked must be non-empty, and a negative max_moves counts as 0. With ranked scores 0.30, 0.25,
  // 0.10 and threshold 0.16, two are kept, since 0.30 - 0.10 = 0.20 exceeds it. With max_moves 0
  // nothing passes, and the resize still leaves the first.
  const size_t limit = static_cast<size_t>(std::max(max_moves, 0));
  const double first = scores[ranked.front()];
  size_t kept = 0;
  while (kept < ranked.size() && kept < limit && !(first - scores[ranked[kept]] > static_cast<double>(threshold))) {
    ++kept;
  }
  ranked.resize(std::max<size_t>(kept, 1));
}

// The first index of the strictly greatest value (from -1e30).
int first_best(const std::vector<int>& order, const double* values) {
  // If every value is at or below -1e30, the first index of order is returned. Among equal values
  // the earliest wins, since only a strictly greater value replaces the best.
  int best = order.front();
  double best_value = kWorst;
  for (int i : order) {
    if (values[i] > best_value) {
      best_value = values[i];
      best = i;
    }
  }
  return best;
}

}  // namespace

int MultiPlyStrategy::best_move_index(const Boards& candidates, bool race) const {
  if (candidates.size() < 2) return 0;
  if (n_plies_ == 1) return base_->best_move_index(candidates, race);

  const Strategy& scorer = chooser();
  const int n = static_cast<int>(candidates.size());
  std::vector<double> s(static_cast<size_t>(n));
  double best = kWorst;
  for (int i = 0; i < n; ++i) {
    // chooser() scores every candidate at one ply, and best tracks the top score for the threshold
    // test.
    s[i] = scorer.evaluate(candidates[i], race);
    best = std::max(best, s[i]);
  }
  std::vector<int> ranked(static_cast<size_t>(n));
  std::iota(ranked.begin(), ranked.end(), 0);
  rank_by_score(ranked, s.data());
  std::vector<int> survivors;
  // Survivors are taken in rank order until max_moves are kept or a score falls more than
  // threshold below best. For example, best 0.40 with threshold 0.16 stops at the first score
  // under 0.24.
  for (int i : ranked) {
    if (static_cast<int>(survivors.size()) >= move_filter_.max_moves ||
        best - s[i] > static_cast<double>(move_filter_.threshold)) {
      break;
    }
    survivors.push_back(i);
  }
  if (survivors.size() == 1) return survivors[0];

  // Here the survivors are searched one after another, and each search may use several threads
  // above two plies. best_move_index_impl instead runs survivors in parallel, each on one thread.
  const bool parallel = parallel_evaluate_ && n_plies_ > 2;
  const int threads = parallel ? parallel_thread_count(n_plies_) : 1;
  std::vector<double> e(static_cast<size_t>(n), kWorst);
  for (int i : survivors) {
    const Board& c = candidates[static_cast<size_t>(i)];
    e[i] = nply_equity(search_probs(c, c, n_plies_, parallel, threads, false));
  }
  return first_best(survivors, e.data());
}

int MultiPlyStrategy::best_move_index(const Boards& candidates, const Board& pre) const {
  return best_move_index_impl(candidates, pre);
}

int MultiPlyStrategy::best_move_index_impl(const Boards& candidates, const Board& pre) const {
  if (candidates.size() <= 1) return 0;
  if (n_plies_ == 1) return base_->best_move_index(candidates, pre);

  const int n = static_cast<int>(candidates.size());
  std::vector<double> scores(static_cast<size_t>(n), 0.0);
  std::vector<int> survivors(static_cast<size_t>(n));
  std::iota(survivors.begin(), survivors.end(), 0);
  // Each step rescores, reranks and cuts the survivors of the previous step; once one survivor is
  // left, the remaining steps are skipped.
  for (const FilterChainStep& step : filter_chain_) {
    if (survivors.size() < 2) break;
    if (step.ply == 1) {
      // The one-ply batch scores every candidate, pruned ones included, but only the survivors are
      // ranked again.
      chooser().batch_evaluate_candidates_equity(candidates, pre, scores.data());
    } else {
      for (int i : survivors) {
        scores[i] = nply_equity(search_probs(candidates[static_cast<size_t>(i)], pre, step.ply, false, 1, true));
      }
    }
    rank_by_score(survivors, scores.data());
    cut_ranked(survivors, scores.data(), step.max_moves, step.threshold);
  }
  if (survivors.size() == 1) return survivors[0];

  // The final search: survivors may run in parallel, each on one thread.
  const int count = static_cast<int>(survivors.size());
  // Runs in parallel only at three or more plies, and never with more threads than survivors.
  const int d = parallel_evaluate_ && n_plies_ >= 3 ? std::min(parallel_thread_count(n_plies_), count) : 1;
  std::vector<double> eq(static_cast<size_t>(n), kWorst);
  // Each item writes eq only at its own candidate index, so items running at the same time touch
  // distinct slots.
  auto item = [&](int k) {
    const int i = survivors[static_cast<size_t>(k)];
    eq[i] = nply_equity(search_probs(candidates[static_cast<size_t>(i)], pre, n_plies_, false, 1, true));
  };
  if (d >= 2) {
    detail::ensure_thread_pool().parallel_for(count, d, item);
  } else {
    for (int k = 0; k < count; ++k) item(k);
  }
  return first_best(survivors, eq.data());
}

int MultiPlyStrategy::best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                                              float x) const {
  int out = 0;
  best_move_index_cubeful_multi(candidates, pre, &cube, 1, x, &out);
  return out;
}

void MultiPlyStrategy::best_move_index_cubeful_multi(const Boards& candidates, const Board& pre,
                                                     const CubeInfo* cubes, int n, float x, int* out) const {
  // No states or no candidates leaves out untouched; a single candidate is the choice for every
  // state.
  if (n <= 0 || candidates.empty()) return;
  if (candidates.size() == 1) {
    std::fill_n(out, n, 0);
    return;
  }
  if (n_plies_ == 1) {
    base_->best_move_index_cubeful_multi(candidates, pre, cubes, n, x, out);
    return;
  }

  const int count = static_cast<int>(candidates.size());
  SmallBuffer<double, kStackCandidates> equities(static_cast<size_t>(count));
  SmallBuffer<Probs, kStackCandidates> probs(static_cast<size_t>(count));
  std::fill_n(probs.data(), count, Probs{});
  chooser().batch_evaluate_candidates_equity_probs(candidates, pre, equities.data(), probs.data());
  for (int i = 0; i < count; ++i) clear_impossible_outcomes(probs[i], candidates[static_cast<size_t>(i)]);

  // Union of each state's one-ply survivors, in the order they were taken.
  const int m0 = filter_chain_.front().max_moves;
  const float t0 = filter_chain_.front().threshold;
  std::vector<int> members;
  std::vector<char> taken(static_cast<size_t>(count), 0);
  std::vector<std::pair<float, int>> by_state(static_cast<size_t>(count));
  for (int k = 0; k < n; ++k) {
    // Each state ranks the candidates by cl2cf of their one-ply probabilities under that cube and
    // x. Equal values fall back to cubeless equity, then to index.
    for (int i = 0; i < count; ++i) by_state[static_cast<size_t>(i)] = {cl2cf(probs[i], cubes[k], x), i};
    std::sort(by_state.begin(), by_state.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      const float ea = cubeless_equity_f(probs[a.second]);
      const float eb = cubeless_equity_f(probs[b.second]);
      if (ea != eb) return ea > eb;
      return a.second < b.second;
    });
    const float top = by_state.front().first;
    // The front filter step keeps at most m0 per state within t0 of that state's top.
    // filter_chain_ must be non-empty, and a candidate already taken for an earlier state keeps
    // its first position in members.
    for (int j = 0; j < count && j < m0; ++j) {
      if (top - by_state[static_cast<size_t>(j)].first > t0) break;
      const int i = by_state[static_cast<size_t>(j)].second;
      if (!taken[static_cast<size_t>(i)]) {
        taken[static_cast<size_t>(i)] = 1;
        members.push_back(i);
      }
    }
  }
  // Deeper chain steps prune the union once more by cubeless N-ply equity.
  std::vector<double> scores(static_cast<size_t>(count), 0.0);
  // Step 0 was the per-state pass above, so the cubeless N-ply steps start at index 1.
  for (size_t s = 1; s < filter_chain_.size() && members.size() >= 2; ++s) {
    const FilterChainStep& step = filter_chain_[s];
    for (int i : members) {
      scores[i] = nply_equity(search_probs(candidates[static_cast<size_t>(i)], pre, step.ply, false, 1, true));
    }
    rank_by_score(members, scores.data());
    cut_ranked(members, scores.data(), step.max_moves, step.threshold);
  }
  if (members.size() == 1) {
    std::fill_n(out, n, members[0]);
    return;
  }

  // The opponent's values of every member after its move, for all states at once.
  const int searched = std::min(n, kCubefulMaxRootStates);
  std::vector<CubeInfo> turned(cubes, cubes + n);
  for (CubeInfo& s : turned) {
    // After the move the opponent is on roll, so ownership is swapped, and so are the away counts
    // when either is nonzero; an owner that is neither PLAYER nor OPPONENT stays as it is.
    if (s.owner == PLAYER) {
      s.owner = OPPONENT;
    } else if (s.owner == OPPONENT) {
      s.owner = PLAYER;
    }
    if (s.away1 != 0 || s.away2 != 0) std::swap(s.away1, s.away2);
  }
  const int u_count = static_cast<int>(members.size());
  const size_t stride = static_cast<size_t>(n);
  SmallBuffer<float, kStackValues> v(static_cast<size_t>(u_count) * stride);
  std::fill_n(v.data(), static_cast<size_t>(u_count) * stride, 0.0f);
  auto item = [&](int u) {
    // Row u of v gets, from the opponent's side, the values of flip(member u) for every searched
    // state. The search runs at depth n_plies_ with base_ on one thread, lets the root's roller
    // double, prunes deep replies with prefilter, and uses pre as the root for the network pin.
    cubeful_equity_nply_multi(flip(candidates[static_cast<size_t>(members[static_cast<size_t>(u)])]),
                              turned.data(), searched, *base_, n_plies_, v.data() + static_cast<size_t>(u) * stride,
                              MOVE_FILTER_TINY, 1, prefilter.get(), false, nullptr, true, &pre);
  };
  // Members run in parallel only at three or more plies; each item writes only its own row of v.
  const int d = parallel_evaluate_ && n_plies_ >= 3 ? std::min(parallel_thread_count(n_plies_), u_count) : 1;
  if (d >= 2) {
    detail::ensure_thread_pool().parallel_for(u_count, d, item);
  } else {
    for (int u = 0; u < u_count; ++u) item(u);
  }

  // Per state: the member that leaves the opponent least; near-ties go to the
  // base's one-ply cubeless equity, evaluated once per member when needed.
  std::vector<float> tie_equity(static_cast<size_t>(u_count));
  std::vector<char> tie_known(static_cast<size_t>(u_count), 0);
  auto tie_value = [&](int u) {
    // Each member's tie equity is computed on first need and reused for every later state.
    if (!tie_known[static_cast<size_t>(u)]) {
      const Board& c = candidates[static_cast<size_t>(members[static_cast<size_t>(u)])];
      const int r = check_game_over(c);
      Probs p = r != 0 ? terminal_probs(r) : base_->evaluate_probs(c, pre);
      clear_impossible_outcomes(p, c);
      tie_equity[static_cast<size_t>(u)] = cubeless_equity_f(p);
      tie_known[static_cast<size_t>(u)] = 1;
    }
    return tie_equity[static_cast<size_t>(u)];
  };
  for (int k = 0; k < n; ++k) {
    auto value = [&](int u) { return v[static_cast<size_t>(u) * stride + static_cast<size_t>(k)]; };
    // The opponent's value is minimised; strict < keeps the earliest member among exact equals.
    int lowest = 0;
    for (int u = 1; u < u_count; ++u) {
      if (value(u) < value(lowest)) lowest = u;
    }
    // Example: values 0.1200000, 0.1200005 and 0.30 put the first two within the window, and the
    // one with the higher one-ply cubeless equity is chosen.
    const float window = value(lowest) + kTieWindow;
    int within = 0;
    for (int u = 0; u < u_count; ++u) within += value(u) <= window ? 1 : 0;
    int chosen = lowest;
    if (within >= 2) {
      float best = -1e30f;
      for (int u = 0; u < u_count; ++u) {
        if (value(u) > window) continue;
        const float e = tie_value(u);
        if (e > best) {
          best = e;
          chosen = u;
        }
      }
    }
    out[k] = members[static_cast<size_t>(chosen)];
  }
}

}  // namespace tavrin

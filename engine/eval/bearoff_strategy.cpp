/*
 * Wraps another strategy and answers from the bear-off database's exact look-up whenever the
 * database covers a post-move board; every other call goes to the base unchanged. Evaluation
 * checks one board with is_bearoff. Move choice checks the whole candidate list with all_bearoff,
 * so a list mixing covered and uncovered boards goes to the base whole and never compares database
 * values with the base's. In database choices only a strictly greater value replaces the best, so
 * among equal candidates the earliest wins.
 */
#include "engine/eval/bearoff_strategy.h"

#include <limits>
#include <utility>
#include <vector>

#include "engine/cube/match.h"

namespace tavrin {

namespace {

// The database's answer for a post-move board: the opponent rolls next.
Probs exact(const BearoffDB& db, const Board& post) { return db.lookup_probs(post, true); }

}  // namespace

BearoffStrategy::BearoffStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<const BearoffDB> db)
    : base_(std::move(base)), db_(std::move(db)) {}

// The no-op deleter makes a non-owning shared_ptr, so the rest of the class uses one pointer type
// whether or not it owns the database.
BearoffStrategy::BearoffStrategy(std::shared_ptr<Strategy> base, const BearoffDB* db)
    : BearoffStrategy(std::move(base), std::shared_ptr<const BearoffDB>(db, [](const BearoffDB*) {})) {}

uint64_t BearoffStrategy::eval_id() const { return base_->eval_id(); }

int BearoffStrategy::root_pin_for(const Board& root) const { return base_->root_pin_for(root); }

double BearoffStrategy::evaluate(const Board& post, bool race) const {
  if (db_->is_bearoff(post)) return cubeless_equity_of(exact(*db_, post));
  return base_->evaluate(post, race);
}

Probs BearoffStrategy::evaluate_probs(const Board& post, bool race) const {
  if (db_->is_bearoff(post)) return exact(*db_, post);
  return base_->evaluate_probs(post, race);
}

Probs BearoffStrategy::evaluate_probs(const Board& post, const Board& pre) const {
  if (db_->is_bearoff(post)) return exact(*db_, post);
  return base_->evaluate_probs(post, pre);
}

bool BearoffStrategy::all_bearoff(const Boards& candidates) const {
  // An empty list returns false so it reaches the base; database_choice would otherwise answer 0
  // for it.
  if (candidates.empty()) return false;
  for (const Board& b : candidates) {
    if (!db_->is_bearoff(b)) return false;
  }
  return true;
}

int BearoffStrategy::database_choice(const Boards& candidates) const {
  int best = 0;
  // Only a strictly greater equity replaces the best, so of equal candidates the lowest index is
  // kept.
  double best_equity = -1e9;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const double e = cubeless_equity_of(exact(*db_, candidates[i]));
    if (e > best_equity) {
      best_equity = e;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int BearoffStrategy::best_move_index(const Boards& candidates, bool race) const {
  return all_bearoff(candidates) ? database_choice(candidates) : base_->best_move_index(candidates, race);
}

int BearoffStrategy::best_move_index(const Boards& candidates, const Board& pre) const {
  return all_bearoff(candidates) ? database_choice(candidates) : base_->best_move_index(candidates, pre);
}

int BearoffStrategy::best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                                             float x) const {
  // The single-cube case runs the multi version with n = 1; choice starts at 0 because an empty
  // list leaves out untouched.
  int choice = 0;
  best_move_index_cubeful_multi(candidates, pre, &cube, 1, x, &choice);
  return choice;
}

void BearoffStrategy::best_move_index_cubeful_multi(const Boards& candidates, const Board& pre,
                                                    const CubeInfo* cubes, int n, float x, int* out) const {
  if (candidates.empty()) return;
  if (!all_bearoff(candidates)) {
    base_->best_move_index_cubeful_multi(candidates, pre, cubes, n, x, out);
    return;
  }
  // Reused per thread: move choice runs in search loops.
  thread_local std::vector<Probs> probs;
  // The probabilities are looked up once per candidate, outside the cube loop, so n cube states
  // cost one database pass; resize keeps the vector's capacity between calls.
  probs.resize(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) probs[i] = exact(*db_, candidates[i]);
  for (int c = 0; c < n; ++c) {
    int best = 0;
    // Starting at minus infinity lets the first candidate be taken however low its cl2cf value is.
    float best_value = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < candidates.size(); ++i) {
      const float v = cl2cf(probs[i], cubes[c], x);
      if (v > best_value) {
        best_value = v;
        best = static_cast<int>(i);
      }
    }
    out[c] = best;
  }
}

}  // namespace tavrin

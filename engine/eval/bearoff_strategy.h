// A strategy that answers every bear-off position exactly from a bearoff
// database and passes every other question to the strategy it wraps.
#pragma once

#include <memory>

#include "engine/eval/bearoff_db.h"
#include "engine/eval/strategy.h"

namespace tavrin {

class BearoffStrategy : public Strategy {
 public:
  // Shares the database, which then lives as long as the strategy.
  BearoffStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<const BearoffDB> db);
  // Refers to the database only: the caller keeps it alive longer than the strategy.
  BearoffStrategy(std::shared_ptr<Strategy> base, const BearoffDB* db);

  const std::shared_ptr<Strategy>& base() const { return base_; }
  const BearoffDB* db() const { return db_.get(); }

  // The base's id, so caches keyed by evaluator treat the wrapper as its base.
  uint64_t eval_id() const override;
  int root_pin_for(const Board& root) const override;

  // A position the database covers (is_bearoff) is answered with its
  // post-move look-up; anything else goes to the base unchanged.
  double evaluate(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, bool race) const override;
  Probs evaluate_probs(const Board& post, const Board& pre) const override;

  // A non-empty list of bear-off candidates is chosen by database equity (the
  // first of equals); any other list goes to the base whole.
  int best_move_index(const Boards& candidates, bool race) const override;
  int best_move_index(const Boards& candidates, const Board& pre) const override;
  int best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                              float x) const override;
  // For bear-off candidates, each cube state's first candidate with the
  // strictly greatest cl2cf value of its database probabilities; an empty
  // list leaves out untouched.
  void best_move_index_cubeful_multi(const Boards& candidates, const Board& pre, const CubeInfo* cubes, int n,
                                     float x, int* out) const override;

 private:
  bool all_bearoff(const Boards& candidates) const;
  int database_choice(const Boards& candidates) const;

  std::shared_ptr<Strategy> base_;
  std::shared_ptr<const BearoffDB> db_;
};

}  // namespace tavrin

// The evaluator interface: every evaluator and searcher derives from Strategy.
// Candidates are post-move Boards; every Probs and equity here is from the
// point of view of the side that has just moved, so choosers maximise.
#pragma once

#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

class Strategy {
 public:
  Strategy() : eval_id_(next_eval_id()) {}
  Strategy(const Strategy&) : eval_id_(next_eval_id()) {}
  Strategy& operator=(const Strategy&) { return *this; }
  virtual ~Strategy() = default;

  // Process-wide unique id of this evaluator (1 for the first one built).
  virtual uint64_t eval_id() const { return eval_id_; }
  // Network that a search below this root should be pinned to; -1 for none.
  virtual int root_pin_for(const Board& root) const;

  // Cubeless equity of a post-move board; race says the position is a pure race.
  virtual double evaluate(const Board& post, bool race) const = 0;
  // Default: win probability clamp(0.5 * evaluate + 0.5, 0, 1), no gammons.
  virtual Probs evaluate_probs(const Board& post, bool race) const;
  virtual Probs evaluate_probs(const Board& post, const Board& pre) const;

  // Index of the first candidate with the strictly greatest evaluate(); 0 when empty.
  virtual int best_move_index(const Boards& candidates, bool race) const;
  virtual int best_move_index(const Boards& candidates, const Board& pre) const;

  // Cubeful choice for cube state cube with cube life index x: among the
  // candidates whose cl2cf value is within 1e-6 of the best, the one with the
  // highest cubeless equity (first of equals); 0 when empty. Probabilities
  // come from batch_evaluate_candidates_equity_probs and are cleared of
  // impossible outcomes first.
  virtual int best_move_index_cubeful(const Boards& candidates, const Board& pre, const CubeInfo& cube,
                                      float x) const;
  // The same choice for n cube states from one evaluation of the candidates;
  // out receives n indices (all 0 when there are no candidates).
  virtual void best_move_index_cubeful_multi(const Boards& candidates, const Board& pre, const CubeInfo* cubes,
                                             int n, float x, int* out) const;

  // Candidate equities from evaluate_probs (finished games from their fixed
  // outcome). equities (and probs) may be null or hold one entry per
  // candidate; the result is the first best index, 0 when empty.
  virtual int evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const;
  virtual int batch_evaluate_candidates_equity(const Boards& candidates, const Board& pre, double* equities) const;
  virtual int batch_evaluate_candidates_equity_probs(const Boards& candidates, const Board& pre, double* equities,
                                                     Probs* probs) const;
  // Also writes the best candidate's Probs to best (zeros when empty) if not null.
  virtual int batch_evaluate_candidates_best_prob(const Boards& candidates, const Board& pre, double* equities,
                                                  Probs* best) const;

  static uint64_t next_eval_id();

 private:
  const uint64_t eval_id_;
};

// Fixed outcome of a finished game by its check_game_over value (+-1..3).
Probs terminal_probs(int game_over);

// Cubeless equity 2*p0 - 1 + p1 + p2 - p3 - p4 in double precision.
double cubeless_equity_of(const Probs& p);

// Zeroes the outcomes that a post-move position rules out: no gammon loss once
// the mover has borne off, no gammon win once the opponent has, and in a race
// no backgammon that the checker layout makes impossible.
void clear_impossible_outcomes(Probs& p, const Board& post);

}  // namespace tavrin

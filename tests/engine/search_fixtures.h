// Strategies and positions for the search tests.
#pragma once

#include <future>
#include <map>
#include <memory>

#include "engine/board/moves.h"
#include "engine/eval/gameplan_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/eval/strategy.h"
#include "tests/engine/network_files.h"

namespace tavrin::testing {

// Five small seeded networks: cheap to evaluate, with outputs that differ
// clearly between positions.
inline std::shared_ptr<GamePlanStrategy> small_five_networks(unsigned seed = 11) {
  auto net = [&](int inputs, unsigned s) { return std::make_shared<NeuralNetwork>(8, inputs, 0.5f, s); };
  return std::make_shared<GamePlanStrategy>(net(196, seed), net(244, seed + 1), net(244, seed + 2),
                                            net(244, seed + 3), net(244, seed + 4));
}

inline std::shared_ptr<Strategy> tesauro_pubeval() { return std::make_shared<PubEval>(PubEval::TESAURO); }

// A middle-game position (player on roll) and one of its plays.
inline Board contact_position() {
  return {0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0};
}
inline Boards contact_plays() { return possible_boards(contact_position(), 5, 2); }

// A race close to the end: searches of any depth finish quickly.
inline Board short_race() { return {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -1, 0, 0}; }

// Scores listed boards by a fixed equity (others 0): evaluate returns it and
// the default evaluate_probs turns it into a win chance.
class ScoreTable : public Strategy {
 public:
  std::map<Board, double> scores;
  double evaluate(const Board& post, bool) const override {
    const auto it = scores.find(post);
    return it == scores.end() ? 0.0 : it->second;
  }
};

// Forwards every evaluation to another strategy run on a thread of its own,
// so nothing of that evaluation shares the caller's per-thread state.
class ThreadHop : public Strategy {
 public:
  explicit ThreadHop(std::shared_ptr<Strategy> inner) : inner_(std::move(inner)) {}
  double evaluate(const Board& post, bool race) const override {
    return std::async(std::launch::async, [&] { return inner_->evaluate(post, race); }).get();
  }
  Probs evaluate_probs(const Board& post, bool race) const override {
    return std::async(std::launch::async, [&] { return inner_->evaluate_probs(post, race); }).get();
  }
  Probs evaluate_probs(const Board& post, const Board& pre) const override {
    return std::async(std::launch::async, [&] { return inner_->evaluate_probs(post, pre); }).get();
  }

 private:
  std::shared_ptr<Strategy> inner_;
};

}  // namespace tavrin::testing

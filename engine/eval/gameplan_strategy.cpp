/*
 * Owns one network per game plan, built either by sharing caller networks, which are validated, or
 * by loading files. It maps a plan to its network and runs single-board passes.
 * evaluate_probs_many batches live boards through GroupedPasses so that boards sharing a network
 * are evaluated together. The NetworkChoiceStrategy template calls choose, race_choice and
 * single_network, and it is instantiated here to match the header's extern declaration.
 */
#include "engine/eval/gameplan_strategy.h"

#include <stdexcept>

#include "engine/board/encoding.h"
#include "engine/eval/network_choice_strategy_impl.h"
#include "engine/eval/network_loading.h"

namespace tavrin {

namespace {

namespace cp = candidate_passes;

// Only the purerace plan takes the 196-input encoding; every other plan takes 244.
int inputs_of(GamePlan plan) { return plan == GamePlan::PURERACE ? TESAURO_INPUTS : EXTENDED_INPUTS; }

// The error text names the plan, so a message shows which of the five arguments was wrong.
std::shared_ptr<NeuralNetwork> checked(std::shared_ptr<NeuralNetwork> nn, GamePlan plan) {
  return checked_network(std::move(nn), inputs_of(plan), std::string("GamePlanStrategy ") + game_plan_name(plan));
}

std::shared_ptr<NeuralNetwork> load(const std::string& path, int n_hidden, GamePlan plan) {
  return load_network(path, n_hidden, inputs_of(plan), std::string("Failed to load ") + game_plan_name(plan) +
                                                           " weights: ");
}

}  // namespace

// Members initialize in declaration order, which is also plan order, so the first null or
// mismatched network throws before the later ones are checked.
GamePlanStrategy::GamePlanStrategy(std::shared_ptr<NeuralNetwork> purerace, std::shared_ptr<NeuralNetwork> racing,
                                   std::shared_ptr<NeuralNetwork> attacking, std::shared_ptr<NeuralNetwork> priming,
                                   std::shared_ptr<NeuralNetwork> anchoring)
    : purerace_nn_(checked(std::move(purerace), GamePlan::PURERACE)),
      racing_nn_(checked(std::move(racing), GamePlan::RACING)),
      attacking_nn_(checked(std::move(attacking), GamePlan::ATTACKING)),
      priming_nn_(checked(std::move(priming), GamePlan::PRIMING)),
      anchoring_nn_(checked(std::move(anchoring), GamePlan::ANCHORING)) {}

// Each load throws on failure, so files after the failing one are never read.
GamePlanStrategy::GamePlanStrategy(const std::string& purerace_weights, const std::string& racing_weights,
                                   const std::string& attacking_weights, const std::string& priming_weights,
                                   const std::string& anchoring_weights, int n_hidden_purerace, int n_hidden_racing,
                                   int n_hidden_attacking, int n_hidden_priming, int n_hidden_anchoring) {
  purerace_nn_ = load(purerace_weights, n_hidden_purerace, GamePlan::PURERACE);
  racing_nn_ = load(racing_weights, n_hidden_racing, GamePlan::RACING);
  attacking_nn_ = load(attacking_weights, n_hidden_attacking, GamePlan::ATTACKING);
  priming_nn_ = load(priming_weights, n_hidden_priming, GamePlan::PRIMING);
  anchoring_nn_ = load(anchoring_weights, n_hidden_anchoring, GamePlan::ANCHORING);
}

GamePlanStrategy::GamePlanStrategy(const std::vector<std::string>& weight_paths,
                                   const std::vector<int>& hidden_sizes) {
  // The size check comes first, so a wrong count reads no file.
  if (weight_paths.size() != GAME_PLAN_COUNT || hidden_sizes.size() != GAME_PLAN_COUNT) {
    throw std::invalid_argument(
        "GamePlanStrategy vector constructor requires exactly 5 weight paths and 5 hidden sizes");
  }
  // Slots 0..4 are fixed to purerace, racing, attacking, priming and anchoring, whatever the files
  // hold.
  purerace_nn_ = load(weight_paths[0], hidden_sizes[0], GamePlan::PURERACE);
  racing_nn_ = load(weight_paths[1], hidden_sizes[1], GamePlan::RACING);
  attacking_nn_ = load(weight_paths[2], hidden_sizes[2], GamePlan::ATTACKING);
  priming_nn_ = load(weight_paths[3], hidden_sizes[3], GamePlan::PRIMING);
  anchoring_nn_ = load(weight_paths[4], hidden_sizes[4], GamePlan::ANCHORING);
}

const NeuralNetwork* GamePlanStrategy::select_nn(GamePlan plan) const {
  // The default branch serves ATTACKING as well as any value outside the five named plans.
  switch (plan) {
    case GamePlan::PURERACE: return purerace_nn_.get();
    case GamePlan::RACING: return racing_nn_.get();
    case GamePlan::PRIMING: return priming_nn_.get();
    case GamePlan::ANCHORING: return anchoring_nn_.get();
    default: return attacking_nn_.get();
  }
}

Probs GamePlanStrategy::probs_with_nn(const Board& board, GamePlan plan) const {
  return cp::network_probs(*select_nn(plan), plan == GamePlan::PURERACE, board);
}

double GamePlanStrategy::evaluate_with_nn(const Board& board, GamePlan plan) const {
  return cubeless_equity_of(probs_with_nn(board, plan));
}

// Finished games are written at once. Live boards are only queued, with the address of their slot,
// and their results are filled by run() at the latest. Both boards and probs must therefore stay
// alive until the call returns. GroupedPasses uses the calling thread's batch buffers, so this
// must not run while another GroupedPasses is in use on the same thread.
void GamePlanStrategy::evaluate_probs_many(const Boards& boards, const int* indices, int count, Probs* probs) const {
  cp::GroupedPasses passes;
  for (int i = 0; i < count; ++i) {
    const Board& b = boards[static_cast<size_t>(indices[i])];
    Probs& out = probs[indices[i]];
    // Finished games must not reach passes.add, which accepts only live boards.
    if (const int r = check_game_over(b); r != 0) {
      out = terminal_probs(r);
      continue;
    }
    const GamePlan plan = classify_game_plan(b);
    // The tesauro flag has to agree with the network chosen, or the pass would read the wrong
    // encoding.
    passes.add(*select_nn(plan), plan == GamePlan::PURERACE, b, &out);
  }
  // Flushes the groups still pending; without it the boards queued last would keep stale probs.
  passes.run();
}

const NeuralNetwork* GamePlanStrategy::single_network(GamePlan plan, bool& tesauro) const {
  tesauro = plan == GamePlan::PURERACE;
  return select_nn(plan);
}

// Explicit instantiation, paired with the extern template in the header.
template class NetworkChoiceStrategy<GamePlanStrategy, GamePlan>;

}  // namespace tavrin

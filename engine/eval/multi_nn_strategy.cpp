/*
 * Picks among contact, crashed and race networks by classifying each board itself, ignoring the
 * caller's race flag. Constructors either share caller networks, checked for null and input count,
 * or load them from files. evaluate and evaluate_probs first score finished games by their result.
 * Live boards are classified with position_type and given one full pass, using the encoding that
 * matches the chosen network.
 */
#include "engine/eval/multi_nn_strategy.h"

#include <stdexcept>

#include "engine/board/encoding.h"
#include "engine/eval/network_loading.h"

namespace tavrin {

namespace {

// A null network passes only when optional; otherwise the input count must match exactly, and the
// same pointer is returned.
std::shared_ptr<NeuralNetwork> checked(std::shared_ptr<NeuralNetwork> nn, const char* role, int inputs,
                                       bool optional = false) {
  if (!nn) {
    if (optional) return nn;
    throw std::invalid_argument(std::string("MultiNNStrategy needs a ") + role + " network");
  }
  if (nn->n_inputs() != inputs) {
    throw std::invalid_argument(std::string("MultiNNStrategy ") + role + " network needs " + std::to_string(inputs) +
                                " inputs, got " + std::to_string(nn->n_inputs()));
  }
  return nn;
}

std::shared_ptr<NeuralNetwork> load(const std::string& path, int n_hidden, int inputs, const char* role) {
  return load_network(path, n_hidden, inputs, std::string("Failed to load ") + role + " weights from: ");
}

}  // namespace

// The race test comes first, so a board that is both race and crashed counts as RACE.
PosType position_type(const Board& board) {
  if (is_race(board)) return RACE;
  if (is_crashed(board)) return CRASHED;
  return CONTACT;
}

MultiNNStrategy::MultiNNStrategy(std::shared_ptr<NeuralNetwork> contact, std::shared_ptr<NeuralNetwork> crashed,
                                 std::shared_ptr<NeuralNetwork> race)
    : contact_nn_(checked(std::move(contact), "contact", EXTENDED_INPUTS)),
      crashed_nn_(checked(std::move(crashed), "crashed", EXTENDED_INPUTS, true)),
      race_nn_(checked(std::move(race), "race", TESAURO_INPUTS)) {}

// The two-path form leaves crashed_nn_ null, so select_nn serves crashed positions from the
// contact network.
MultiNNStrategy::MultiNNStrategy(const std::string& contact_weights, const std::string& race_weights, int n_hidden) {
  contact_nn_ = load(contact_weights, n_hidden, EXTENDED_INPUTS, "contact");
  race_nn_ = load(race_weights, n_hidden, TESAURO_INPUTS, "race");
}

// Delegates to the full form with one hidden size for all three networks.
MultiNNStrategy::MultiNNStrategy(const std::string& contact_weights, const std::string& crashed_weights,
                                 const std::string& race_weights, int n_hidden)
    : MultiNNStrategy(contact_weights, crashed_weights, race_weights, n_hidden, n_hidden, n_hidden) {}

MultiNNStrategy::MultiNNStrategy(const std::string& contact_weights, const std::string& crashed_weights,
                                 const std::string& race_weights, int n_hidden_contact, int n_hidden_crashed,
                                 int n_hidden_race) {
  contact_nn_ = load(contact_weights, n_hidden_contact, EXTENDED_INPUTS, "contact");
  crashed_nn_ = load(crashed_weights, n_hidden_crashed, EXTENDED_INPUTS, "crashed");
  race_nn_ = load(race_weights, n_hidden_race, TESAURO_INPUTS, "race");
}

const NeuralNetwork* MultiNNStrategy::select_nn(PosType type) const {
  if (type == RACE) return race_nn_.get();
  // Crashed positions fall back to the contact network when no crashed network exists.
  if (type == CRASHED && crashed_nn_) return crashed_nn_.get();
  return contact_nn_.get();
}

Probs MultiNNStrategy::probs_with_nn(const Board& board, PosType type) const {
  // Sized for the larger 244-float encoding; the race encoding fills only the first 196 floats.
  float inputs[EXTENDED_INPUTS];
  // The encoding branch must match select_nn: RACE uses the Tesauro encoding, while both CRASHED
  // and CONTACT use the extended one.
  if (type == RACE) {
    compute_tesauro_inputs(board, inputs);
  } else {
    compute_extended_contact_inputs(board, inputs);
  }
  return select_nn(type)->forward(inputs);
}

double MultiNNStrategy::evaluate_with_nn(const Board& board, PosType type) const {
  return cubeless_equity_of(probs_with_nn(board, type));
}

double MultiNNStrategy::evaluate(const Board& post, bool) const {
  const int r = check_game_over(post);
  // A finished game returns its result r, converted to double, as the equity, with no network
  // pass.
  if (r != 0) return r;
  return evaluate_with_nn(post, position_type(post));
}

Probs MultiNNStrategy::evaluate_probs(const Board& post, bool) const {
  const int r = check_game_over(post);
  if (r != 0) return terminal_probs(r);
  return probs_with_nn(post, position_type(post));
}

int MultiNNStrategy::best_move_index(const Boards& candidates, bool race) const {
  // Lists of zero or one candidate return 0 without evaluating anything, so an empty list also
  // gives 0.
  if (candidates.size() < 2) return 0;
  return Strategy::best_move_index(candidates, race);
}

}  // namespace tavrin

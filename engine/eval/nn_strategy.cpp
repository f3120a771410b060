/*
 * Wraps one shared neural network as a Strategy, and the encoding for every position is chosen by
 * the network's input count. The constructors reject a null network or an unsupported input count,
 * so `nn_` is usable from then on. Single positions return the game result directly when the game
 * is over, and otherwise encode the board and run one forward pass. `best_move_index` scores
 * finished candidates by their result, packs the rest into a per-thread input matrix, and scores
 * them with one batched pass.
 */
#include "engine/eval/nn_strategy.h"

#include <stdexcept>
#include <vector>

#include "engine/board/encoding.h"
#include "engine/eval/network_loading.h"
#include "engine/eval/small_buffer.h"

namespace tavrin {

namespace {

// Returns n unchanged so the check can sit inside a constructor's initializer expression.
int checked_inputs(int n) {
  if (n != TESAURO_INPUTS && n != EXTENDED_INPUTS) {
    throw std::invalid_argument("NNStrategy needs a network with 196 or 244 inputs, got " + std::to_string(n));
  }
  return n;
}

std::shared_ptr<NeuralNetwork> checked(std::shared_ptr<NeuralNetwork> nn) {
  if (!nn) throw std::invalid_argument("NNStrategy needs a network");
  checked_inputs(nn->n_inputs());
  return nn;
}

constexpr size_t kStackCandidates = 32;

}  // namespace

NNStrategy::NNStrategy(std::shared_ptr<NeuralNetwork> nn) : nn_(checked(std::move(nn))) {}

NNStrategy::NNStrategy(const std::string& weights_path, int n_hidden, int n_inputs)
    : NNStrategy(load_network(weights_path, n_hidden, checked_inputs(n_inputs), "Failed to load weights from: ")) {}

void NNStrategy::encode(const Board& board, float* out) const {
  if (nn_->n_inputs() == EXTENDED_INPUTS) {
    compute_extended_contact_inputs(board, out);
  } else {
    compute_tesauro_inputs(board, out);
  }
}

double NNStrategy::evaluate(const Board& post, bool) const {
  const int r = check_game_over(post);
  // r is the cubeless equity of `terminal_probs(r)`: for r = 2 that is {1,1,0,0,0}, giving 2·1 − 1
  // + 1 = 2. Returning r directly therefore agrees with the probs path.
  if (r != 0) return r;
  return cubeless_equity_of(evaluate_probs(post, false));
}

Probs NNStrategy::evaluate_probs(const Board& post, bool) const {
  const int r = check_game_over(post);
  if (r != 0) return terminal_probs(r);
  // Sized for the larger encoding so either encoding fits.
  float inputs[EXTENDED_INPUTS];
  encode(post, inputs);
  return nn_->forward(inputs);
}

int NNStrategy::best_move_index(const Boards& candidates, bool) const {
  const size_t n = candidates.size();
  // With zero or one candidate, index 0 is returned without evaluating anything.
  if (n <= 1) return 0;
  // The input matrix is reused per thread; the pass below calls nothing that
  // could come back here on the same thread.
  thread_local std::vector<float> matrix;
  const size_t ni = static_cast<size_t>(nn_->n_inputs());
  // The matrix only grows. Row k starts at k·ni, so rows stay packed for the batched pass.
  if (matrix.size() < n * ni) matrix.resize(n * ni);
  // `rows_of` maps each batch row back to its candidate index, since finished candidates take no
  // row.
  SmallBuffer<int, kStackCandidates> rows_of(n);
  SmallBuffer<Probs, kStackCandidates> probs(n);

  int best = 0;
  double best_eq = -1e30;
  size_t rows = 0;
  for (size_t i = 0; i < n; ++i) {
    const int r = check_game_over(candidates[i]);
    if (r != 0) {
      if (r > best_eq) {
        best_eq = r;
        best = static_cast<int>(i);
      }
      continue;
    }
    encode(candidates[i], matrix.data() + rows * ni);
    rows_of[rows++] = static_cast<int>(i);
  }
  // When every candidate is finished, the network is not called.
  if (rows == 0) return best;
  nn_->forward_batch(matrix.data(), probs.data(), static_cast<int>(rows));
  for (size_t k = 0; k < rows; ++k) {
    const double e = cubeless_equity_of(probs[k]);
    if (e > best_eq) {
      best_eq = e;
      best = rows_of[k];
    }
  }
  return best;
}

}  // namespace tavrin

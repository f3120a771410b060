// The passes of NeuralNetwork on its weight arrays: the forward passes, the
// training pass and the training step. Compiled once per instruction-set
// path; NeuralNetwork's methods are their callers.
#pragma once

#include "engine/cube/probs.h"
#include "engine/isa/copies.h"

namespace tavrin {

// What the forward passes read of a network.
struct NetworkWeights {
  int n_hidden;
  int n_inputs;
  const float* w2;           // 5 rows of n_hidden weights and the bias
  const float* wt;           // input-major copy: n_inputs rows, row_stride(n_hidden) apart, 64-byte aligned
  const float* hidden_bias;  // n_hidden
};

// What training reads and changes: both layers, the input-major copy and
// hidden biases when they are built (else wt is null), and the state kept
// from forward_with_gradients for td_update.
struct TrainingState {
  int n_hidden;
  int n_inputs;
  float* w1;  // n_hidden rows of n_inputs weights and the bias
  float* w2;
  float* wt;
  float* hidden_bias;
  float* saved_inputs;   // n_inputs
  float* saved_hidden;   // n_hidden activations, then 1
  float* saved_outputs;  // 5
  float* output_grads;   // 5
  float* hidden_grads;   // n_hidden
};

TAVRIN_ISA_BEGIN
namespace network_passes {

// As the NeuralNetwork methods of the same names.
void forward_batch(const NetworkWeights& net, const float* inputs, Probs* out, int n);
Probs forward_save_base(const NetworkWeights& net, const float* inputs, float* base_hidden, float* base_inputs);
Probs forward_from_base(const NetworkWeights& net, const float* inputs, const float* base_hidden,
                        const float* base_inputs);
Probs forward_with_gradients(const TrainingState& t, const float* inputs);
void td_update(const TrainingState& t, const Probs& target, float alpha);

}  // namespace network_passes
TAVRIN_ISA_END
}  // namespace tavrin

// The network functions compiled once per instruction-set path (the passes
// and the vector sigmoid), listed once for the tables that reach each copy.
// Internal to the dispatch and its tests; callers use NeuralNetwork and
// sigmoid.h.
#pragma once

#include "engine/cube/probs.h"
#include "engine/eval/network_passes.h"
#include "engine/eval/sigmoid.h"
#include "engine/isa/isa.h"

namespace tavrin {

// X(member, result, function, (parameters), (arguments)) for each function.
#define TAVRIN_NETWORK_COPY_FUNCTIONS(X)                                                                  \
  X(forward_batch, void, network_passes::forward_batch,                                                 \
    (const NetworkWeights& net, const float* inputs, Probs* out, int n), (net, inputs, out, n))         \
  X(forward_save_base, Probs, network_passes::forward_save_base,                                        \
    (const NetworkWeights& net, const float* inputs, float* base_hidden, float* base_inputs),           \
    (net, inputs, base_hidden, base_inputs))                                                            \
  X(forward_from_base, Probs, network_passes::forward_from_base,                                        \
    (const NetworkWeights& net, const float* inputs, const float* base_hidden, const float* base_inputs), \
    (net, inputs, base_hidden, base_inputs))                                                            \
  X(forward_with_gradients, Probs, network_passes::forward_with_gradients,                              \
    (const TrainingState& t, const float* inputs), (t, inputs))                                         \
  X(td_update, void, network_passes::td_update, (const TrainingState& t, const Probs& target, float alpha), \
    (t, target, alpha))                                                                                 \
  X(vector_sigmoid, void, vector_sigmoid, (const float* x, float* y), (x, y))                           \
  X(vector_sigmoid_blocks, void, vector_sigmoid_blocks, (float* x, int blocks), (x, blocks))

// One path's copy of each function.
struct NetworkCopy {
#define TAVRIN_NETWORK_COPY_MEMBER(member, result, function, parameters, arguments) result(*member) parameters;
  TAVRIN_NETWORK_COPY_FUNCTIONS(TAVRIN_NETWORK_COPY_MEMBER)
#undef TAVRIN_NETWORK_COPY_MEMBER
};

// The copy of path isa, null when the build or the CPU lacks the path.
const NetworkCopy* network_copy(Isa isa);

}  // namespace tavrin

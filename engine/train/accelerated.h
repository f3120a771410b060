// Entry points of an accelerated (GPU) supervised trainer. None is present in
// this build: the availability test answers false and the trainer returns a
// placeholder at once.
#pragma once

#include "engine/train/supervised.h"

namespace tavrin {

bool cuda_available();

// Reads nothing, trains nothing, writes nothing: best score 1e9, best epoch
// -1, no epochs, zero seconds, empty paths.
SupervisedTrainResult cuda_supervised_train(const SupervisedTrainConfig& config);

}  // namespace tavrin

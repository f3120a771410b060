/*
 * Reports no GPU device; training returns a default-constructed result at once.
 */
#include "engine/train/accelerated.h"

namespace tavrin {

bool cuda_available() { return false; }

SupervisedTrainResult cuda_supervised_train(const SupervisedTrainConfig&) { return SupervisedTrainResult{}; }

}  // namespace tavrin

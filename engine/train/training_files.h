// Files written by the trainers. A file is written under a temporary name
// (its path + ".tmp") and then renamed over the old file, so a run that is
// interrupted or crashes mid-write leaves the previous complete file in place.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "engine/eval/neural_network.h"

namespace tavrin {

// Before a run: throws std::invalid_argument when the directory that would
// hold path does not exist ("directory does not exist: <dir>") or a file
// cannot be created there ("cannot write files in <dir>"). Creates and
// removes path + ".tmp" to find out.
void check_output_location(const std::string& path);

// Writes the file through write (false or a failed stream: failure), then
// renames it into place; throws std::runtime_error "Failed to write <path>"
// on any failure, leaving the old file untouched.
void replace_file(const std::string& path, const std::function<bool(std::ostream&)>& write);

// The network's weight file through a temporary file, with the same error.
void save_weights_replacing(const NeuralNetwork& nn, const std::string& path);

}  // namespace tavrin

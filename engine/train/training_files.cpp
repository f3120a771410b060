/*
 * Writes each trainer file under "<path>.tmp" and then renames it over the target. On any failure
 * the temporary is removed and a runtime_error names the target, which is left as it was.
 * check_output_location tries the same temporary name once before a run, so a missing or read-only
 * directory is reported early as invalid_argument.
 */
#include "engine/train/training_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tavrin {

namespace {

std::string temporary_name(const std::string& path) { return path + ".tmp"; }

[[noreturn]] void write_failed(const std::string& path) { throw std::runtime_error("Failed to write " + path); }

// Renames the finished temporary file over path, or removes it and throws.
void commit(const std::string& tmp, const std::string& path, bool written) {
  // The rename is only tried once the content is fully written; a failed rename falls through to
  // the same cleanup.
  if (written && std::rename(tmp.c_str(), path.c_str()) == 0) return;
  std::remove(tmp.c_str());
  write_failed(path);
}

}  // namespace

void check_output_location(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(path).parent_path();
  // A bare file name has an empty parent, which stands for the current directory.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  // The error_code overload means an unreadable path is reported as a missing directory rather
  // than as a thrown filesystem_error.
  if (!fs::is_directory(dir, ec)) throw std::invalid_argument("directory does not exist: " + dir.string());
  const std::string probe = temporary_name(path);
  bool created;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    created = static_cast<bool>(out);
  }
  if (!created) throw std::invalid_argument("cannot write files in " + dir.string());
  std::remove(probe.c_str());
}

void replace_file(const std::string& path, const std::function<bool(std::ostream&)>& write) {
  const std::string tmp = temporary_name(path);
  bool written;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // write is not called when the file could not be opened.
    written = out && write(out);
    out.close();  // a failure of the buffered tail shows here
    written = written && !out.fail();
  }
  commit(tmp, path, written);
}

void save_weights_replacing(const NeuralNetwork& nn, const std::string& path) {
  const std::string tmp = temporary_name(path);
  commit(tmp, path, nn.save_weights(tmp));
}

}  // namespace tavrin

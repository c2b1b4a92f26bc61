// For tests: a changed file with just the fields a test names.
#pragma once

#include <string>
#include <utility>

#include "command/diff/file_diff.h"

namespace ombrel_cli {

// Added when the old text is empty, else modified.
inline FileDiff make_file(std::string path, std::string old_text, std::string new_text, bool binary = false) {
  FileDiff f;
  f.path = std::move(path);
  f.old_content = std::move(old_text);
  f.new_content = std::move(new_text);
  f.is_binary = binary;
  f.status = f.old_content.empty() ? FileStatus::Added : FileStatus::Modified;
  return f;
}

}  // namespace ombrel_cli

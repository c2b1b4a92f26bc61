// For tests: files of a comparison and the viewer state holding them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/state.h"

namespace ombrel_cli {

// A file at `path` whose sides hold the given texts.
inline FileDiff file(std::string path, std::string old_text = "a\n", std::string new_text = "b\n") {
  FileDiff f;
  f.path = std::move(path);
  f.old_content = std::move(old_text);
  f.new_content = std::move(new_text);
  return f;
}

// A viewer state over `files` with its sidebar built, as the viewer starts.
inline AppState state_of(std::vector<FileDiff> files) {
  AppState s;
  s.files = std::move(files);
  s.sidebar_items = build_file_tree(s.files);
  s.rebuild_sidebar_visible();
  return s;
}

}  // namespace ombrel_cli

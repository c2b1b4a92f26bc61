// Repository path components from literal texts, for tests.
#pragma once

#include <string>
#include <utility>

#include "vz_lib/repo_path.h"

namespace vz_lib::testing {

// The component named `text`, which the test knows to be valid.
inline repo_path::RepoPathComponentBuf path_component(std::string text) {
  return *repo_path::RepoPathComponentBuf::from_text(std::move(text));
}

}  // namespace vz_lib::testing

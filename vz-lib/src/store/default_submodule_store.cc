/*
 * Formats a DefaultSubmoduleStore for debugging as its path, quoted by debug_quote.
 */
#include "vz_lib/default_submodule_store.h"

#include <fmt/format.h>

#include "util/text_util.h"

namespace vz_lib::default_submodule_store {

std::string DefaultSubmoduleStore::debug_string() const {
  // Doubled braces are fmt escapes for literal braces.
  return fmt::format("DefaultSubmoduleStore {{ path: {} }}", debug_quote(path_.native()));
}

}  // namespace vz_lib::default_submodule_store

/*
 * Gives a global position its debug text: the type name around the number.
 */
#include "default_index/entry.h"

#include <fmt/format.h>

namespace vz_lib::default_index {

std::string GlobalCommitPosition::debug_string() const { return fmt::format("GlobalCommitPosition({})", value); }

}  // namespace vz_lib::default_index

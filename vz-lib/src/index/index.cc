/*
 * Gives the text and debug forms of the index error types and filters resolved change targets down
 * to the visible ones.
 */
#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/index.h"

namespace vz_lib::index {

std::string IndexError::message() const {
  if (kind == Kind::kAllHeadsForGcUnsupported) return "Cannot collect all heads by index of this type";
  return source ? source->message() : std::string();
}

ErrorPtr IndexError::cause() const {
  // An Other error shows the wrapped error's message as its own, so the wrapped error's source,
  // one step down, is reported as the cause.
  if (kind == Kind::kAllHeadsForGcUnsupported || !source) return nullptr;
  return source->source();
}

std::string IndexError::debug_string() const {
  if (kind == Kind::kAllHeadsForGcUnsupported) return "AllHeadsForGcUnsupported";
  return fmt::format("Other({})", source ? debug_quote(source->message()) : "None");
}

}  // namespace vz_lib::index

namespace vz_lib::index {

// Moves the ids out and keeps only the kVisible ones, in their original order; the targets are not
// meant to be used afterwards.
std::vector<CommitId> ResolvedChangeTargets::into_visible() && {
  std::vector<CommitId> out;
  for (auto& [id, state] : targets) {
    if (state == ResolvedChangeState::kVisible) out.push_back(std::move(id));
  }
  return out;
}

std::string IndexStoreError::message() const {
  // Any kind other than kRead reads as a write failure.
  return kind == Kind::kRead ? "Failed to read index" : "Failed to write index";
}

std::string IndexStoreError::debug_string() const {
  return fmt::format("{}({})", kind == Kind::kRead ? "Read" : "Write",
                     source ? debug_quote(source->message()) : "None");
}

}  // namespace vz_lib::index

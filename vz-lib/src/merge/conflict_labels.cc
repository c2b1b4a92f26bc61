/*
 * Builds conflict labels from a plain list or from a Merge, and falls back to unlabelled when
 * there is one term or every label is empty.
 */
#include "vz_lib/conflict_labels.h"

#include <algorithm>

namespace vz_lib::conflict_labels {
namespace {

bool all_empty(const auto& labels) {
  return std::all_of(labels.begin(), labels.end(), [](const std::string& s) { return s.empty(); });
}

}  // namespace

std::optional<ConflictLabels> ConflictLabels::from_vec(std::vector<std::string> labels) {
  // An even, non-empty count can't form a merge's odd term list, so it is refused.
  if (labels.size() % 2 == 0 && !labels.empty()) return std::nullopt;
  if (labels.size() <= 1 || all_empty(labels)) return ConflictLabels();
  return ConflictLabels(merge::Merge<std::string>::from_vec(std::move(labels)));
}

ConflictLabels ConflictLabels::from_merge(merge::Merge<std::string> labels) {
  if (labels.is_resolved() || all_empty(labels)) return ConflictLabels();
  return ConflictLabels(std::move(labels));
}

}  // namespace vz_lib::conflict_labels

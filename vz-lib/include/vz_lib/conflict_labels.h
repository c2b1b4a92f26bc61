// The labels of the terms of a conflict, one text per term, or no labels
// (held as the one-term merge of the empty text).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vz_lib/merge.h"

namespace vz_lib::conflict_labels {

class ConflictLabels {
 public:
  // No labels.
  ConflictLabels() : labels_(merge::Merge<std::string>::resolved(std::string())) {}

  // No labels for an empty list, a single text or texts that are all empty;
  // the texts in order for three or more (an odd number) with one not
  // empty; none (refused) for an even number of texts.
  static std::optional<ConflictLabels> from_vec(std::vector<std::string> labels);
  // The texts as labels when the merge has several terms and one text is
  // not empty; no labels otherwise.
  static ConflictLabels from_merge(merge::Merge<std::string> labels);

  // Whether there is more than one term.
  bool has_labels() const { return !labels_.is_resolved(); }
  size_t num_terms() const { return labels_.size(); }
  const merge::Merge<std::string>& as_merge() const { return labels_; }
  merge::Merge<std::string> into_merge() && { return std::move(labels_); }

  friend bool operator==(const ConflictLabels&, const ConflictLabels&) = default;

 private:
  explicit ConflictLabels(merge::Merge<std::string> labels) : labels_(std::move(labels)) {}
  merge::Merge<std::string> labels_;
};

}  // namespace vz_lib::conflict_labels

// The labels of the terms of a conflict, one text per term, or no labels
// (held as the one-term merge of the empty text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/merge.h"

namespace vz_lib::conflict_labels {

class ConflictLabels {
 public:
  // No labels.
  ConflictLabels() : labels_(merge::Merge<std::string>::resolved(std::string())) {}
  static ConflictLabels unlabeled() { return ConflictLabels(); }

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

  // The label of the term at `position`; none past the last label and for
  // an empty one (so always none without labels).
  std::optional<std::string_view> get(size_t position) const {
    if (position >= labels_.size() || labels_[position].empty()) return std::nullopt;
    return labels_[position];
  }

  // The merge simplified (pairs of an equal add and remove dropped, see
  // Merge::get_simplified_mapping) with these labels dropped in step: the
  // label that stays at a position names the value that now stands there.
  // Labels must have one term per merge term (a programming error
  // otherwise). Neither argument is changed.
  template <typename T>
  std::pair<ConflictLabels, merge::Merge<T>> simplify_with(const merge::Merge<T>& values) const {
    if (!has_labels()) return {ConflictLabels(), values.simplify()};
    if (labels_.size() != values.size()) {
      merge::merge_invariant_failed("assertion failed: one conflict label per merge term");
    }
    const std::vector<size_t> mapping = values.get_simplified_mapping();
    std::vector<std::string> labels;
    std::vector<T> kept;
    labels.reserve(mapping.size());
    kept.reserve(mapping.size());
    for (const size_t i : mapping) {
      labels.push_back(labels_[i]);
      kept.push_back(values[i]);
    }
    return {from_merge(merge::Merge<std::string>::from_vec(std::move(labels))),
            merge::Merge<T>::from_vec(std::move(kept))};
  }

  friend bool operator==(const ConflictLabels&, const ConflictLabels&) = default;

 private:
  explicit ConflictLabels(merge::Merge<std::string> labels) : labels_(std::move(labels)) {}
  merge::Merge<std::string> labels_;
};

}  // namespace vz_lib::conflict_labels

// Client-side narrowing of list answers: the label names of issue-like
// values, whatever shape the platform gives its labels, and the item list of
// an answer replaced by a filtered one.
//
//   extract_label_names({"labels": ["ui", {"name": "docs"}, {"id": 3}]})
//       -> "ui", "docs"
//   with_filtered_items({"items": [a, b, c], "total": 3}, {b})
//       -> {"items": [b], "total": 3}
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::ombrel {

// The label names of `value`, in the order found, duplicates kept:
//   - an array: the names of each element, in order;
//   - an object with a "labels" array: only that array, whose string
//     elements and objects with a string "name" give names (everything else
//     in it, and everything else in the object, is passed over);
//   - any other object: the names of each member value, in key order;
//   - anything else: none.
// Names are taken exactly as stored (an empty string is a name).
std::vector<std::string> extract_label_names(const nlohmann::json& value);

// What extract_label_names read, for callers that must know whether the
// value described its labels completely.
struct LabelScan {
  std::vector<std::string> names;
  // At least one "labels" array was read.
  bool found_label_array = false;
  // Some element of a "labels" array that was read gave no name.
  bool skipped_elements = false;
};

// extract_label_names, also telling which arrays were read.
LabelScan scan_label_names(const nlohmann::json& value);

// `answer` with its "items" array replaced by `filtered` when it is an object
// holding one (every other member kept as received: totals are not
// recomputed); otherwise the new object {"items": filtered}.
nlohmann::json with_filtered_items(nlohmann::json answer, std::vector<nlohmann::json> filtered);

// The label filter of `omb issue list`: the elements of the answer's item
// list (first_array) that carry every label of `wanted` (exact byte
// equality), put back through with_filtered_items. An answer without a list
// gives {"items": []}.
nlohmann::json filter_by_labels(nlohmann::json answer, const std::vector<std::string>& wanted);

}  // namespace ombrel_cli::ombrel

// Views of a possibly conflicted tree value (a Merge of optional
// TreeValue, an absent term being a side without the path): as a conflict of
// plain files (file ids, copy ids, executable bits), with new file ids put
// back, and in words. Every view keeps the term count and positions, so it
// lines up with the value, its labels and the other views.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "vz_lib/backend.h"
#include "vz_lib/conflict_labels.h"
#include "vz_lib/merge.h"

namespace vz_lib::backend {

// The entry at one path on every side of a conflict.
using MergedTreeValue = merge::Merge<std::optional<TreeValue>>;

// f applied to the File of each present term (none for an absent term), or
// none when a present term is not a file.
template <typename F>
auto map_file_terms(const MergedTreeValue& value, F&& f)
    -> std::optional<merge::Merge<std::optional<std::invoke_result_t<F, const TreeValue::File&>>>> {
  using R = std::invoke_result_t<F, const TreeValue::File&>;
  for (const auto& term : value) {
    if (term && !term->as_file()) return std::nullopt;
  }
  return value.map([&](const std::optional<TreeValue>& term) -> std::optional<R> {
    if (!term) return std::nullopt;
    return f(*term->as_file());
  });
}

// The file id of each term, or none when a present term is not a file.
inline std::optional<merge::Merge<std::optional<FileId>>> to_file_merge(const MergedTreeValue& value) {
  return map_file_terms(value, [](const TreeValue::File& file) { return file.id; });
}

// The copy id of each term, or none when a present term is not a file.
inline std::optional<merge::Merge<std::optional<CopyId>>> to_copy_id_merge(const MergedTreeValue& value) {
  return map_file_terms(value, [](const TreeValue::File& file) { return file.copy_id; });
}

// The executable bit of each term, or none when a present term is not a file.
inline std::optional<merge::Merge<std::optional<bool>>> to_executable_merge(const MergedTreeValue& value) {
  return map_file_terms(value, [](const TreeValue::File& file) { return file.executable; });
}

// `value` with the file ids of `file_ids` (as given by to_file_merge of the
// same value), term by term: an absent term given an id becomes a plain,
// non-executable file without copy id; a file keeps its bit and copy id.
// A different term count, a file given no id or a term of another kind
// stops the process ("incompatible update: {old} to {new id}").
MergedTreeValue with_new_file_ids(const MergedTreeValue& value, const merge::Merge<std::optional<FileId>>& file_ids);

// One term in words, the id in lower-case hex: "executable file with id {}",
// "file with id {}", "symlink with id {}", "tree with id {}" or
// "Git submodule with id {}".
std::string describe_conflict_term(const TreeValue& term);

// The conflict in words, one line each, every line ending in a newline:
//   Conflict:
//     Removing {term} ({label})     for each present remove, in order
//     Adding {term} ({label})       for each present add, in order
// The label part appears only for a term with a non-empty label.
std::string describe(const MergedTreeValue& value, const conflict_labels::ConflictLabels& labels);

// Whether every term is absent or a tree, and the value is not the resolved
// absent value: the value of a directory on every side that has one.
bool is_tree_merge(const MergedTreeValue& value);

// Every tree id as a present tree value, in term order (the value of a
// merged tree's root).
MergedTreeValue tree_ids_to_value(const merge::Merge<TreeId>& tree_ids);

}  // namespace vz_lib::backend

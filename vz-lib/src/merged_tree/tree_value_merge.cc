/*
 * Helpers over a MergedTreeValue, a merge whose terms are each an optional TreeValue.
 * with_new_file_ids replaces file ids term by term and keeps each term's executable bit and copy
 * id. It stops the process through invariant_failed when the sizes differ or when a term cannot
 * take its new id. describe renders a conflict as text, with removed terms (odd positions) listed
 * before added ones (even positions), each worded by describe_conflict_term. is_tree_merge checks
 * that a merge holds only trees, and tree_ids_to_value builds such a merge from tree ids.
 */
#include "vz_lib/tree_value_merge.h"

#include <fmt/format.h>

#include "util/invariant.h"

namespace vz_lib::backend {
namespace {

std::string optional_debug(const std::optional<TreeValue>& term) {
  return term ? fmt::format("Some({})", term->debug_string()) : std::string("None");
}

std::string optional_debug(const std::optional<FileId>& id) {
  return id ? fmt::format("Some({})", id->debug_string()) : std::string("None");
}

// Never returns. The message shows the old term and then the new id, as in "incompatible update:
// Some(Symlink(SymlinkId("0b"))) to Some(FileId("02"))".
[[noreturn]] void incompatible_update(const std::optional<TreeValue>& old_term, const std::optional<FileId>& id) {
  invariant_failed(fmt::format("incompatible update: {} to {}", optional_debug(old_term), optional_debug(id)));
}

}  // namespace

MergedTreeValue with_new_file_ids(const MergedTreeValue& value, const merge::Merge<std::optional<FileId>>& file_ids) {
  // Terms are paired by position, so a three-term value given a resolved id list (one term) fails
  // here.
  if (value.size() != file_ids.size()) {
    invariant_failed(fmt::format("assertion failed: new file ids have one term per value term ({} != {})",
                                 value.size(), file_ids.size()));
  }
  merge::MergeBuilder<std::optional<TreeValue>> out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const std::optional<TreeValue>& term = value[i];
    const std::optional<FileId>& id = file_ids[i];
    // An absent old term has no executable bit or copy id to keep. A new id makes a non-executable
    // file with the default copy id, and an absent id keeps the term absent.
    if (!term) {
      out.push_back(id ? std::optional(TreeValue::file(*id, false)) : std::nullopt);
      continue;
    }
    const TreeValue::File* file = term->as_file();
    // A present term that is not a file, or a present file given no id, cannot be updated.
    if (file == nullptr || !id) incompatible_update(term, id);
    // Only the id changes. The executable bit and copy id come from the old term.
    out.push_back(TreeValue::file(*id, file->executable, file->copy_id));
  }
  return std::move(out).build();
}

std::string describe_conflict_term(const TreeValue& term) {
  // kGitSubmodule breaks out of the switch and is worded after it, at the function's end.
  switch (term.kind()) {
    case TreeValue::Kind::kFile: {
      const TreeValue::File& file = *term.as_file();
      return file.executable ? fmt::format("executable file with id {}", file.id.hex())
                             : fmt::format("file with id {}", file.id.hex());
    }
    case TreeValue::Kind::kSymlink:
      return fmt::format("symlink with id {}", term.as_symlink()->hex());
    case TreeValue::Kind::kTree:
      return fmt::format("tree with id {}", term.as_tree()->hex());
    case TreeValue::Kind::kGitSubmodule:
      break;
  }
  return fmt::format("Git submodule with id {}", term.as_git_submodule()->hex());
}

std::string describe(const MergedTreeValue& value, const conflict_labels::ConflictLabels& labels) {
  std::string out = "Conflict:\n";
  const auto describe_terms = [&](size_t first, std::string_view verb) {
    // Stepping by two visits only one side of the merge: start 1 gives the removed terms and start
    // 0 the added ones. Absent terms are skipped. A label is looked up by the same position and is
    // left off when get gives nothing.
    for (size_t i = first; i < value.size(); i += 2) {
      if (!value[i]) continue;
      out += fmt::format("  {} {}", verb, describe_conflict_term(*value[i]));
      if (auto label = labels.get(i)) out += fmt::format(" ({})", *label);
      out += '\n';
    }
  };
  describe_terms(1, "Removing");
  describe_terms(0, "Adding");
  return out;
}

bool is_tree_merge(const MergedTreeValue& value) {
  // A value that fails is_present, such as a resolved absent value, is not a tree merge.
  if (!value.is_present()) return false;
  for (const auto& term : value) {
    // Absent terms are allowed, so {tree, absent, tree} passes, but one file term anywhere makes
    // the result false.
    if (term && term->as_tree() == nullptr) return false;
  }
  return true;
}

MergedTreeValue tree_ids_to_value(const merge::Merge<TreeId>& tree_ids) {
  // Each id becomes a present tree term in the same position, so the result never holds absent
  // terms.
  return tree_ids.map([](const TreeId& id) { return std::optional(TreeValue::tree(id)); });
}

}  // namespace vz_lib::backend

/*
 * Tests for the tree-value merge helpers, built from one-byte ids so that every id prints as two
 * hex digits. The death tests match the messages that invariant_failed prints, so they pin the
 * exact wording of incompatible_update and of the size assertion.
 */
#include "vz_lib/tree_value_merge.h"

#include <gtest/gtest.h>

namespace vz_lib::backend {
namespace {

using conflict_labels::ConflictLabels;
using merge::Merge;
using Value = MergedTreeValue;
using Bytes = std::vector<uint8_t>;

FileId fid(uint8_t b) { return FileId(Bytes{b}); }
CopyId cid(uint8_t b) { return CopyId(Bytes{b}); }
// The default copy id `{}` is the one with_new_file_ids gives a file it creates from an absent
// term, so expected values can use file(id) for those terms.
TreeValue file(uint8_t id, bool executable = false, CopyId copy = {}) { return TreeValue::file(fid(id), executable, copy); }
TreeValue symlink(uint8_t id) { return TreeValue::symlink(SymlinkId(Bytes{id})); }
TreeValue tree(uint8_t id) { return TreeValue::tree(TreeId(Bytes{id})); }

// The three views keep absent terms in place, and any non-file term empties the whole view.
TEST(TreeValueMerge, FileViewsKeepPositionsOrGiveNone) {
  const Value conflict = Value::from_vec({file(0xa, true, cid(1)), std::nullopt, file(0xb, false, cid(2))});
  EXPECT_EQ(to_file_merge(conflict), (Merge<std::optional<FileId>>::from_vec({fid(0xa), std::nullopt, fid(0xb)})));
  EXPECT_EQ(to_executable_merge(conflict), (Merge<std::optional<bool>>::from_vec({true, std::nullopt, false})));
  EXPECT_EQ(to_copy_id_merge(conflict), (Merge<std::optional<CopyId>>::from_vec({cid(1), std::nullopt, cid(2)})));

  const Value with_symlink = Value::from_vec({file(0xa), std::nullopt, symlink(0xb)});
  // One symlink among files is enough to give no view at all, even though the other terms are
  // files.
  EXPECT_FALSE(to_file_merge(with_symlink));
  EXPECT_FALSE(to_copy_id_merge(with_symlink));
  EXPECT_FALSE(to_executable_merge(with_symlink));
  // A resolved absent value gives a resolved absent view rather than no view.
  EXPECT_EQ(to_file_merge(Value::resolved(std::nullopt)), Merge<std::optional<FileId>>::resolved(std::nullopt));
}

TEST(TreeValueMerge, WithNewFileIds) {
  const Value old_value = Value::from_vec({file(0xa, true, cid(1)), std::nullopt, file(0xb, false, cid(2))});
  // Absent stays absent when the new id is absent. Positions 0 and 2 keep their executable bits
  // and copy ids (true, 1 and false, 2).
  EXPECT_EQ(with_new_file_ids(old_value, Merge<std::optional<FileId>>::from_vec({fid(0xc), std::nullopt, fid(0xd)})),
            Value::from_vec({file(0xc, true, cid(1)), std::nullopt, file(0xd, false, cid(2))}));
  // The absent term at position 1 takes fid 0xe as a non-executable file with the default copy id.
  EXPECT_EQ(with_new_file_ids(old_value, Merge<std::optional<FileId>>::from_vec({fid(0xc), fid(0xe), fid(0xd)})),
            Value::from_vec({file(0xc, true, cid(1)), file(0xe, false), file(0xd, false, cid(2))}));
}

TEST(TreeValueMergeDeathTest, WithNewFileIdsRefusesIncompatibleTerms) {
  const Value old_value = Value::from_vec({file(0xa), symlink(0xb), file(0xc)});
  // Position 0 updates fine, and position 1 is a symlink given fid 2, so the message names the
  // symlink 0b and FileId 02.
  EXPECT_DEATH(with_new_file_ids(old_value, Merge<std::optional<FileId>>::from_vec({fid(1), fid(2), fid(3)})),
               "incompatible update: Some\\(Symlink\\(SymlinkId\\(\"0b\"\\)\\)\\) to Some\\(FileId\\(\"02\"\\)\\)");
  // A present file given an absent id fails even when the value is resolved.
  EXPECT_DEATH(with_new_file_ids(Value::resolved(file(0xa)), Merge<std::optional<FileId>>::resolved(std::nullopt)),
               "incompatible update: .* to None");
  // Three terms against one id trip the size assertion before any term is looked at.
  EXPECT_DEATH(with_new_file_ids(old_value, Merge<std::optional<FileId>>::resolved(fid(1))), "assertion failed");
}

TEST(TreeValueMerge, DescribeConflictTerm) {
  // Ids print in lowercase hex, and the executable bit is the only difference between the first
  // two wordings.
  EXPECT_EQ(describe_conflict_term(file(0x1a, true)), "executable file with id 1a");
  EXPECT_EQ(describe_conflict_term(file(0x1a)), "file with id 1a");
  EXPECT_EQ(describe_conflict_term(symlink(0x2b)), "symlink with id 2b");
  EXPECT_EQ(describe_conflict_term(tree(0x3c)), "tree with id 3c");
  EXPECT_EQ(describe_conflict_term(TreeValue::git_submodule(CommitId(Bytes{0x4d}))), "Git submodule with id 4d");
}

TEST(TreeValueMerge, Describe) {
  const auto labels = *ConflictLabels::from_vec({"left", "base", "right"});
  // Position 1 is absent, so nothing is removed. The adds at positions 0 and 2 take the labels
  // "left" and "right".
  EXPECT_EQ(describe(Value::from_vec({file(0x1a), std::nullopt, symlink(0x2b)}), labels),
            "Conflict:\n  Adding file with id 1a (left)\n  Adding symlink with id 2b (right)\n");
  // With default labels no parentheses appear, and the removal at position 1 is still listed
  // before the add at position 0.
  EXPECT_EQ(describe(Value::from_vec({file(0x1a), file(0x0b), std::nullopt}), ConflictLabels()),
            "Conflict:\n  Removing file with id 0b\n  Adding file with id 1a\n");
  const auto partly_empty = *ConflictLabels::from_vec({"", "base", "right", "", "other"});
  // Removes come from positions 1 and 3 and adds from 0, 2 and 4. The empty labels at positions 0
  // and 3 print nothing, which is why tree 04 and file 01 carry no label.
  EXPECT_EQ(describe(Value::from_vec({file(1), file(2), file(3), tree(4), file(5)}), partly_empty),
            "Conflict:\n  Removing file with id 02 (base)\n  Removing tree with id 04\n"
            "  Adding file with id 01\n  Adding file with id 03 (right)\n  Adding file with id 05 (other)\n");
}

TEST(TreeValueMerge, TreeMergeAndRootValue) {
  EXPECT_TRUE(is_tree_merge(Value::from_vec({tree(1), std::nullopt, tree(2)})));
  EXPECT_TRUE(is_tree_merge(Value::resolved(tree(1))));
  // A resolved absent value is not a tree merge, although a {tree, absent, tree} value is.
  EXPECT_FALSE(is_tree_merge(Value::resolved(std::nullopt)));
  EXPECT_FALSE(is_tree_merge(Value::from_vec({tree(1), file(2), tree(2)})));
  // Positions are kept and repeated ids stay repeated: {1, 2, 1} becomes {tree(1), tree(2),
  // tree(1)}.
  EXPECT_EQ(tree_ids_to_value(Merge<TreeId>::from_vec({TreeId(Bytes{1}), TreeId(Bytes{2}), TreeId(Bytes{1})})),
            Value::from_vec({tree(1), tree(2), tree(1)}));
}

}  // namespace
}  // namespace vz_lib::backend

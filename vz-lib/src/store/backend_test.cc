/*
 * Tests the backend's record types and errors: looking up tree entries by name, the exact byte
 * streams that tree values and trees are hashed from, the default fields of a root commit, and the
 * message and cause that each kind of BackendError reports. Digests are compared as hex text, so a
 * failing check prints both values.
 */
#include "vz_lib/backend.h"

#include <gtest/gtest.h>

#include "testing/path_component.h"
#include "util/hex_util.h"

namespace vz_lib::backend {
namespace {

using repo_path::RepoPathComponentBuf;
using Bytes = std::vector<uint8_t>;

using testing::path_component;

// digest_hex hashes a value through content_digest, while stream_hex hashes raw bytes with
// Blake2b512, so a test can spell out the exact stream that a value is fed to the hash as.
std::string digest_hex(const auto& value) { return hex_util::encode_hex(content_hash::content_digest(value)); }
std::string stream_hex(const Bytes& bytes) {
  return hex_util::encode_hex(content_hash::Blake2b512::digest(bytes));
}

// Entries are given already sorted ("a" before "a.txt"). A missing name, an empty name, or any
// name in a default Tree all give null.
TEST(BackendRecordsTest, TreeFindsEntriesByName) {
  const auto file = TreeValue::file(FileId(Bytes{1}), false);
  const auto dir = TreeValue::tree(TreeId(Bytes{2}));
  const Tree tree = Tree::from_sorted_entries({{path_component("a"), dir}, {path_component("a.txt"), file}});
  ASSERT_NE(tree.value("a"), nullptr);
  EXPECT_EQ(*tree.value("a"), dir);
  EXPECT_EQ(*tree.value("a.txt"), file);
  EXPECT_EQ(tree.value("b"), nullptr);
  EXPECT_EQ(tree.value(""), nullptr);
  EXPECT_EQ(Tree().value("a"), nullptr);
}

TEST(BackendRecordsTest, TreeValuesHashAsTheirAlternative) {
  // The expected stream is written out byte by byte, so any change to how a tree or file value is
  // fed to the hash fails here.
  Bytes tree_stream = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xab};
  EXPECT_EQ(digest_hex(TreeValue::tree(TreeId(Bytes{0xab}))), stream_hex(tree_stream));
  Bytes file_stream = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xcd, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(digest_hex(TreeValue::file(FileId(Bytes{0xcd}), true)), stream_hex(file_stream));
  // The executable flag takes part in equality, so two files with the same id but different flags
  // differ.
  EXPECT_NE(TreeValue::file(FileId(Bytes{1}), true), TreeValue::file(FileId(Bytes{1}), false));
  EXPECT_EQ(TreeValue::symlink(SymlinkId(Bytes{0x0a})).debug_string(), "Symlink(SymlinkId(\"0a\"))");
  // A file made without a copy id shows it as CopyId("").
  EXPECT_EQ(TreeValue::file(FileId(Bytes{0x0a}), false).debug_string(),
            "File { id: FileId(\"0a\"), executable: false, copy_id: CopyId(\"\") }");
}

TEST(BackendRecordsTest, EmptyTreeHashesAsAZeroCount) {
  // A default Tree has a fixed digest; changing how trees are hashed changes this value.
  EXPECT_EQ(digest_hex(Tree()),
            "482ae5a29fbe856c7272f2071b8b0f0359ee2d89ff392b8a900643fbd0836eccd067b8bf41909e206c90d45d6e7d8b66"
            "86b93ecaee5fe1a9060d87b672101310");
}

TEST(BackendRecordsTest, RootCommitIsEmpty) {
  // Only the change id and tree given are kept; every other field stays at its default, the
  // conflict labels resolve to an empty string, and there is no signature.
  const Commit root = make_root_commit(ChangeId(Bytes(16, 0)), TreeId(Bytes{7}));
  EXPECT_TRUE(root.parents.empty());
  EXPECT_TRUE(root.predecessors.empty());
  EXPECT_EQ(root.root_tree, merge::Merge<TreeId>::resolved(TreeId(Bytes{7})));
  EXPECT_EQ(root.conflict_labels, merge::Merge<std::string>::resolved(""));
  EXPECT_EQ(root.change_id, ChangeId(Bytes(16, 0)));
  EXPECT_EQ(root.description, "");
  EXPECT_EQ(root.author, Signature());
  EXPECT_EQ(root.committer, Signature());
  EXPECT_FALSE(root.secure_sig);
}

TEST(BackendErrorTest, ShowsItsTexts) {
  // The id is rendered as hex ("0a1b"), the type name comes from the id's type, and the given
  // cause is kept.
  const auto not_found = BackendError::object_not_found(CommitId(Bytes{0x0a, 0x1b}), make_error("gone"));
  EXPECT_EQ(not_found.message(), "Object 0a1b of type commit not found");
  EXPECT_EQ(not_found.cause()->message(), "gone");

  // The expected and actual byte counts go into the text; with no cause given, cause() is null.
  const auto length = BackendError::invalid_hash_length("tree", "abc", 20, 3);
  EXPECT_EQ(length.message(), "Invalid hash length for object of type tree (expected 20 bytes, got 3 bytes): abc");
  EXPECT_EQ(length.cause(), nullptr);

  const auto read = BackendError::read_object(TreeId(Bytes{0xff}), nullptr);
  EXPECT_EQ(read.message(), "Error when reading object ff of type tree");
  EXPECT_EQ(BackendError::read_access_denied("file", "01", nullptr).message(),
            "Access denied to read object 01 of type file");
  EXPECT_EQ(BackendError::invalid_utf8("symlink", "02", nullptr).message(),
            "Invalid UTF-8 for object 02 of type symlink");
  // The path is printed in its internal form, "dir/f".
  EXPECT_EQ(BackendError::read_file(*repo_path::RepoPathBuf::from_internal_string("dir/f"), FileId(Bytes{0x0c}),
                                    nullptr)
                .message(),
            "Error when reading file content for file dir/f with id 0c");
  EXPECT_EQ(BackendError::write_object("commit", nullptr).message(), "Could not write object of type commit");
  EXPECT_EQ(BackendError::unsupported("The simple backend doesn't support copies").message(),
            "The simple backend doesn't support copies");
}

// other adds no text of its own: its message and cause are those of the wrapped error, and
// to_error keeps both.
TEST(BackendErrorTest, OtherIsTransparent) {
  const auto cause = make_error("disk on fire");
  const auto other = BackendError::other(make_error("Failed to read non-git metadata", cause));
  EXPECT_EQ(other.message(), "Failed to read non-git metadata");
  EXPECT_EQ(other.cause(), cause);
  const auto as_error = other.to_error();
  EXPECT_EQ(as_error->message(), "Failed to read non-git metadata");
  EXPECT_EQ(as_error->source(), cause);
  // A null source shows as None.
  EXPECT_EQ(BackendError::object_not_found("tree", "ab", nullptr).debug_string(),
            "ObjectNotFound { object_type: \"tree\", hash: \"ab\", source: None }");
}

}  // namespace
}  // namespace vz_lib::backend

/*
 * Exercises commit conversion and object formatting against small hand-built commit texts. The
 * tests cover change id derivation and the header rules, label splitting, shallow parents, the
 * span cut out for signatures, ReadObject failures, the extras record and its application,
 * signature rounding, and tree order and name checks. Every commit uses kId as its id, so the
 * derived change id is the same throughout.
 */
#include "git/commit_conversion.h"

#include <gtest/gtest.h>

#include "git/object_format.h"

namespace vz_lib::git_backend {
namespace {

using backend::ChangeId;
using backend::CommitId;
using backend::TreeId;

const std::string kTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
const CommitId kId = *CommitId::try_from_hex("0102030405060708090a0b0c0d0e0f1011121314");

// Places the extra headers after author and committer and before the blank line that starts the
// message.
std::string commit_text(const std::string& headers, const std::string& message = "msg\n") {
  return "tree " + kTree + "\nauthor A <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\n" + headers + "\n" + message;
}

TEST(CommitConversionTest, DerivedChangeIdReversesBytesAndBits) {
  // These are the last 16 bytes of kId, 0x14 down to 0x05, each bit-reversed: 0x14 gives 28, 0x13
  // gives c8 and 0x05 gives a0. The second check is the same id through reverse_hex.
  EXPECT_EQ(change_id_from_commit_id(kId).hex(), "28c8488808f070b030d0509010e060a0");
  EXPECT_EQ(change_id_from_commit_id(kId).reverse_hex(), "xrnrvrrrzrkzszozwzmzuzqzyzlztzpz");
}

TEST(CommitConversionTest, ChangeIdHeaderOnlyWhenTheFirstIsValid) {
  // Thirty-two 'k' digits decode to sixteen 0xff bytes, the value expected in the first case.
  const std::string valid(32, 'k');
  const ChangeId derived = change_id_from_commit_id(kId);
  const ChangeId from_header(std::vector<uint8_t>(16, 0xff));
  // In order: 31 and 30 digits fail the 16-byte rule, a trailing 'a' leaves 32 digits undecodable,
  // an empty value decodes to nothing, and with two headers only the first, undecodable one is
  // read.
  const struct {
    std::string headers;
    ChangeId expected;
  } cases[] = {
      {"change-id " + valid + "\n", from_header},
      {"change-id " + valid.substr(1) + "\n", derived},
      {"change-id " + valid.substr(2) + "\n", derived},
      {"change-id " + std::string(31, 'k') + "a\n", derived},
      {"change-id \n", derived},
      {"change-id zz\nchange-id " + valid + "\n", derived},
      {"", derived},
  };
  for (const auto& c : cases) {
    auto commit = commit_from_git_without_root_parent(kId, commit_text(c.headers), false);
    ASSERT_TRUE(commit) << c.headers;
    EXPECT_EQ(commit->change_id, c.expected) << c.headers;
  }
}

TEST(CommitConversionTest, LabelsSplitAtNewlines) {
  const std::string trees = "vz:trees " + kTree + " " + kTree + " " + kTree + "\n";
  // Both header forms must yield exactly three labels, so the final lines add no empty label.
  for (const std::string labels : {"vz:conflict-labels left\n base\n right\n \n", "vz:conflict-labels left\n base\n right\n"}) {
    auto commit = commit_from_git_without_root_parent(kId, commit_text(trees + labels), false);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->conflict_labels.to_vec(), (std::vector<std::string>{"left", "base", "right"}));
    EXPECT_EQ(commit->root_tree.size(), 3u);
  }
}

TEST(CommitConversionTest, ShallowCommitsDropTheirParents) {
  const std::string parent = "parent " + kTree + "\n";
  const std::string text = "tree " + kTree + "\n" + parent + "author A <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\n\nm";
  EXPECT_EQ(commit_from_git_without_root_parent(kId, text, false)->parents.size(), 1u);
  EXPECT_TRUE(commit_from_git_without_root_parent(kId, text, true)->parents.empty());
}

TEST(CommitConversionTest, SignedDataLeavesOutTheFirstSignatureField) {
  const std::string head = "tree " + kTree + "\nauthor A <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\n";
  // The gpgsig value has continuation lines whose leading spaces the expected sig drops; the
  // signed data joins the text before and after the field.
  const std::string text = head + "gpgsig -----BEGIN-----\n line\n -----END-----\nx-other y\n\nmessage\n";
  auto commit = commit_from_git_without_root_parent(kId, text, false);
  ASSERT_TRUE(commit);
  ASSERT_TRUE(commit->secure_sig);
  EXPECT_EQ(commit->secure_sig->sig, "-----BEGIN-----\nline\n-----END-----");
  EXPECT_EQ(commit->secure_sig->data, head + "x-other y\n\nmessage\n");
  // gpgsig-sha256 is a different header name, so no signature is taken from it.
  auto sha256_only = commit_from_git_without_root_parent(kId, head + "gpgsig-sha256 abc\n\nm", false);
  ASSERT_TRUE(sha256_only);
  EXPECT_FALSE(sha256_only->secure_sig);
}

TEST(CommitConversionTest, MalformedCommitsAreReadErrors) {
  // The cases are: not a commit at all, no committer line, an author without an e-mail, and a
  // parent that is not hex. Each must surface as ReadObject.
  for (const std::string& text : {std::string("not a commit"), "tree " + kTree + "\nauthor A <a@x> 1 +0000\n\nm",
                                 "tree " + kTree + "\nauthor no email\ncommitter C <c@x> 2 +0000\n\nm",
                                 "tree " + kTree + "\nparent xyz\nauthor A <a@x> 1 +0000\ncommitter C <c@x> 2 +0000\n\nm"}) {
    auto commit = commit_from_git_without_root_parent(kId, text, false);
    ASSERT_FALSE(commit) << text;
    EXPECT_EQ(commit.error().kind, backend::BackendError::Kind::kReadObject) << text;
  }
}

TEST(CommitConversionTest, RecordBytesAndTheirApplication) {
  backend::Commit commit;
  commit.change_id = ChangeId(std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  const std::string record = serialize_extras(commit);
  // A commit with only a change id gives these 20 bytes, with no predecessors and no root tree,
  // since serialize_extras never writes one.
  EXPECT_EQ(record, std::string("\x22\x10\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x50\x01", 20));

  // This commit carries the header's sixteen 0xff bytes before the record is applied.
  auto read = *commit_from_git_without_root_parent(kId, commit_text("change-id " + std::string(32, 'k') + "\n"), false);
  ASSERT_TRUE(deserialize_extras(read, record));
  EXPECT_EQ(read.change_id, commit.change_id);  // the record wins over the header
  EXPECT_TRUE(read.root_tree.is_resolved());
  EXPECT_TRUE(read.predecessors.empty());

  // Whole-tree conflict terms apply only with the format flag.
  const std::string t(20, '\x01');
  // Three tree entries go first with and then without the format flag; only the flagged record
  // turns the resolved tree into three terms.
  std::string with_trees;
  for (int i = 0; i < 3; ++i) with_trees += std::string("\x0a\x14", 2) + t;
  auto flagged = *commit_from_git_without_root_parent(kId, commit_text(""), false);
  ASSERT_TRUE(deserialize_extras(flagged, with_trees + std::string("\x50\x01", 2)));
  EXPECT_EQ(flagged.root_tree.size(), 3u);
  auto unflagged = *commit_from_git_without_root_parent(kId, commit_text(""), false);
  ASSERT_TRUE(deserialize_extras(unflagged, with_trees));
  EXPECT_TRUE(unflagged.root_tree.is_resolved());
  auto even = *commit_from_git_without_root_parent(kId, commit_text(""), false);
  // Two tree ids with the flag fail the odd-count rule; two 0xff bytes fail to decode at all.
  EXPECT_FALSE(deserialize_extras(even, std::string("\x0a\x14", 2) + t + std::string("\x0a\x14", 2) + t +
                                            std::string("\x50\x01", 2)));
  EXPECT_FALSE(deserialize_extras(even, "\xff\xff"));
}

TEST(CommitConversionTest, SignaturesRoundDownBothWays) {
  backend::Signature sig{"", "", {{-1}, -90}};
  const auto git = signature_to_git(sig);
  EXPECT_EQ(git.name, "VZ_EMPTY_STRING");
  EXPECT_EQ(git.seconds, -1);
  EXPECT_EQ(git.offset_seconds, -5400);
  EXPECT_EQ(git_format::format_signature(git), "VZ_EMPTY_STRING <VZ_EMPTY_STRING> -1 -0130");
  // The placeholder name turns back into an empty text, and the -30 s offset floors to -1 minute.
  const auto back = signature_from_git({"VZ_EMPTY_STRING", "e", 5, -30});
  EXPECT_EQ(back.name, "");
  EXPECT_EQ(back.timestamp.timestamp.value, 5000);
  EXPECT_EQ(back.timestamp.tz_offset, -1);
}

TEST(ObjectFormatTest, TreesSortTheGitWayAndRejectBadNames) {
  const std::string id(20, '\x02');
  // format_tree uses git's order, where the tree a compares as a/ and '.' precedes '/', so a.txt
  // comes first.
  const std::string bytes = git_format::format_tree({{git_format::kModeTree, "a", id}, {git_format::kModeFile, "a.txt", id}});
  EXPECT_EQ(bytes, "100644 a.txt" + std::string(1, '\0') + id + "40000 a" + std::string(1, '\0') + id);
  auto parsed = git_format::parse_tree(bytes, 20);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 2u);
  // Rejected in turn: an empty name, a name with a slash, an id one byte short, and a mode with a
  // non-octal digit.
  for (const std::string& bad : {"100644 " + std::string(1, '\0') + id, "100644 a/b" + std::string(1, '\0') + id,
                                "100644 a" + std::string(1, '\0') + id.substr(1), "10x644 a" + std::string(1, '\0') + id}) {
    EXPECT_FALSE(git_format::parse_tree(bad, 20));
  }
}

}  // namespace
}  // namespace vz_lib::git_backend

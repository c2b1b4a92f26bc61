/*
 * Tests resolve_file_values and resolve_file_values_owned against a NativeTestStore whose log
 * records each read_file and write_file. Under default options a same change on both sides is
 * accepted, and FileValuesKeepTest switches to SameChange::kKeep. Each test checks both the
 * resulting value and exactly which contents were read or written. So the tests show which
 * conflicts settle from ids alone, which need a content merge, and which come back unchanged.
 */
#include <gtest/gtest.h>

#include "testing/tree_fixture.h"
#include "vz_lib/file_util.h"
#include "vz_lib/tree_merge.h"

namespace vz_lib::tree_merge {
namespace {

using backend::BackendError;
using backend::CopyId;
using backend::FileId;
using backend::MergedTreeValue;
using backend::TreeValue;
using repo_path::RepoPath;
using repo_path::RepoPathBuf;
using testing::NativeTestStore;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Every read and write uses this path, which is why each log entry ends in " f".
const RepoPath kPath = *RepoPath::from_internal_string("f");

// Line-level content merging, with same changes kept as conflicts.
MergeOptions keep_options() { return {files::FileMergeHunkLevel::kLine, merge::SameChange::kKeep}; }

class FileValuesTest : public ::testing::Test {
 protected:
  explicit FileValuesTest(MergeOptions options = {}) : fixture_(options) {}

  // Goes through the shared-store form, which tries trivial resolution of the whole value before
  // anything else.
  backend::BackendResult<MergedTreeValue> resolve(MergedTreeValue value) {
    return resolve_file_values(fixture_.store(), kPath, std::move(value));
  }
  std::string content(const TreeValue& file) {
    return *file_util::read_all(**fixture_.store()->read_file(kPath, file.as_file()->id));
  }

  NativeTestStore fixture_;
};

TEST_F(FileValuesTest, SettledWithoutReading) {
  const TreeValue x = fixture_.file("x\n");
  const TreeValue b = fixture_.file("b\n");
  const TreeValue y = fixture_.file("y\n");
  const TreeValue link = fixture_.symlink("t");
  // Hand-built ids that are not created through the fixture; the empty log shows that none of them
  // is ever read.
  const TreeValue plain = TreeValue::file(FileId(Bytes{1}), false, CopyId(Bytes{7}));
  const TreeValue changed = TreeValue::file(FileId(Bytes{2}), false, CopyId(Bytes{7}));
  const TreeValue made_executable = TreeValue::file(FileId(Bytes{1}), true, CopyId(Bytes{7}));
  struct Case {
    const char* what;
    MergedTreeValue input;
    MergedTreeValue expected;
  };
  // A case with an absent term or a symlink stays unchanged, since every term must be a file
  // before contents count. In "bit and content from different sides" the ids {2, 1, 1} resolve to
  // 2, the bits {false, false, true} resolve to true, and the copy ids are all 7. In "copy ids do
  // not resolve" the copy ids 1, 0, 2 have no trivial resolution, so the input comes back
  // unchanged.
  const std::vector<Case> cases = {
      {"one side changed", MergedTreeValue::from_vec({x, b, b}), MergedTreeValue::resolved(x)},
      {"one side deleted", MergedTreeValue::from_vec({std::nullopt, b, b}), MergedTreeValue::resolved(std::nullopt)},
      {"same change", MergedTreeValue::from_vec({x, b, x}), MergedTreeValue::resolved(x)},
      {"added on both sides", MergedTreeValue::from_vec({x, std::nullopt, y}), MergedTreeValue::from_vec({x, std::nullopt, y})},
      {"modified and deleted", MergedTreeValue::from_vec({std::nullopt, b, y}), MergedTreeValue::from_vec({std::nullopt, b, y})},
      {"with a symlink", MergedTreeValue::from_vec({x, b, link}), MergedTreeValue::from_vec({x, b, link})},
      {"bit and content from different sides",
       MergedTreeValue::from_vec({changed, plain, made_executable}),
       MergedTreeValue::resolved(TreeValue::file(FileId(Bytes{2}), true, CopyId(Bytes{7})))},
      {"copy ids do not resolve",
       MergedTreeValue::from_vec({TreeValue::file(FileId(Bytes{2}), false, CopyId(Bytes{1})),
                                  TreeValue::file(FileId(Bytes{1}), false, CopyId(Bytes{0})),
                                  TreeValue::file(FileId(Bytes{1}), false, CopyId(Bytes{2}))}),
       MergedTreeValue::from_vec({TreeValue::file(FileId(Bytes{2}), false, CopyId(Bytes{1})),
                                  TreeValue::file(FileId(Bytes{1}), false, CopyId(Bytes{0})),
                                  TreeValue::file(FileId(Bytes{1}), false, CopyId(Bytes{2}))})},
  };
  for (const Case& c : cases) {
    auto result = resolve(c.input);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(*result, c.expected) << c.what;
    // take_log also empties the log, so each case starts fresh.
    EXPECT_EQ(fixture_.take_log(), Strings{}) << c.what;
  }
}

// Left changes the first line and right the third, so the line merge is clean; the executable bits
// {true, false, true} resolve to true.
TEST_F(FileValuesTest, CleanContentMergeStoresOneFile) {
  const TreeValue base = fixture_.file("a\nb\nc\n");
  const TreeValue left = fixture_.file("A\nb\nc\n", true);
  const TreeValue right = fixture_.file("a\nb\nC\n", true);
  auto result = resolve(MergedTreeValue::from_vec({left, base, right}));
  ASSERT_TRUE(result && result->is_resolved());
  const TreeValue& merged = **result->as_resolved();
  EXPECT_TRUE(merged.as_file()->executable);
  // One read per term of the three-term merge, then one write of the merged content.
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_file f", "read_file f", "read_file f", "write_file f"}));
  EXPECT_EQ(content(merged), "A\nb\nC\n");
}

TEST_F(FileValuesTest, ConflictingHunkGivesTheInputUnchanged) {
  const TreeValue base = fixture_.file("a\n");
  const TreeValue left = fixture_.file("left\n");
  const TreeValue right = fixture_.file("right\n");
  // Five terms, of which the last two cancel: the result still has all five
  // in their order.
  const MergedTreeValue input = MergedTreeValue::from_vec({left, base, right, left, left});
  // The hunks conflict, so nothing is written and the original five-term value is returned, not
  // the simplified three-term one.
  auto result = resolve(input);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, input);
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_file f", "read_file f", "read_file f"}));
}

TEST_F(FileValuesTest, ReadFailures) {
  const TreeValue base = fixture_.file("a\n");
  const TreeValue left = fixture_.file("left\n");
  // An id the store does not hold; its read fails with kObjectNotFound.
  const TreeValue missing = TreeValue::file(FileId(std::vector<uint8_t>(64, 0xab)), false);
  auto not_found = resolve(MergedTreeValue::from_vec({left, base, missing}));
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind, BackendError::Kind::kObjectNotFound);

  // Marking left's id as broken in the backend makes its read fail, which is reported as
  // kReadObject and names the id.
  fixture_.backend().broken.insert(left.as_file()->id.hex());
  auto broken = resolve(MergedTreeValue::from_vec({left, base, fixture_.file("right\n")}));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, BackendError::Kind::kReadObject);
  EXPECT_EQ(broken.error().message(), "Error when reading object " + left.as_file()->id.hex() + " of type file");
}

TEST_F(FileValuesTest, OwnedFormSkipsTrivialResolution) {
  const TreeValue x = fixture_.file("x\n");
  const TreeValue b = fixture_.file("b\n");
  const TreeValue link = fixture_.symlink("t");
  // The owned form skips the whole-value trivial step and goes straight to the file-only path.
  const auto owned = [&](MergedTreeValue value) {
    return *resolve_file_values_owned(fixture_.store(), kPath.to_owned(), std::move(value));
  };
  // {absent, b, b} would settle trivially to absent, but the absent term stops the file path, so
  // the value comes back unchanged; the symlink case does the same.
  EXPECT_EQ(owned(MergedTreeValue::from_vec({std::nullopt, b, b})), MergedTreeValue::from_vec({std::nullopt, b, b}));
  EXPECT_EQ(owned(MergedTreeValue::from_vec({link, b, b})), MergedTreeValue::from_vec({link, b, b}));
  // Simplifying {x, b, b} leaves the single term x, whose id resolves by itself.
  EXPECT_EQ(owned(MergedTreeValue::from_vec({x, b, b})), MergedTreeValue::resolved(x));
}

class FileValuesKeepTest : public FileValuesTest {
 protected:
  FileValuesKeepTest() : FileValuesTest(keep_options()) {}
};

TEST_F(FileValuesKeepTest, SameChangeIsReadAndStaysUnderKeep) {
  const TreeValue x = fixture_.file("x\n");
  const TreeValue b = fixture_.file("b\n");
  const MergedTreeValue same = MergedTreeValue::from_vec({x, b, x});
  // Under kKeep the ids {x, b, x} do not resolve, so all three contents are read; the content
  // merge does not settle them either, so no write follows.
  EXPECT_EQ(*resolve(same), same);
  EXPECT_EQ(fixture_.take_log(), (Strings{"read_file f", "read_file f", "read_file f"}));

  // Differing only in the executable bit: the file ids resolve by
  // themselves, with X's bit, and nothing is read.
  const TreeValue x_executable = TreeValue::file(b.as_file()->id, true);
  // Executable bits and copy ids are always resolved with kAccept whatever the option, which is
  // why the bits {true, false, true} still settle here.
  EXPECT_EQ(*resolve(MergedTreeValue::from_vec({x_executable, b, x_executable})), MergedTreeValue::resolved(x_executable));
  EXPECT_EQ(fixture_.take_log(), Strings{});
}

}  // namespace
}  // namespace vz_lib::tree_merge

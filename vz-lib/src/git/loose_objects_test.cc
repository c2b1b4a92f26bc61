/*
 * Checks the loose object code against the git program for both hash kinds. Ids and written files
 * must match what git computes and reads back, and writing a known object again must only renew
 * its file time.
 */
#include "git/loose_objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/git_test_repo.h"
#include "util/hex_util.h"

namespace vz_lib::git_backend {
namespace {

using testing::GitTestRepo;

std::string hex(const std::string& id) {
  return hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(id.data()), id.size()));
}

class LooseObjectsTest : public ::testing::TestWithParam<std::string> {
 protected:
  LooseObjectsTest() : repo_(GetParam()) {}
  HashKind kind() const { return GetParam() == "sha1" ? HashKind::kSha1 : HashKind::kSha256; }
  std::filesystem::path objects() const { return repo_.repo() / ".git" / "objects"; }
  GitTestRepo repo_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LooseObjectsTest, ::testing::Values("sha1", "sha256"), testing::kind_name);

TEST_P(LooseObjectsTest, WrittenObjectsAreGitsOwn) {
  // One entry whose id has the kind's length and consists of repeated 0x11 bytes, so the tree
  // points at no stored object.
  const std::string tree_entry = "100644 a" + std::string(1, '\0') +
                                 std::string(kind() == HashKind::kSha1 ? 20 : 32, '\x11');
  const struct {
    ObjectType type;
    std::string data;
  } cases[] = {
      {ObjectType::kBlob, ""},
      {ObjectType::kBlob, std::string("with\0nul and\nlines\n", 19)},
      {ObjectType::kBlob, std::string(300000, 'x')},
      {ObjectType::kTree, tree_entry},
  };
  for (const auto& c : cases) {
    const std::string type(object_type_name(c.type));
    // hash-object with --stdin and without -w only computes the hex id, which gives the expected
    // value without storing anything.
    const std::string expected = repo_.git({"hash-object", "-t", type, "--literally", "--stdin"}, c.data);
    auto id = object_id(kind(), c.type, c.data);
    ASSERT_TRUE(id) << id.error().message;
    // Ids are raw bytes, so they are compared as hex.
    EXPECT_EQ(hex(*id), expected);
    auto written = write_loose_object(objects(), kind(), c.type, c.data);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(hex(*written), expected);
    // Reading type and size back through git shows that the compressed file and its header are in
    // git's format.
    EXPECT_EQ(repo_.git({"cat-file", "-t", expected}), type);
    EXPECT_EQ(repo_.git({"cat-file", "-s", expected}), std::to_string(c.data.size()));
  }
}

TEST_P(LooseObjectsTest, KnownObjectsAreOnlyMadeRecent) {
  auto id = write_loose_object(objects(), kind(), ObjectType::kBlob, "same\n");
  ASSERT_TRUE(id);
  const std::string name = hex(*id);
  const auto path = objects() / name.substr(0, 2) / name.substr(2);
  // Backdates the file so that the renewed time is clearly later.
  ASSERT_EQ(std::system(("touch -d 2000-01-01 " + path.string()).c_str()), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0444u);
  auto again = write_loose_object(objects(), kind(), ObjectType::kBlob, "same\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode shows the file was not replaced, only its times renewed.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_GT(after.st_mtime, before.st_mtime);
  EXPECT_TRUE(repo_.fsck_clean());
}

}  // namespace
}  // namespace vz_lib::git_backend

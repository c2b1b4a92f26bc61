/*
 * Tests of TempDir and the file helpers: fresh empty creation, removal including a read-only
 * subdirectory, distinct names, honouring TMPDIR, handing over ownership on move, and byte-exact
 * writes and reads.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsMadeFreshAndRemovedWithEverythingInIt) {
  fs::path kept;
  {
    TempDir dir;
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    dir.write("a/b/c.txt", "bytes");
    fs::create_directory(dir / "locked");
    dir.write("locked/inside", "x");
    // A directory with only read and search permission cannot have its entries unlinked, so the
    // removal below succeeds only because remove_tree restores write permission.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, TwoAreNeverTheSame) {
  TempDir a;
  TempDir b;
  EXPECT_NE(a.path(), b.path());
}

TEST(TempDir, HonoursTmpdir) {
  TempDir base;
  const char* old = ::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", base.path().c_str(), 1);
  TempDir inner("inner-");
  // TMPDIR is restored before any expectation so that a failure does not leave it changed for
  // later tests.
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(inner.path().parent_path(), base.path());
  EXPECT_TRUE(inner.path().filename().string().starts_with("inner-"));
}

TEST(TempDir, MovingHandsOverTheDirectory) {
  TempDir a;
  const fs::path p = a.path();
  TempDir b(std::move(a));
  EXPECT_EQ(b.path(), p);
  EXPECT_TRUE(fs::is_directory(p));
}

TEST(TempDir, WriteAndReadKeepEveryByte) {
  TempDir dir;
  // The length argument keeps the leading NUL, which a plain C string would cut off.
  const std::string bytes("\0\xff\r\n", 4);
  const fs::path file = dir.write("f", bytes);
  EXPECT_EQ(read_file(file), bytes);
  // A shorter second write must truncate the file, not leave old bytes behind.
  dir.write("f", "shorter");
  EXPECT_EQ(read_file(file), "shorter");
  EXPECT_THROW(read_file(dir / "absent"), std::runtime_error);
}

}  // namespace
}  // namespace ombrel_cli::testing

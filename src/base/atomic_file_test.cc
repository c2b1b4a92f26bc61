#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "omb-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  // Names in the directory, so that a left-over temporary file shows.
  std::string listing() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(dir_)) names += entry.path().filename().string() + " ";
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesThenReplacesTheContent) {
  const fs::path target = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomic(target, "first, and longer\n"));
  EXPECT_EQ(read(target), "first, and longer\n");

  ASSERT_TRUE(write_file_atomic(target, std::string("second\0x", 8)));
  EXPECT_EQ(read(target), std::string("second\0x", 8));

  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(listing(), "config.json ");
}

TEST_F(AtomicFileTest, ModesArePrivateOrSharedLessTheUmask) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(write_file_atomic(dir_ / "shared", "x"));
  EXPECT_EQ(mode_of(dir_ / "shared"), 0644 & ~mask);
  ASSERT_TRUE(write_file_atomic(dir_ / "secret", "x", {.private_file = true}));
  EXPECT_EQ(mode_of(dir_ / "secret"), 0600 & ~mask);
}

TEST_F(AtomicFileTest, FailedRenameLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "occupied";
  fs::create_directory(target);
  fs::create_directory(target / "inside");
  const auto result = write_file_atomic(target, "data");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().raw_os_error().has_value());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(listing(), "occupied ");
}

TEST_F(AtomicFileTest, MissingDirectoryIsASystemError) {
  const auto result = write_file_atomic(dir_ / "absent" / "file", "data");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(listing(), "");
}

}  // namespace
}  // namespace ombrel_cli

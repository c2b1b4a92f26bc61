#include "base/file_read.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>


namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "omb-read-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ReadRegularFileTest, ReadsAFileWhole) {
  const auto path = dir_ / "f";
  std::ofstream(path, std::ios::binary) << std::string(100000, 'a') << "\n";
  auto bytes = read_regular_file(path);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(bytes->size(), 100001u);
}

TEST_F(ReadRegularFileTest, AFifoIsAnErrorWithoutWaitingForAWriter) {
  const auto path = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto bytes = read_regular_file(path);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(), kNotRegularFileText);
}

TEST_F(ReadRegularFileTest, AMissingFileOrADirectoryIsTheSystemsError) {
  auto missing = read_regular_file(dir_ / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().raw_os_error(), ENOENT);
  auto directory = read_regular_file(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().raw_os_error(), EISDIR);
}

TEST_F(ReadRegularFileTest, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  struct Case {
    std::uintmax_t size;
    bool read;
  };
  // Sparse files: the gibibyte one would take seconds and a gibibyte of
  // memory if it were read.
  for (const Case& c : {Case{kOwnFileMaxBytes, true}, Case{kOwnFileMaxBytes + 1, false}, Case{1ull << 30, false}}) {
    const auto path = dir_ / ("f" + std::to_string(c.size));
    std::ofstream(path, std::ios::binary) << "{";
    fs::resize_file(path, c.size);
    auto bytes = read_regular_file(path);
    ASSERT_EQ(bytes.has_value(), c.read) << c.size;
    if (c.read) {
      EXPECT_EQ(bytes->size(), c.size);
    } else {
      EXPECT_EQ(bytes.error().message(),
                path.string() + " is larger than 1048576 bytes, the most omb reads of its own files");
    }
  }
}

}  // namespace
}  // namespace ombrel_cli

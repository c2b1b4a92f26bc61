/*
 * Tests read_regular_file and read_fd_to_end: whole reads at sizes around the first room and its
 * doublings, a kernel file that states size 0, a pipe fed in short writes, a FIFO, a missing path,
 * a directory, and sparse files at and above the limit.
 */
#include "base/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

class ReadRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "omb-read-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory, which
    // TearDown removes whole.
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

// Bytes that show a lost, repeated or shifted piece: no period divides a
// power of two.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

TEST_F(ReadRegularFileTest, ReadsEveryByteAroundTheEdgesOfItsRoom) {
  // 4095 to 4097 sit around the 4096-byte room; kOwnFileMaxBytes is not below the limit, so it
  // starts at 4096 and doubles to 1 MiB, then doubles once more to see the end.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65537}, kOwnFileMaxBytes}) {
    const auto path = dir_ / ("f" + std::to_string(size));
    std::ofstream(path, std::ios::binary) << patterned(size);
    auto bytes = read_regular_file(path);
    ASSERT_TRUE(bytes) << size << ": " << bytes.error().message();
    EXPECT_TRUE(*bytes == patterned(size)) << size;
  }
}

// A stated size of 0 gives the 4096-byte first room, so the text is read by growing the room until
// end of file.
TEST_F(ReadRegularFileTest, AFileLongerThanItsStatedSizeIsReadWhole) {
  // The kernel's files state a size of 0 and hold more.
  auto bytes = read_regular_file("/proc/self/status");
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_NE(bytes->find("Pid:"), std::string::npos);
  EXPECT_EQ(bytes->back(), '\n');
}

TEST(ReadFdToEndTest, ReadsAPipeWholeAcrossManyReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string sent = patterned(300000);
  // The writer runs on its own thread, since a pipe holds only a bounded amount and writing all
  // 300000 bytes first could stall.
  std::thread writer([&] {
    for (size_t at = 0; at < sent.size();) {
      // Short writes, so the reader meets many partial reads.
      const ssize_t n = ::write(fds[1], sent.data() + at, std::min<size_t>(777, sent.size() - at));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  auto bytes = read_fd_to_end(fds[0]);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_TRUE(*bytes == sent);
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
  // Opening a directory read-only succeeds, so EISDIR here comes from the S_ISDIR check after
  // fstat.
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
    // resize_file extends past the written '{' with a hole, so st_size is c.size without the bytes
    // being stored; a file of exactly the limit is read, and one byte more is refused on its
    // stated size.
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

/*
 * Tests for file_util, each run in a fresh temporary directory. They cover temp-file naming and
 * self-deletion, persist replacing targets and leaving no temp file behind on failure, and home
 * expansion. They also cover read_to_end under size limits, address-space limits and sizeless
 * kernel files, the refusal of FIFOs and directories, directory emptying, PathError messages, and
 * copy_async_to_sync with scripted readers.
 */
#include "vz_lib/file_util.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_temp_dir.h"

namespace vz_lib::file_util {
namespace {

namespace fs = std::filesystem;
using testing::TestTempDir;

// The names are sorted so comparisons do not depend on directory order.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Failures are only flagged here, and the temp file is moved out to the caller.
TempFile written_temp(const fs::path& dir, std::string_view content) {
  auto tmp = TempFile::create_in(dir);
  EXPECT_TRUE(tmp.has_value());
  EXPECT_TRUE(tmp->file().write_all(content).has_value());
  return std::move(*tmp);
}

TEST(TempFileTest, NameIsTmpAndSixRandomCharactersAndDropDeletes) {
  TestTempDir dir;
  {
    auto tmp = TempFile::create_in(dir.path());
    ASSERT_TRUE(tmp.has_value());
    const std::string name = tmp->path().filename();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name;
    EXPECT_TRUE(fs::exists(tmp->path()));
  }
  // Leaving the scope destroyed the TempFile, which unlinked its file.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(PersistTempFileTest, ReplacesExistingTargetAndReturnsItsHandle) {
  TestTempDir dir;
  const fs::path target = dir.path() / "target";
  std::ofstream(target) << "old";
  TempFile tmp = written_temp(dir.path(), "new content");
  const fs::path tmp_path = tmp.path();

  auto file = persist_temp_file(std::move(tmp), target);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_FALSE(fs::exists(tmp_path));
  struct stat by_fd {}, by_name {};
  ASSERT_EQ(fstat(file->fd(), &by_fd), 0);
  ASSERT_EQ(stat(target.c_str(), &by_name), 0);
  // The returned handle and the target name share an inode, so the descriptor follows the rename.
  EXPECT_EQ(by_fd.st_ino, by_name.st_ino);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(PersistTempFileTest, FailedRenameLeavesNoTemporaryFile) {
  TestTempDir dir;
  TempFile tmp = written_temp(dir.path(), "data");
  // The rename fails because the parent directory is missing. The TempFile destroyed inside
  // persist then unlinks the temporary name.
  auto file = persist_temp_file(std::move(tmp), dir.path() / "missing-dir" / "target");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(PersistTempFileTest, ContentAddressedReplacesAndFailsCleanly) {
  TestTempDir dir;
  const fs::path target = dir.path() / "abc123";
  ASSERT_TRUE(persist_content_addressed_temp_file(written_temp(dir.path(), "x"), target));
  // A second persist to the same name replaces the first without error.
  ASSERT_TRUE(persist_content_addressed_temp_file(written_temp(dir.path(), "x"), target));
  EXPECT_EQ(read_file(target), "x");
  // A directory at the target cannot be replaced by a file.
  fs::create_directory(dir.path() / "d");
  EXPECT_FALSE(persist_content_addressed_temp_file(written_temp(dir.path(), "y"), dir.path() / "d"));
  // The temporary file of the failed "y" attempt is gone; only the two earlier entries remain.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"abc123", "d"}));
}

TEST(ExpandHomePathTest, Table) {
  // HOME is saved and restored at the end so later tests see the original environment.
  const char* old_home = getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", "/h", 1);
  EXPECT_EQ(expand_home_path("~/x").native(), "/h/x");
  EXPECT_EQ(expand_home_path("~/").native(), "/h/");
  EXPECT_EQ(expand_home_path("~").native(), "~");
  EXPECT_EQ(expand_home_path("~x").native(), "~x");
  EXPECT_EQ(expand_home_path("~user/x").native(), "~user/x");
  EXPECT_EQ(expand_home_path("a/~/b").native(), "a/~/b");
  if (old_home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}

TEST(ReadToEndTest, AFileTooLargeToHoldIsAnErrorNotACrash) {
  // A sparse file claims 64 GiB; a child process with a 4 GiB address space
  // reads it, so the allocation fails there whatever the machine's memory.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under the 4 GiB address limit";
#endif
  TestTempDir dir;
  const fs::path path = dir.path() / "huge";
  { std::ofstream touch(path); }
  // Extends the empty file to 64 GiB without writing data, so only its reported size is large.
  ASSERT_EQ(::truncate(path.c_str(), off_t{64} << 30), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Caps the child's address space at 4 GiB, so resizing the string to 64 GiB inside read_to_end
    // fails.
    const rlimit limit{rlim_t{4} << 30, rlim_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    // Exit codes: 0 for the expected not_enough_memory, 1 if the read succeeded, 2 for any other
    // error, 3 if the open failed, 4 if an exception escaped.
    try {
      auto file = open_for_reading(path);
      if (!file) ::_exit(3);
      auto read = read_to_end(*file);
      ::_exit(read ? 1 : read.error() == std::errc::not_enough_memory ? 0 : 2);
    } catch (...) {
      ::_exit(4);  // an exception escaped the reader
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A death by signal, such as an abort from an uncaught exception, counts as a crash.
  ASSERT_TRUE(WIFEXITED(status)) << "the reader died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OpenForReadingTest, OnlyRegularFilesOpenAndAFifoIsNeverWaitedOn) {
  TestTempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With O_NONBLOCK the open returns at once even though no writer exists, and fstat then rejects
  // the FIFO.
  auto opened = open_for_reading(fifo);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), not_a_regular_file());
  // The text comes from FileUtilCategory, which has only this one message.
  EXPECT_EQ(opened.error().message(), "Not a regular file");

  auto directory = open_for_reading(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), std::errc::is_a_directory);
}

TEST(ReadToEndTest, ALimitRefusesLargerFilesBeforeReading) {
  TestTempDir dir;
  const fs::path path = dir.path() / "f";
  std::ofstream(path) << "12345";
  auto file = open_for_reading(path);
  ASSERT_TRUE(file);
  // A limit equal to the file size is allowed.
  EXPECT_EQ(read_to_end(*file, 5).value_or(""), "12345");
  auto file2 = open_for_reading(path);
  ASSERT_TRUE(file2);
  auto refused = read_to_end(*file2, 4);
  ASSERT_FALSE(refused);
  // The EFBIG from read_to_end compares equal to file_too_large.
  EXPECT_EQ(refused.error(), std::errc::file_too_large);
}

TEST(ReadToEndTest, ReadsWholeFilesOfAnySizeAndFilesThatReportNoSize) {
  TestTempDir dir;
  // The sizes include zero and the values around the 4096-byte read buffer.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{10000}}) {
    const fs::path path = dir.path() / "f";
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    auto file = open_for_reading(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_to_end(*file).value_or("?"), content) << size;
  }
  // The kernel reports no size for its own status files, yet they have content.
  auto status = open_for_reading("/proc/self/status");
  ASSERT_TRUE(status);
  auto text = read_to_end(*status);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Name:")) << *text;
  EXPECT_NE(text->find("\nPid:"), std::string::npos);
}

TEST(RemoveDirContentsTest, EmptiesFilesAndKeepsTheDirectory) {
  TestTempDir dir;
  std::ofstream(dir.path() / "a") << "1";
  std::ofstream(dir.path() / "b") << "2";
  ASSERT_TRUE(remove_dir_contents(dir.path()).has_value());
  EXPECT_TRUE(fs::is_directory(dir.path()));
  EXPECT_TRUE(entries(dir.path()).empty());
  // Emptying an already empty directory also succeeds.
  EXPECT_TRUE(remove_dir_contents(dir.path()).has_value());
}

TEST(RemoveDirContentsTest, SubdirectoryAndMissingDirectoryFailWithTheirPaths) {
  TestTempDir dir;
  fs::create_directory(dir.path() / "sub");
  auto r = remove_dir_contents(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().path, dir.path() / "sub");
  // The subdirectory's unlink fails, and the error names that entry rather than the directory.
  EXPECT_EQ(r.error().message(), "Cannot access " + (dir.path() / "sub").string());

  auto missing = remove_dir_contents(dir.path() / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().path, dir.path() / "nope");
  // Here the open of the missing directory fails, so the error names the directory itself.
  EXPECT_EQ(missing.error().source, std::errc::no_such_file_or_directory);
}

TEST(PathErrorTest, ContextAttachesThePathAndShowsItLossily) {
  std::expected<int, std::error_code> ok = 3;
  EXPECT_EQ(context(ok, "/p").value(), 3);
  std::expected<int, std::error_code> bad = std::unexpected(std::make_error_code(std::errc::io_error));
  auto e = context(bad, "/p/\xff");
  ASSERT_FALSE(e.has_value());
  // The invalid byte 0xff appears as the replacement character in the message, while source keeps
  // the original code.
  EXPECT_EQ(e.error().message(), "Cannot access /p/\xEF\xBF\xBD");
  EXPECT_EQ(e.error().source, std::errc::io_error);
}

// Hands out its bytes in reads of at most `chunk` bytes and counts the reads.
class ChunkReader : public ByteReader {
 public:
  ChunkReader(std::string data, size_t chunk, int* reads)
      : data_(std::move(data)), chunk_(chunk), reads_(reads) {}
  std::expected<size_t, std::error_code> read(std::span<std::byte> buf) override {
    ++*reads_;
    // Each read gives at most chunk bytes, and 0 once the data is used up. Every call is counted,
    // including the final one.
    const size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
  int* reads_;
};

TEST(CopyAsyncToSyncTest, CopiesWholeStreamThroughOneBuffer) {
  TestTempDir dir;
  {
    auto tmp = TempFile::create_in(dir.path());
    int reads = 0;
    // Empty input ends on the first read, and nothing is written.
    auto n = copy_async_to_sync(std::make_unique<ChunkReader>("", 100000, &reads), tmp->file());
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(fs::file_size(tmp->path()), 0u);
  }
  auto tmp = TempFile::create_in(dir.path());
  // 16385 is one byte more than the copy buffer, which forces a second data read.
  const std::string data(16385, 'z');
  int reads = 0;
  auto n = copy_async_to_sync(std::make_unique<ChunkReader>(data, 100000, &reads), tmp->file());
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 16385u);
  EXPECT_GE(reads, 3);  // two data reads (the buffer holds 16384) and the end
  EXPECT_EQ(read_file(tmp->path()), data);
}

TEST(CopyAsyncToSyncTest, ReadErrorEndsTheCopy) {
  class Failing : public ByteReader {
    std::expected<size_t, std::error_code> read(std::span<std::byte>) override {
      return std::unexpected(std::make_error_code(std::errc::connection_reset));
    }
  };
  TestTempDir dir;
  auto tmp = TempFile::create_in(dir.path());
  // The read error is returned as it was raised.
  auto n = copy_async_to_sync(std::make_unique<Failing>(), tmp->file());
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error(), std::errc::connection_reset);
}

}  // namespace
}  // namespace vz_lib::file_util

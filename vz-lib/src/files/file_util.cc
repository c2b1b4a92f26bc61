/*
 * POSIX file helpers: owning descriptors, temporary files with random names that delete themselves
 * unless persisted, bounded whole-file reads, directory listing and emptying, home-directory
 * expansion, and copying from a ByteReader into a File. A TempFile pairs a path with a File.
 * persist syncs the data, renames the temporary file over the target and keeps the descriptor,
 * which then refers to the target. Errors come back as std::error_code, or as PathError when the
 * path is attached.
 */
#include "util/last_error.h"
#include "vz_lib/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "util/os_random.h"
#include "util/text_util.h"

namespace vz_lib::file_util {
namespace {

class FileUtilCategory final : public std::error_category {
 public:
  // Every code value of this category gives the same message; not_a_regular_file uses the value 1.
  const char* name() const noexcept override { return "file_util"; }
  std::string message(int) const override { return "Not a regular file"; }
};

constexpr std::string_view kTempPrefix = ".tmp";
constexpr int kTempRandomChars = 6;
// Collisions of six random characters are rare; a bounded retry keeps a
// directory full of stale names from spinning forever.
constexpr int kTempAttempts = 1 << 16;
// The chunk size used by both read_all and copy_async_to_sync.
constexpr size_t kCopyBufferSize = 16384;

std::expected<std::string, std::error_code> random_name() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::byte, kTempRandomChars> bytes;
  if (auto r = fill_os_random(bytes); !r) return std::unexpected(r.error());
  std::string name(kTempPrefix);
  for (const std::byte b : bytes) {
    // Each random byte picks one of the 62 letters and digits, so a name is ".tmp" followed by six
    // such characters.
    name += kAlphabet[static_cast<unsigned>(b) % kAlphabet.size()];
  }
  return name;
}

std::expected<File, std::error_code> persist(TempFile temp_file,
                                             const std::filesystem::path& target) {
  // The data is forced to disk before the rename makes it visible under the target name; the sync
  // is retried when interrupted by a signal.
  while (fdatasync(temp_file.fd()) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  // One rename relative to the current directory for both names.
  if (renameat(AT_FDCWD, temp_file.path().c_str(), AT_FDCWD, target.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  // keep moves the File out, so the TempFile destructor no longer unlinks anything. The returned
  // descriptor now belongs to the renamed target.
  return std::move(temp_file).keep();
}

}  // namespace

std::string PathError::message() const {
  return "Cannot access " + to_lossy_utf8(path.native());
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor this object held is closed before it takes over the other's. The other is
    // left at -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop moves past what was written until
    // nothing is left. An EINTR simply retries.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<TempFile, std::error_code> TempFile::create_in(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    auto name = random_name();
    if (!name) return std::unexpected(name.error());
    std::filesystem::path path = dir / *name;
    // O_EXCL makes the open fail with EEXIST when the name is taken, so two callers never share a
    // file. Only that error retries with a fresh name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(std::move(path), File(fd));
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  // Reached only after kTempAttempts names in a row were all taken.
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The name this object owned is unlinked before it takes over the other's. As in the
    // destructor, only an open file counts as owning a name.
    if (file_.is_open()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    file_ = std::move(other.file_);
  }
  return *this;
}

TempFile::~TempFile() {
  // A moved-from or kept value has no open file and owns no name.
  if (file_.is_open()) ::unlink(path_.c_str());
}

// Callable only on an expiring value, as in std::move(temp).keep().
File TempFile::keep() && { return std::move(file_); }

std::expected<File, std::error_code> persist_temp_file(TempFile temp_file,
                                                       const std::filesystem::path& target) {
  return persist(std::move(temp_file), target);
}

std::expected<File, std::error_code> persist_content_addressed_temp_file(
    TempFile temp_file, std::filesystem::path target) {
  // Replacing an existing target is harmless: a file named by its content's
  // digest already holds these bytes.
  return persist(std::move(temp_file), target);
}

std::error_code not_a_regular_file() {
  static const FileUtilCategory category;
  // A function-local static gives one category object, so codes made by separate calls compare
  // equal.
  return {1, category};
}

std::expected<File, std::error_code> open_for_reading(const std::filesystem::path& path) {
  int fd;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  // Wrapping the descriptor right away closes it on every early return below.
  File file(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  // A directory yields EISDIR. A FIFO, device or socket yields not_a_regular_file.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());
  return file;
}

std::expected<std::string, std::error_code> read_to_end(const File& file, size_t max_bytes) {
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(last_error());
  // The file is refused by its reported size before anything is allocated. The size is checked
  // again after reading, since the file can grow in between. With a limit of 4, a 5-byte file
  // fails here with EFBIG, which compares equal to errc::file_too_large.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    return std::unexpected(std::error_code(EFBIG, std::generic_category()));
  }
  auto bytes = read_to_end(file);
  if (bytes && bytes->size() > max_bytes) return std::unexpected(std::error_code(EFBIG, std::generic_category()));
  return bytes;
}

std::expected<std::string, std::error_code> read_to_end(const File& file) {
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(last_error());
  std::string out;
  // The size comes from the file, which may be damaged or sparse: a buffer
  // that cannot be had is an error of this read, not the end of the process.
  try {
    // The buffer starts at the reported size. A file reporting 0 sends every byte through the
    // small buffer below.
    out.resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    for (;;) {
      // Past the size the file had (it grew, or has no size), read into a
      // small buffer: the usual end of file then costs no copy of the whole.
      char more[4096];
      // For a 5-byte file, the first read fills all 5 bytes, so filled equals the size. The next
      // read goes into more, returns 0 and ends the loop.
      const bool past_size = filled == out.size();
      char* into = past_size ? more : out.data() + filled;
      const size_t room = past_size ? sizeof more : out.size() - filled;
      const ssize_t n = ::read(file.fd(), into, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) break;
      if (past_size) out.append(more, static_cast<size_t>(n));
      filled += static_cast<size_t>(n);
    }
    // Shrinks the string when the file turned out shorter than its reported size.
    out.resize(filled);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  } catch (const std::length_error&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  return out;
}

std::expected<std::vector<std::string>, std::error_code> list_dir_names(const std::filesystem::path& dir) {
  // The unique_ptr calls closedir on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return std::unexpected(last_error());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(d.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

std::expected<void, PathError> remove_dir_contents(const std::filesystem::path& dir) {
  auto names = list_dir_names(dir);
  if (!names) return std::unexpected(PathError{dir, names.error()});
  // Only non-directories can be removed: unlink fails on a subdirectory, and that entry's path is
  // returned.
  for (const auto& name : *names) {
    std::filesystem::path path = dir / name;
    // An entry that went since the listing (another process emptying the
    // same directory) is as good as deleted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(PathError{std::move(path), last_error()});
    }
  }
  return {};
}

std::filesystem::path expand_home_path(std::string_view path_text) {
  // Only a leading "~/" expands; "~", "~x" and "~user/x" come back unchanged.
  if (path_text.size() < 2 || path_text.substr(0, 2) != "~/") return std::string(path_text);
  std::string home;
  // HOME wins when it is set and non-empty. Otherwise the password database entry of the real user
  // id is used.
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  // With no home found, the text is returned as given.
  if (home.empty()) return std::string(path_text);
  // With HOME=/h, "~/x" gives /h/x and "~/" gives "/h/".
  return std::filesystem::path(home) / std::string(path_text.substr(2));
}

std::expected<std::string, std::error_code> read_all(ByteReader& reader) {
  std::string out;
  std::vector<std::byte> buf(kCopyBufferSize);
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

std::expected<uint64_t, std::error_code> copy_async_to_sync(std::unique_ptr<ByteReader> reader,
                                                            File& file) {
  std::vector<std::byte> buf(kCopyBufferSize);
  uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buf);
    if (!n) return std::unexpected(n.error());
    // total counts the bytes written and is returned once a read yields 0.
    if (*n == 0) return total;
    const std::string_view chunk(reinterpret_cast<const char*>(buf.data()), *n);
    if (auto w = file.write_all(chunk); !w) return std::unexpected(w.error());
    total += *n;
  }
}

}  // namespace vz_lib::file_util

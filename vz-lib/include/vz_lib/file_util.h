// File-system helpers shared by the engine's stores: durable atomic
// replacement of files, emptying a directory, "~/" expansion, I/O errors that
// name their path, and copying a byte stream into a file. Paths are Linux
// byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vz_lib::file_util {

// An I/O failure together with the path it concerns.
// Displays as "Cannot access {path}"; `source` is the cause.
struct PathError {
  std::filesystem::path path;
  std::error_code source;

  std::string message() const;
};

// `context` of an I/O result: a value passes through, an I/O error becomes a
// PathError holding a copy of `path`.
template <typename T>
std::expected<T, PathError> context(std::expected<T, std::error_code> result,
                                    const std::filesystem::path& path) {
  if (result) return std::move(*result);
  return std::unexpected(PathError{path, result.error()});
}

// An open file descriptor, closed when the value is dropped.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Writes all bytes, resuming after short writes and EINTR.
  std::expected<void, std::error_code> write_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

// A new, empty file in a given directory under a name of its own (".tmp" and
// six random letters or digits), created exclusively. Unless persisted, the
// file is deleted from disk when the value is dropped.
class TempFile {
 public:
  // Fails with the I/O error of creating the file.
  static std::expected<TempFile, std::error_code> create_in(const std::filesystem::path& dir);

  TempFile(TempFile&& other) noexcept = default;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  File& file() { return file_; }
  int fd() const { return file_.fd(); }

  // Hands the open file to the caller and leaves the name on disk.
  File keep() &&;

 private:
  TempFile(std::filesystem::path path, File file) : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  File file_;
};

// Flushes the temporary file's data to the storage device (fdatasync,
// repeated on EINTR) and renames it onto `target`, replacing an existing file
// atomically. Returns the open file, now named `target`. On failure the
// temporary file is deleted and the I/O error returned. The directory itself
// is not synchronised.
std::expected<File, std::error_code> persist_temp_file(TempFile temp_file,
                                                       const std::filesystem::path& target);

// The same for a file named by a digest of its content, where an existing
// target already holds the same bytes.
std::expected<File, std::error_code> persist_content_addressed_temp_file(
    TempFile temp_file, std::filesystem::path target);

// The error of a path that names something other than a regular file (a
// FIFO, a device, a socket) where a regular file is read: "Not a regular file".
std::error_code not_a_regular_file();

// Opens the regular file `path` for reading (retrying EINTR) without ever
// waiting: a FIFO or device in its place fails with not_a_regular_file(), a
// directory with EISDIR; other failures are the open's error.
std::expected<File, std::error_code> open_for_reading(const std::filesystem::path& path);

// Everything from the file's position to its end, the buffer first sized
// from the file's length; fails with the first read error, or with ENOMEM
// when the content cannot be held in memory.
std::expected<std::string, std::error_code> read_to_end(const File& file);

// read_to_end for small metadata files: more than `max_bytes` fails with
// EFBIG ("File too large") before anything is read.
std::expected<std::string, std::error_code> read_to_end(const File& file, size_t max_bytes);

// The names of the entries of `dir` ("." and ".." left out), in listing
// order; fails with the I/O error of opening or reading the directory.
std::expected<std::vector<std::string>, std::error_code> list_dir_names(const std::filesystem::path& dir);

// Deletes every entry of `dir` as a file, in listing order, without recursion;
// an entry already gone when it is deleted counts as deleted. The first
// failure stops: a failure to list or read the directory names `dir`, a
// failure to delete an entry names that entry.
std::expected<void, PathError> remove_dir_contents(const std::filesystem::path& dir);

// "~/x" becomes the home directory joined with "x" ($HOME, else the account's
// home directory); every other text, or any text when no home directory is
// known, comes back unchanged.
std::filesystem::path expand_home_path(std::string_view path_text);

// A source of bytes read in chunks, such as a pipe or an object stream.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to buf.size() bytes; 0 means the end of the stream.
  virtual std::expected<size_t, std::error_code> read(std::span<std::byte> buf) = 0;
};

// Everything the reader gives, to its end; fails with the first read error.
std::expected<std::string, std::error_code> read_all(ByteReader& reader);

// Copies the reader to its end into `file` through one 16384-byte buffer,
// writing every chunk completely. Returns the number of bytes copied, or the
// first read or write error. The reader is released when the copy ends.
std::expected<uint64_t, std::error_code> copy_async_to_sync(std::unique_ptr<ByteReader> reader,
                                                            File& file);

}  // namespace vz_lib::file_util

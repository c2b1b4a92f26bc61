// A fresh directory for one test, removed with everything in it when the
// object goes (even read-only subdirectories a test made).
//
//   TempDir dir;                          // $TMPDIR (else /tmp)/omb-test-XXXXXX
//   dir.write("a/b.txt", "bytes");        // makes a/ as needed
//   std::string s = read_file(dir.path() / "a/b.txt");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrel_cli::testing {

class TempDir {
 public:
  // Creates the directory with mkdtemp; the name starts with `prefix`.
  // Throws std::runtime_error (failing the test) when it cannot.
  explicit TempDir(std::string_view prefix = "omb-test-");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, absolute and free of symbolic links.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes `bytes` to `relative` (under path()), creating parent directories
  // and replacing an existing file. Returns the full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating parent directories. Throws on failure.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// The whole contents of `file`. Throws std::runtime_error when it cannot be
// read.
std::string read_file(const std::filesystem::path& file);

// Removes `dir` recursively, first making every directory below it writable
// so that read-only ones do not stop the removal; errors are ignored.
void remove_tree(const std::filesystem::path& dir);

}  // namespace ombrel_cli::testing

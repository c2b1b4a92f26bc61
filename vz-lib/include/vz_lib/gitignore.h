// The ignore rules in force at a directory: one node per ignore file, each
// linked to the node of the nearest directory above whose file has
// patterns. Nodes are immutable and shared between threads.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vz_lib::gitignore {

struct IgnorePattern;

// An ignore file that exists as a regular file but cannot be read.
struct GitIgnoreError {
  std::filesystem::path path;
  std::error_code error;
};

class GitIgnoreFile {
 public:
  // No rules at all.
  static std::shared_ptr<const GitIgnoreFile> empty();

  // The node for the directory `prefix` (a repository path in internal form,
  // empty at the root) whose ignore file holds `content`.
  static std::shared_ptr<const GitIgnoreFile> chain(const std::shared_ptr<const GitIgnoreFile>& parent,
                                                    std::string prefix, std::string_view content);
  // The same from the file at `file`; a file that is missing or not a
  // regular file (after following links) gives `parent` itself.
  static std::expected<std::shared_ptr<const GitIgnoreFile>, GitIgnoreError> chain_file(
      const std::shared_ptr<const GitIgnoreFile>& parent, std::string prefix, const std::filesystem::path& file);

  // Whether the rules ignore `path` (internal form): the deepest node with a
  // matching pattern decides, and within a file the last matching pattern.
  bool is_ignored(std::string_view path, bool is_dir) const;

  GitIgnoreFile(std::vector<IgnorePattern> patterns, std::string prefix, std::shared_ptr<const GitIgnoreFile> parent);
  ~GitIgnoreFile();

 private:
  std::vector<IgnorePattern> patterns_;
  std::string prefix_;
  std::shared_ptr<const GitIgnoreFile> parent_;
};

}  // namespace vz_lib::gitignore

/*
 * Builds the chain of ignore files met while walking down a tree. Each node holds one file's
 * patterns, the directory prefix those patterns are relative to, and a shared link to the node
 * above. chain and chain_file add a node below an existing one. is_ignored walks from a node up
 * towards the head and lets the nearest file with a matching pattern decide.
 */
#include <sys/stat.h>

#include "gitignore/ignore_patterns.h"
#include "vz_lib/file_util.h"
#include "vz_lib/gitignore.h"

namespace vz_lib::gitignore {

GitIgnoreFile::GitIgnoreFile(std::vector<IgnorePattern> patterns, std::string prefix,
                             std::shared_ptr<const GitIgnoreFile> parent)
    : patterns_(std::move(patterns)), prefix_(std::move(prefix)), parent_(std::move(parent)) {}

GitIgnoreFile::~GitIgnoreFile() = default;

// The head of every chain: no patterns, no prefix, no parent.
std::shared_ptr<const GitIgnoreFile> GitIgnoreFile::empty() {
  return std::make_shared<const GitIgnoreFile>(std::vector<IgnorePattern>{}, std::string(), nullptr);
}

std::shared_ptr<const GitIgnoreFile> GitIgnoreFile::chain(const std::shared_ptr<const GitIgnoreFile>& parent,
                                                          std::string prefix, std::string_view content) {
  // A node without patterns is never linked below: chains hold nodes with
  // patterns, apart from their head.
  std::shared_ptr<const GitIgnoreFile> link = parent && parent->patterns_.empty() ? parent->parent_ : parent;
  return std::make_shared<const GitIgnoreFile>(parse_ignore_patterns(content), std::move(prefix), std::move(link));
}

std::expected<std::shared_ptr<const GitIgnoreFile>, GitIgnoreError> GitIgnoreFile::chain_file(
    const std::shared_ptr<const GitIgnoreFile>& parent, std::string prefix, const std::filesystem::path& file) {
  struct stat status;
  // A missing path, a directory, a FIFO or a dangling symlink counts as no file and returns the
  // parent unchanged. stat follows symlinks, so a link to a regular file is read.
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return parent;
  auto opened = file_util::open_for_reading(file);
  if (!opened) return std::unexpected(GitIgnoreError{file, opened.error()});
  auto content = file_util::read_to_end(*opened);
  if (!content) return std::unexpected(GitIgnoreError{file, content.error()});
  return chain(parent, std::move(prefix), *content);
}

bool GitIgnoreFile::is_ignored(std::string_view path, bool is_dir) const {
  // Nearer nodes are tried first, and the first node with any matching pattern answers, so a
  // deeper file's '!' pattern overrides an ignore from above.
  for (const GitIgnoreFile* node = this; node != nullptr; node = node->parent_.get()) {
    std::string_view relative = path;
    if (!node->prefix_.empty()) {
      // The path must lie strictly under the prefix: with prefix "a", the path "a/x" gives "x",
      // while "a", "a/" and "ab/x" skip this node.
      if (path.size() <= node->prefix_.size() + 1 || !path.starts_with(node->prefix_) ||
          path[node->prefix_.size()] != '/') {
        continue;
      }
      relative = path.substr(node->prefix_.size() + 1);
    }
    // Within one node the last matching pattern wins, because last_match scans the patterns in
    // reverse.
    if (const IgnorePattern* pattern = last_match(node->patterns_, relative, is_dir)) return !pattern->negated;
  }
  return false;
}

}  // namespace vz_lib::gitignore

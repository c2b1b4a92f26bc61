#include "vcs/working_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/unique_fd.h"

namespace ombrel_cli {
namespace {

using Entry = std::expected<std::optional<WorkingEntry>, IoError>;

int open_retrying(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What the failure `errnum` on the way to `path` means: nothing there for
// ENOENT and ENOTDIR (a leading component that is a file, or a link, which
// is never followed), else the error that kept the entry from being read.
Entry absent_or_error(std::string_view path, int errnum) {
  if (errnum == ENOENT || errnum == ENOTDIR) return std::nullopt;
  return std::unexpected(IoError::custom(fmt::format("cannot read {}: {}", path, system_error_text(errnum))));
}

}  // namespace

Entry read_working_entry(const std::filesystem::path& root, std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  UniqueFd dir(open_retrying(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY));
  if (!dir.open()) return absent_or_error(path, errno);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY refuses.
    UniqueFd next(open_retrying(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (!next.open()) return absent_or_error(path, errno);
    dir = std::move(next);
  }

  const char* name = parts.back().c_str();
  struct stat st;
  if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return absent_or_error(path, errno);
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dir.get(), name, target.data(), target.size());
      if (n < 0) return absent_or_error(path, errno);
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        return WorkingEntry{WorkingEntry::Kind::kSymlink, std::move(target), false};
      }
      target.resize(target.size() * 2);
    }
  }
  // A directory where a file was means the file is gone, as for git.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const bool executable = (st.st_mode & S_IXUSR) != 0;
  // Non-blocking, should the entry have been swapped for a pipe meanwhile.
  UniqueFd file(open_retrying(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!file.open()) return absent_or_error(path, errno);
  auto bytes = read_fd_to_end(file.get(), static_cast<size_t>(st.st_size));
  if (!bytes) return absent_or_error(path, bytes.error().raw_os_error().value_or(EIO));
  return WorkingEntry{WorkingEntry::Kind::kFile, std::move(*bytes), executable};
}

}  // namespace ombrel_cli

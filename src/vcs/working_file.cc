#include "vcs/working_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

int open_retrying(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string read_all(int fd) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return n == 0 ? bytes : std::string();
    }
  }
}

}  // namespace

std::optional<WorkingEntry> read_working_entry(const std::filesystem::path& root, std::string_view path) {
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
  if (!dir.open()) return std::nullopt;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY refuses.
    UniqueFd next(open_retrying(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (!next.open()) return std::nullopt;
    dir = std::move(next);
  }

  const char* name = parts.back().c_str();
  struct stat st;
  if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dir.get(), name, target.data(), target.size());
      if (n < 0) return WorkingEntry{WorkingEntry::Kind::kSymlink, {}, false};
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        return WorkingEntry{WorkingEntry::Kind::kSymlink, std::move(target), false};
      }
      target.resize(target.size() * 2);
    }
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const bool executable = (st.st_mode & S_IXUSR) != 0;
  // Non-blocking, should the entry have been swapped for a pipe meanwhile.
  UniqueFd file(open_retrying(dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!file.open()) return WorkingEntry{WorkingEntry::Kind::kFile, {}, executable};
  return WorkingEntry{WorkingEntry::Kind::kFile, read_all(file.get()), executable};
}

std::optional<std::string> read_working_file(const std::filesystem::path& root, std::string_view path) {
  auto entry = read_working_entry(root, path);
  if (!entry) return std::nullopt;
  return to_utf8_lossy(entry->bytes);
}

}  // namespace ombrel_cli

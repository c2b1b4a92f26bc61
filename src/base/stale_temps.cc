#include "base/stale_temps.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii_digits.h"
#include "base/random_text.h"

namespace ombrel_cli {

namespace {

bool all_alphanumeric(std::string_view text) {
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool is_legacy_name(std::string_view name, const TempNames& names) {
  return !names.legacy_prefix.empty() && name.size() == names.legacy_prefix.size() + names.random_length &&
         name.starts_with(names.legacy_prefix) && all_alphanumeric(name.substr(names.legacy_prefix.size()));
}

// Whether `pid` names no process on this system. A process of another user
// (EPERM) is running.
bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the entry's maker is gone by the test that needs no lock: its
// process is not running here, or, for a legacy name, the entry is old.
bool gone_without_lock(const std::optional<pid_t>& owner, const struct stat& st, const TempNames& names) {
  if (owner) return process_gone(*owner);
  const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  return st.st_uid == ::geteuid() && std::chrono::system_clock::now() - modified >= names.legacy_age;
}

bool try_lock(const UniqueFd& fd) { return fd.open() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0; }

// The lock of a killed maker's entry, taken; nothing while the maker runs
// or when that cannot be told.
std::optional<UniqueFd> take_killed_lock(const std::filesystem::path& path, const std::optional<pid_t>& owner,
                                         const struct stat& st, const TempNames& names) {
  constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (!names.directories) {
    UniqueFd file(::open(path.c_str(), kOpen));
    if (!try_lock(file) || !gone_without_lock(owner, st, names)) return std::nullopt;
    return file;
  }
  const std::filesystem::path lock_path = path / kTempLockName;
  UniqueFd lock(::open(lock_path.c_str(), kOpen));
  if (lock.open()) {
    if (!try_lock(lock)) return std::nullopt;
    return lock;
  }
  if (errno != ENOENT || !gone_without_lock(owner, st, names)) return std::nullopt;
  // An earlier version's directory: made ours before it goes, so that a
  // maker that has only just made it fails to lock it instead of losing it.
  UniqueFd claimed(::open(lock_path.c_str(), kOpen | O_CREAT | O_EXCL, 0600));
  if (!try_lock(claimed)) return std::nullopt;
  return claimed;
}

}  // namespace

std::expected<std::string, IoError> new_temp_name(const TempNames& names) {
  auto random = random_alphanumeric(names.random_length);
  if (!random) return std::unexpected(random.error());
  return fmt::format("{}{}.{}", names.prefix, ::getpid(), *random);
}

std::optional<pid_t> temp_name_owner(std::string_view name, const TempNames& names) {
  if (!name.starts_with(names.prefix)) return std::nullopt;
  name.remove_prefix(names.prefix.size());
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != names.random_length) return std::nullopt;
  const std::string_view digits = name.substr(0, dot);
  if (digits.empty() || digits.size() > 10 || digits.front() == '0' || !all_ascii_digits(digits) ||
      !all_alphanumeric(name.substr(dot + 1))) {
    return std::nullopt;
  }
  long long pid = 0;
  for (char c : digits) pid = pid * 10 + (c - '0');
  if (pid > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::expected<UniqueFd, IoError> lock_temp_file(int fd) {
  if (::flock(fd, LOCK_EX) != 0) return std::unexpected(IoError::last_os_error());
  // The lock belongs to the open file, which the copy keeps open.
  UniqueFd holder(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!holder.open()) return std::unexpected(IoError::last_os_error());
  return holder;
}

std::expected<UniqueFd, IoError> lock_temp_dir(const std::filesystem::path& dir) {
  const std::filesystem::path lock_path = dir / kTempLockName;
  UniqueFd lock(::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.open()) return std::unexpected(IoError::last_os_error());
  // A remover that locked the file first took the directory for a killed
  // process's and removed it: once the lock is ours, the name shows whether
  // the file is still the directory's.
  if (::flock(lock.get(), LOCK_EX) != 0) return std::unexpected(IoError::last_os_error());
  struct stat held {}, named {};
  if (::fstat(lock.get(), &held) != 0) return std::unexpected(IoError::last_os_error());
  if (::lstat(lock_path.c_str(), &named) != 0) return std::unexpected(IoError::last_os_error());
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return std::unexpected(IoError::from_os(ENOENT));
  return lock;
}

void remove_stale_temps(const std::filesystem::path& dir, const TempNames& names, const SalvageTemp& salvage) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    const std::optional<pid_t> owner = temp_name_owner(name, names);
    const bool legacy = !owner && is_legacy_name(name, names);
    if (!owner && !legacy) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (names.directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    const std::optional<UniqueFd> lock = take_killed_lock(path, owner, st, names);
    if (!lock) continue;
    if (salvage && !salvage(path)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace ombrel_cli

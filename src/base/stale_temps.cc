#include "base/stale_temps.h"

#include <cerrno>
#include <climits>

#include <fmt/format.h>
#include <signal.h>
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

void remove_stale_temps(const std::filesystem::path& dir, const TempNames& names) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  const auto now = std::chrono::system_clock::now();
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    const std::optional<pid_t> owner = temp_name_owner(name, names);
    const bool legacy = !owner && is_legacy_name(name, names);
    if (!owner && !legacy) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (names.directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    if (owner && !process_gone(*owner)) continue;
    if (legacy) {
      const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
      if (st.st_uid != ::geteuid() || now - modified < names.legacy_age) continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace ombrel_cli

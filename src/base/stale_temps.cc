#include "base/stale_temps.h"

#include <cerrno>
#include <chrono>
#include <climits>

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii_digits.h"
#include "base/random_text.h"

namespace ombrel_cli {

namespace {

constexpr std::string_view kPrefix = ".omb-tmp.";
constexpr size_t kRandomLength = 8;
constexpr std::string_view kLegacyPrefix = ".tmp";
// Older than any save: a save writes a few kilobytes and syncs them.
constexpr std::chrono::seconds kLegacyStaleAge{60};

bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_alphanumeric(std::string_view text) {
  for (char c : text) {
    if (!is_alphanumeric(c)) return false;
  }
  return true;
}

bool is_legacy_name(std::string_view name) {
  return name.size() == kLegacyPrefix.size() + kRandomLength && name.starts_with(kLegacyPrefix) &&
         all_alphanumeric(name.substr(kLegacyPrefix.size()));
}

// Whether `pid` names no process on this system. A process of another user
// (EPERM) is running.
bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::expected<std::string, IoError> new_temp_name() {
  auto random = random_alphanumeric(kRandomLength);
  if (!random) return std::unexpected(random.error());
  return fmt::format("{}{}.{}", kPrefix, ::getpid(), *random);
}

std::optional<pid_t> temp_name_owner(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != kRandomLength) return std::nullopt;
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

void remove_stale_temps(const std::filesystem::path& dir, StaleTempOptions options) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  const auto now = std::chrono::system_clock::now();
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    const std::optional<pid_t> owner = temp_name_owner(name);
    const bool legacy = !owner && options.own_directory && is_legacy_name(name);
    if (!owner && !legacy) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (owner && !process_gone(*owner)) continue;
    if (legacy) {
      const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
      if (st.st_uid != ::geteuid() || now - modified < kLegacyStaleAge) continue;
    }
    ::unlink(path.c_str());
  }
}

}  // namespace ombrel_cli

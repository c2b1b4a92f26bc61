/*
 * Reads the tree-state settings from stacked configuration and decides whether the working copy
 * respects the executable bit. `try_from_config` reads its keys in a fixed order and stops at the
 * first error. The watchman trigger key is read only when the backend is "watchman".
 * `resolve_respect_exec_bit` answers "ignore" and "respect" directly and probes the state
 * directory for "auto". The config decoders map words to ExecChangeSetting and EolConversionMode
 * by their position in a word list.
 */
#include "vz_lib/tree_state_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "vz_lib/file_util.h"
#include "vz_lib/settings.h"

namespace vz_lib::local_working_copy {

namespace {

enum class MonitorKind { kNone, kWatchman };

// Matching is case-sensitive, so "Watchman" is an unknown kind. "test" is refused with its own
// text.
std::expected<MonitorKind, std::string> decode_monitor_kind(const config::ConfigItem& value) {
  auto text = config::ConfigDecode<std::string>::decode(value);
  if (!text) return std::unexpected(std::move(text.error()));
  if (*text == "none") return MonitorKind::kNone;
  if (*text == "watchman") return MonitorKind::kWatchman;
  if (*text == "test") return std::unexpected(std::string("Cannot use test fsmonitor in real repository"));
  return std::unexpected("Unknown fsmonitor kind: " + *text);
}

// Retries only on EINTR; on failure errno is still the one from the last `fchmod`.
int fchmod_retrying(int fd, mode_t mode) {
  int rc;
  do {
    rc = ::fchmod(fd, mode);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::expected<TreeStateSettings, config::ConfigGetError> TreeStateSettings::try_from_config(
    const config::StackedConfig& config) {
  TreeStateSettings out;
  auto style = config.get<conflicts::ConflictMarkerStyle>("ui.conflict-marker-style");
  if (!style) return std::unexpected(std::move(style.error()));
  out.conflict_marker_style = *style;
  auto eol_mode = config.get<eol::EolConversionMode>("working-copy.eol-conversion");
  if (!eol_mode) return std::unexpected(std::move(eol_mode.error()));
  out.eol_conversion_mode = *eol_mode;
  auto exec = config.get<ExecChangeSetting>("working-copy.exec-bit-change");
  if (!exec) return std::unexpected(std::move(exec.error()));
  out.exec_change_setting = *exec;
  // The custom decoder's error text becomes the cause of the resulting error.
  auto kind = config.get_value_with<MonitorKind>("fsmonitor.backend", decode_monitor_kind);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The trigger key is required only here; when it is missing, the result is a not-found error.
  if (*kind == MonitorKind::kWatchman) {
    auto trigger = config.get<bool>("fsmonitor.watchman.register-snapshot-trigger");
    if (!trigger) return std::unexpected(std::move(trigger.error()));
    out.fsmonitor_settings = fsmonitor::FsmonitorWatchman{*trigger};
  } else {
    out.fsmonitor_settings = fsmonitor::FsmonitorNone{};
  }
  return out;
}

std::expected<TreeStateSettings, config::ConfigGetError> TreeStateSettings::try_from_user_settings(
    const settings::UserSettings& settings) {
  return try_from_config(settings.config());
}

// Toggles the owner execute bit on a fresh file and checks that the change held. For example, mode
// 0600 asks for 0700, and reading back 0600 answers false. Open or stat failures answer true, and
// so does any `fchmod` error other than EACCES or EPERM.
bool check_executable_bit_support(const std::filesystem::path& dir) {
  // An unnamed file, so nothing is left behind whatever happens.
  file_util::File file(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.is_open()) return true;
  struct stat before;
  if (::fstat(file.fd(), &before) != 0) return true;
  // The mask drops the file-type bits so that only permission bits are compared.
  mode_t wanted = (before.st_mode ^ S_IXUSR) & 07777;
  if (fchmod_retrying(file.fd(), wanted) != 0) return errno != EACCES && errno != EPERM;
  struct stat after;
  if (::fstat(file.fd(), &after) != 0) return true;
  return (after.st_mode & 07777) == wanted;
}

bool resolve_respect_exec_bit(ExecChangeSetting setting, const std::filesystem::path& state_dir) {
  switch (setting) {
    case ExecChangeSetting::kIgnore:
      return false;
    case ExecChangeSetting::kRespect:
      return true;
    case ExecChangeSetting::kAuto:
      break;
  }
  return check_executable_bit_support(state_dir);
}

}  // namespace vz_lib::local_working_copy

namespace vz_lib::config {

std::expected<local_working_copy::ExecChangeSetting, std::string>
ConfigDecode<local_working_copy::ExecChangeSetting>::decode(const ConfigItem& value) {
  // The word order must follow the enum's order: ignore 0, respect 1, auto 2.
  static constexpr std::array<std::string_view, 3> kWords = {"ignore", "respect", "auto"};
  auto index = decode_enum_index(value, kWords);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<local_working_copy::ExecChangeSetting>(*index);
}

std::expected<eol::EolConversionMode, std::string> ConfigDecode<eol::EolConversionMode>::decode(
    const ConfigItem& value) {
  // Same rule: none 0, input 1, input-output 2.
  static constexpr std::array<std::string_view, 3> kWords = {"none", "input", "input-output"};
  auto index = decode_enum_index(value, kWords);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<eol::EolConversionMode>(*index);
}

}  // namespace vz_lib::config

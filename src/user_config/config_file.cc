// config.json on disk: where it lives, its written form, load, save, remove.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/home_dir.h"
#include "base/json_writer.h"
#include "base/text_input.h"
#include "user_config/config.h"

namespace ombrel_cli::user_config {

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// One "  \"key\": " line start at the given indentation.
void begin_member(std::string& out, int indent, std::string_view key, bool first) {
  if (!first) out += ",";
  out += "\n";
  out.append(static_cast<size_t>(indent), ' ');
  append_json_string(out, key);
  out += ": ";
}

void append_optional_text(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

void append_optional_bool(std::string& out, const std::optional<bool>& value) {
  out += value ? (*value ? "true" : "false") : "null";
}

void append_preference(std::string& out, const SwitchPreference& preference) {
  if (const bool* flag = std::get_if<bool>(&preference.value)) {
    out += *flag ? "true" : "false";
  } else {
    append_json_string(out, std::get<std::string>(preference.value));
  }
}

// Opens a section and writes the four fields both sections have.
template <class Section>
void begin_section(std::string& out, const Section& section) {
  out += "{";
  begin_member(out, 4, "provider", true);
  append_optional_text(out, section.provider);
  begin_member(out, 4, "model", false);
  append_optional_text(out, section.model);
  begin_member(out, 4, "thinking", false);
  append_optional_text(out, section.thinking);
  begin_member(out, 4, "fast", false);
  append_optional_bool(out, section.fast);
}

// Creates `dir` and its missing ancestors, each with mode 0700 exactly.
ConfigResult<> create_private_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirMode) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(ConfigError::io(IoError::last_os_error()));
    }
    // The umask may have taken owner bits away.
    ::chmod(it->c_str(), kPrivateDirMode);
  }
  return {};
}

// Writes `bytes` to `path` by atomic replacement, leaving mode 0600. With
// `keep_existing`, a file already at `path` is an EEXIST failure instead.
ConfigResult<> write_private_file(const std::filesystem::path& path, std::string_view bytes,
                                  bool keep_existing = false) {
  auto written =
      write_file_atomic(path, bytes, AtomicWriteOptions{.private_file = true, .keep_existing = keep_existing, .own_directory = true});
  if (!written) return std::unexpected(ConfigError::io(written.error()));
  if (::chmod(path.c_str(), kPrivateFileMode) != 0) {
    return std::unexpected(ConfigError::io(IoError::last_os_error()));
  }
  return {};
}

// The n-th name a backup of `path` may take: "config.json.bak", then
// "config.json.bak.1", "config.json.bak.2", ...
std::filesystem::path backup_name(const std::filesystem::path& path, unsigned n) {
  const std::string first = path.parent_path() / kConfigBackupFileName;
  return n == 0 ? first : first + "." + std::to_string(n);
}

// Makes a backup of `path` under its first free backup name with
// `make(name)`, which fails with EEXIST when the name is taken; earlier
// backups are never replaced. Returns the name used.
template <class Make>
ConfigResult<std::filesystem::path> make_new_backup(const std::filesystem::path& path, const Make& make) {
  constexpr unsigned kMaxBackups = 10000;
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path backup = backup_name(path, n);
    auto kept = make(backup);
    if (kept) return backup;
    const ConfigError& failure = kept.error();
    const bool taken = failure.kind() == ConfigError::Kind::Io && failure.io_error().raw_os_error() == EEXIST;
    if (!taken || n + 1 == kMaxBackups) return std::unexpected(failure);
  }
}

// A second name for the file at `path` (the file a symbolic link there
// names), private like config.json itself.
ConfigResult<> link_private_file(const std::filesystem::path& path, const std::filesystem::path& backup) {
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
      ::chmod(backup.c_str(), kPrivateFileMode) != 0) {
    return std::unexpected(ConfigError::io(IoError::last_os_error()));
  }
  return {};
}

// Before an unreadable config.json is replaced, its bytes go to a new
// backup file, so that nothing the user stored is lost silently. A file
// too large to be read is kept by a second link to it instead of a copy.
ConfigResult<> keep_unreadable_copy(const std::filesystem::path& path, std::FILE* warnings) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // nothing there to lose
  auto loaded = load_config_from(path);
  if (loaded) return {};

  const auto cannot_keep = [&](const std::string& cause) {
    return std::unexpected(ConfigError::io(
        IoError::custom(fmt::format("failed to keep a copy of unreadable {}: {}", path.string(), cause))));
  };
  ConfigResult<std::filesystem::path> backup;
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kOwnFileMaxBytes) {
    backup = make_new_backup(path, [&](const std::filesystem::path& name) { return link_private_file(path, name); });
  } else {
    auto bytes = read_regular_file(path);
    if (!bytes) return cannot_keep(bytes.error().message());
    backup = make_new_backup(path, [&](const std::filesystem::path& name) {
      return write_private_file(name, *bytes, /*keep_existing=*/true);
    });
  }
  if (!backup) return cannot_keep(backup.error().message());
  if (warnings != nullptr) {
    fmt::print(warnings, "warning: {} could not be read ({}); its old content was saved to {}\n",
               path.string(), loaded.error().message(), backup->string());
    std::fflush(warnings);
  }
  return {};
}

}  // namespace

std::string config_text(const OmbrelConfig& config) {
  std::string out = "{";
  begin_member(out, 2, "webUrl", true);
  append_optional_text(out, config.web_url);
  begin_member(out, 2, "apiEndpoint", false);
  append_optional_text(out, config.api_endpoint);
  begin_member(out, 2, "platformUrl", false);
  append_optional_text(out, config.platform_url);
  begin_member(out, 2, "apiKey", false);
  append_optional_text(out, config.api_key);

  begin_member(out, 2, "ai", false);
  begin_section(out, config.ai);
  begin_member(out, 4, "tokens", false);
  if (config.ai.tokens.empty()) {
    out += "{}";
  } else {
    out += "{";
    bool first = true;
    for (const auto& [provider, token] : config.ai.tokens) {
      begin_member(out, 6, provider, first);
      append_json_string(out, token);
      first = false;
    }
    out += "\n    }";
  }
  out += "\n  }";

  begin_member(out, 2, "agent", false);
  begin_section(out, config.agent);
  begin_member(out, 4, "skillInstall", false);
  append_optional_text(out, config.agent.skill_install);
  out += "\n  }";

  if (config.telemetry) {
    begin_member(out, 2, "telemetry", false);
    append_preference(out, *config.telemetry);
  }
  if (config.update_check) {
    begin_member(out, 2, "updateCheck", false);
    append_preference(out, *config.update_check);
  }
  out += "\n}";
  return out;
}

ConfigResult<std::filesystem::path> config_dir() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::optional<std::string> home_dir = home_directory();
    if (!home_dir) return std::unexpected(ConfigError::no_config_dir());
    base = std::filesystem::path(*home_dir) / ".config";
  }
  return base / kConfigDirName;
}

ConfigResult<std::filesystem::path> config_path() {
  auto dir = config_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kConfigFileName;
}

ConfigResult<OmbrelConfig> load_config_from(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return OmbrelConfig::defaults();
  auto text = read_regular_text_file(path);
  if (!text) return std::unexpected(ConfigError::io(text.error()));
  auto config = parse_config_text(*text);
  if (!config) return std::unexpected(ConfigError::json(config.error()));
  return std::move(*config);
}

ConfigResult<OmbrelConfig> load_config() {
  auto path = config_path();
  if (!path) return std::unexpected(path.error());
  return load_config_from(*path);
}

OmbrelConfig load_config_or_default() {
  auto config = load_config();
  return config ? std::move(*config) : OmbrelConfig::defaults();
}

ConfigResult<> save_config_to(const std::filesystem::path& path, const OmbrelConfig& config,
                              std::FILE* warnings) {
  auto made = create_private_dirs(path.parent_path());
  if (!made) return made;
  auto kept = keep_unreadable_copy(path, warnings);
  if (!kept) return kept;
  return write_private_file(path, config_text(config));
}

ConfigResult<> save_config(const OmbrelConfig& config) {
  auto path = config_path();
  if (!path) return std::unexpected(path.error());
  return save_config_to(*path, config, stderr);
}

ConfigResult<bool> remove_config() {
  auto path = config_path();
  if (!path) return std::unexpected(path.error());
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return false;
  // Settings the user wrote into a file that cannot be read are not lost
  // silently by a delete either.
  if (auto kept = keep_unreadable_copy(*path, stderr); !kept) return std::unexpected(kept.error());
  if (::unlink(path->c_str()) != 0) return std::unexpected(ConfigError::io(IoError::last_os_error()));
  return true;
}

}  // namespace ombrel_cli::user_config

/*
 * Decides whether a git directory may be opened, and with which hash kind. read_repo_layout first
 * resolves a 'gitdir:' link file, then finds the common directory from a 'commondir' file. It
 * checks that HEAD, objects and refs exist before starting the library and reading the layered
 * configuration. check_config then refuses settings in kInterpreted that cannot be parsed, format
 * versions other than 0 and 1, and object formats other than sha1 and sha256. Under version 1 it
 * also refuses any extension not in kKnownExtensions.
 */
#include "git/repo_config.h"

#include <git2.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "common/ascii_case.h"
#include "git/libgit2_handles.h"
#include "vz_lib/file_util.h"

namespace vz_lib::git_backend {
namespace {

namespace fs = std::filesystem;

// Adds the library's last error message when one exists; otherwise the context stands alone.
RepoError library_error(std::string_view context) {
  const git_error* e = git_error_last();
  return RepoError{e && e->message ? fmt::format("{}: {}", context, e->message) : std::string(context)};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  auto file = file_util::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return file_util::read_to_end(*file, 1 << 16);
}

// Drops only trailing newlines and carriage returns, so 'gitdir: x\r\n' gives 'gitdir: x'.
std::string_view trim_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A file "gitdir: <path>" in place of a git directory names the directory.
RepoResult<fs::path> follow_git_link(const fs::path& git_dir) {
  std::error_code ec;
  // A directory, or a path that cannot be inspected, passes through unchanged; is_git_dir rejects
  // it later if it is not a git directory.
  if (!fs::is_regular_file(git_dir, ec)) return git_dir;
  auto text = read_file(git_dir);
  if (!text) return std::unexpected(RepoError{fmt::format("cannot read {}: {}", git_dir.string(), text.error().message())});
  const std::string_view line = trim_line_end(*text);
  if (!line.starts_with("gitdir: ")) return std::unexpected(RepoError{fmt::format("invalid git link file {}", git_dir.string())});
  // 8 is the length of 'gitdir: '. A relative target is taken from the link's own directory, so
  // '/w/link' holding 'gitdir: repo/.git' gives '/w/repo/.git'.
  const fs::path target(line.substr(8));
  return target.is_absolute() ? target : git_dir.parent_path() / target;
}

// Without a commondir file the directory is its own common directory. A relative name is joined to
// dir without being normalised.
RepoResult<fs::path> common_dir_of(const fs::path& dir) {
  auto text = read_file(dir / "commondir");
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return dir;
    return std::unexpected(RepoError{fmt::format("cannot read {}: {}", (dir / "commondir").string(), text.error().message())});
  }
  const fs::path named(trim_line_end(*text));
  return named.is_absolute() ? named : dir / named;
}

// Any filesystem error counts as false.
bool is_git_dir(const fs::path& dir, const fs::path& common) {
  std::error_code ec;
  return fs::is_regular_file(dir / "HEAD", ec) && fs::is_directory(common / "objects", ec) &&
         fs::is_directory(common / "refs", ec);
}

// The repository's configuration: system, user and repository files, each
// parsed in full (a file that does not parse fails here).
RepoResult<git_config*> open_config(const fs::path& common) {
  // git_config_open_default gathers the system and user files. The repository's file is added at
  // the local level only when it exists, so a repository without one still opens. The caller
  // receives the snapshot and must free it with git_config_free.
  git_config* config = nullptr;
  if (git_config_open_default(&config) < 0) return std::unexpected(library_error("cannot read the git configuration"));
  Owned<git_config, git_config_free> owned(config);
  const fs::path local = common / "config";
  std::error_code ec;
  if (fs::exists(local, ec) &&
      git_config_add_file_ondisk(config, local.c_str(), GIT_CONFIG_LEVEL_LOCAL, nullptr, 0) < 0) {
    return std::unexpected(library_error(fmt::format("cannot read {}", local.string())));
  }
  git_config* snapshot = nullptr;
  if (git_config_snapshot(&snapshot, config) < 0) return std::unexpected(library_error("cannot read the git configuration"));
  return snapshot;
}

// Any failure, an absent key included, gives nullopt, so a setting that is not present is never
// checked.
std::optional<std::string> get_string(const git_config* config, const char* key) {
  git_buf buf = GIT_BUF_INIT;
  if (git_config_get_string_buf(&buf, config, key) < 0) return std::nullopt;
  std::string value(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  return value;
}

RepoError invalid(std::string_view key, std::string_view value, std::string_view expected) {
  return RepoError{fmt::format("invalid value for {}: '{}' is not {}", key, value, expected)};
}

enum class ValueKind { kBool, kBoolOrAlways, kLevel, kSize };
struct Interpreted {
  const char* key;
  ValueKind kind;
};
// The settings that reading and writing objects and references interpret.
constexpr std::array kInterpreted{
    Interpreted{"core.bare", ValueKind::kBool},
    Interpreted{"core.filemode", ValueKind::kBool},
    Interpreted{"core.symlinks", ValueKind::kBool},
    Interpreted{"core.ignorecase", ValueKind::kBool},
    Interpreted{"core.precomposeunicode", ValueKind::kBool},
    Interpreted{"core.fsyncobjectfiles", ValueKind::kBool},
    Interpreted{"core.logallrefupdates", ValueKind::kBoolOrAlways},
    Interpreted{"core.compression", ValueKind::kLevel},
    Interpreted{"core.loosecompression", ValueKind::kLevel},
    Interpreted{"core.bigfilethreshold", ValueKind::kSize},
};

// For kBoolOrAlways, 'always' in any case passes and anything else must be a boolean. Levels must
// be integers from -1 to 9, and sizes non-negative integers. git_config_parse_int64 takes k, m and
// g suffixes, so '512m' passes.
RepoResult<void> check_value(const Interpreted& setting, const std::string& value) {
  switch (setting.kind) {
    case ValueKind::kBoolOrAlways:
      if (common::ascii_lowercase(value) == "always") return {};
      [[fallthrough]];
    case ValueKind::kBool: {
      int b = 0;
      if (git_config_parse_bool(&b, value.c_str()) < 0) return std::unexpected(invalid(setting.key, value, "a boolean"));
      return {};
    }
    case ValueKind::kLevel: {
      int64_t n = 0;
      if (git_config_parse_int64(&n, value.c_str()) < 0 || n < -1 || n > 9) {
        return std::unexpected(invalid(setting.key, value, "a compression level from -1 to 9"));
      }
      return {};
    }
    case ValueKind::kSize: {
      int64_t n = 0;
      if (git_config_parse_int64(&n, value.c_str()) < 0 || n < 0) return std::unexpected(invalid(setting.key, value, "a size"));
      return {};
    }
  }
  return {};
}

// Extensions git knows; with format version 1 any other one refuses the repository.
constexpr std::array<std::string_view, 6> kKnownExtensions{"noop", "noop-v1", "objectformat",
                                                           "preciousobjects", "partialclone", "worktreeconfig"};

RepoResult<HashKind> check_config(const git_config* config) {
  for (const auto& setting : kInterpreted) {
    if (auto value = get_string(config, setting.key)) {
      if (auto ok = check_value(setting, *value); !ok) return std::unexpected(ok.error());
    }
  }
  // An absent version counts as 0, which is why the object format check below can refuse it.
  int64_t version = 0;
  if (auto text = get_string(config, "core.repositoryformatversion")) {
    if (git_config_parse_int64(&version, text->c_str()) < 0) {
      return std::unexpected(invalid("core.repositoryformatversion", *text, "a number"));
    }
    if (version < 0 || version > 1) {
      return std::unexpected(RepoError{fmt::format("unsupported repository format version {}", version)});
    }
  }
  HashKind kind = HashKind::kSha1;
  if (auto format = get_string(config, "extensions.objectformat")) {
    // This reads version, so the format version must be parsed before the object format.
    if (version == 0) return std::unexpected(RepoError{"extensions.objectformat needs repository format version 1"});
    if (*format == "sha256") {
      kind = HashKind::kSha256;
    } else if (*format != "sha1") {
      return std::unexpected(invalid("extensions.objectformat", *format, "an object format (sha1 or sha256)"));
    }
  }
  if (version == 1) {
    // Every entry, picked by its name here: the library's own pattern
    // iterator leaves the match data of each entry it tests allocated.
    // Entry names arrive with section and key lower-cased.
    Owned<git_config_iterator, git_config_iterator_free> it;
    if (git_config_iterator_new(&it.ptr, config) < 0) {
      return std::unexpected(library_error("cannot read the git configuration"));
    }
    constexpr std::string_view kSection = "extensions.";
    git_config_entry* entry = nullptr;
    while (git_config_next(&entry, it.ptr) == 0) {
      const std::string_view key(entry->name);
      // Only entries under 'extensions.' are checked; the rest of the name must be in
      // kKnownExtensions, so 'extensions.frobnicate' is refused.
      if (!key.starts_with(kSection)) continue;
      const std::string name = common::ascii_lowercase(key.substr(kSection.size()));
      if (std::find(kKnownExtensions.begin(), kKnownExtensions.end(), name) == kKnownExtensions.end()) {
        return std::unexpected(RepoError{fmt::format("unknown repository extension: {}", name)});
      }
    }
  }
  return kind;
}

}  // namespace

// The filesystem checks need no library, and start_library runs before the first configuration
// call. The snapshot is held in owned while check_config reads it.
RepoResult<RepoLayout> read_repo_layout(const fs::path& git_dir) {
  auto dir = follow_git_link(git_dir);
  if (!dir) return std::unexpected(dir.error());
  auto common = common_dir_of(*dir);
  if (!common) return std::unexpected(common.error());
  if (!is_git_dir(*dir, *common)) return std::unexpected(RepoError{fmt::format("not a git directory: {}", git_dir.string())});
  start_library();
  auto config = open_config(*common);
  if (!config) return std::unexpected(config.error());
  Owned<git_config, git_config_free> owned(*config);
  auto kind = check_config(owned.ptr);
  if (!kind) return std::unexpected(kind.error());
  return RepoLayout{*kind, *common};
}

}  // namespace vz_lib::git_backend

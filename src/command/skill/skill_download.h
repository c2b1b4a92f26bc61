// The newest published skill: downloaded as a ZIP archive of a source tree
// (held in memory, never written to disk), its skills/ombrel-cli directory
// extracted safely into a staging directory, then checked and swapped in
// like the built-in copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/skill/skill_install.h"
#include "error.h"

namespace ombrel_cli::skill {

// 50 MiB: a larger archive is refused.
inline constexpr std::size_t kMaxSkillArchiveBytes = 52'428'800;
// What extraction writes at most, in bytes and in entries.
inline constexpr std::uint64_t kMaxExtractedBytes = std::uint64_t{256} << 20;
inline constexpr std::size_t kMaxExtractedEntries = 10'000;

// $OMBREL_SKILL_ARCHIVE_URL, else $OMBREL_SKILL_URL (each when set and
// UTF-8, used as is), else the built-in address.
std::string skill_archive_url();

// One GET with 30 seconds in all, following at most 10 redirects (http and
// https only, never from https to http). Errors (CommandError):
//   "failed to prepare skill download: {}", "failed to download Ombrel CLI
//   skill: {}" (sending), "... : HTTP {status}" (not 2xx), "... : archive
//   exceeds 50 MiB" (declared or read), "failed to read Ombrel CLI skill
//   archive: {}" (reading the body).
CliResult<std::string> download_latest_archive();

// The path's components, or none when one of them is not a plain name
// (root, ".", "..").
std::optional<std::vector<std::string>> normal_components(std::string_view path);

// The name of a ZIP entry as a relative path that stays inside the archive
// root, or none (an absolute name, or ".." climbing above the top).
std::optional<std::string> enclosed_name(std::string_view raw);

// Extracts the archive's skills/ombrel-cli directory (the one with the
// fewest leading components) into `staged`. Every entry's name is checked,
// inside the skill or not; symbolic links inside the skill are refused.
// Files get the entry's Unix mode & 0777 & ~umask. Errors (CommandError):
//   "failed to open Ombrel skills archive: {}", "failed to read Ombrel
//   skills archive: {}", "Ombrel skills archive contains an unsafe path:
//   {}", "... an unsupported path: {}", "... an unsupported symlink: {}",
//   "Ombrel skills archive does not contain skills/ombrel-cli", "Ombrel
//   skills archive is too large to extract"; IoError for the file system.
CliResult<> extract_latest_skill(std::string_view archive, const std::filesystem::path& staged);

// Downloads, extracts, checks and swaps the latest skill in so that
// `target_skill_md` is its SKILL.md.
CliResult<InstalledSkill> install_latest_at(const std::filesystem::path& target_skill_md, bool overwrite);

}  // namespace ombrel_cli::skill

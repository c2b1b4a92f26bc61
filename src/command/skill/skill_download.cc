/*
 * Fetches the skill ZIP archive over HTTP into memory and extracts the subtree below its
 * shallowest skills/ombrel-cli directory into a staging directory, which install_staged then
 * validates and swaps in. Extraction walks the same in-memory archive twice. The first pass finds
 * the prefix and skips names that fail the path checks. The second pass refuses any such name,
 * skips entries outside the prefix, and writes the rest while one ExtractBudget counts entries and
 * bytes. The archive bytes must outlive the zip handle, because libzip reads them in place.
 */
#include "command/skill/skill_download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "base/fd_write.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "build_info.h"
#include "http/http_client.h"

namespace ombrel_cli::skill {

namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::chrono::seconds kDownloadTimeout{30};

OmbrelCliError download_error(std::string_view detail) {
  return OmbrelCliError::command("failed to download Ombrel CLI skill: " + std::string(detail));
}

OmbrelCliError archive_error(std::string_view what, std::string_view name) {
  return OmbrelCliError::command("Ombrel skills archive contains " + std::string(what) + ": " + std::string(name));
}

OmbrelCliError missing_skill_error() {
  return OmbrelCliError::command("Ombrel skills archive does not contain skills/ombrel-cli");
}

OmbrelCliError too_large_error() { return OmbrelCliError::command("Ombrel skills archive is too large to extract"); }

// Reads errno, so it must be called right after the failing system call and before anything that
// could change errno.
OmbrelCliError io_error() { return OmbrelCliError::io(IoError::last_os_error()); }

// The process's umask, read without changing it.
mode_t current_umask() {
  // The Umask line holds an octal value, so "Umask:\t0027" parses to 027. An unreadable file or a
  // missing line falls back to 022.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// Closes the archive when it goes.
struct ZipCloser {
  // zip_discard drops the handle without writing anything back, which suits an archive opened
  // ZIP_RDONLY.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_error_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// The Unix mode an entry reports, when it reports one.
std::optional<std::uint32_t> unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  // For Unix-made entries, the high 16 bits of the external attributes carry st_mode. A regular
  // 0755 file stores 0100755 there. Zero means no mode was recorded, and it is reported as none.
  const std::uint32_t mode = attributes >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

// What extraction has written so far, against its limits.
struct ExtractBudget {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
  CliResult<> take_entry() {
    // Pre-increment: with a limit of 10000, the 10001st counted entry fails. Directories count as
    // well as files.
    if (++entries > kMaxExtractedEntries) return std::unexpected(too_large_error());
    return {};
  }
  CliResult<> take_bytes(std::uint64_t n) {
    // The chunk is counted before it is written, so a chunk that crosses the limit fails here and
    // is never written to the file.
    bytes += n;
    if (bytes > kMaxExtractedBytes) return std::unexpected(too_large_error());
    return {};
  }
};

CliResult<> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  return {};
}

CliResult<> write_entry(zip_t* archive, zip_uint64_t index, const fs::path& dest, std::optional<std::uint32_t> mode,
                        mode_t mask, ExtractBudget& budget) {
  // Entries may come in any order, so parent directories are created on demand rather than relying
  // on a preceding directory entry.
  if (auto made = create_dirs(dest.parent_path()); !made) return made;
  // O_NOFOLLOW makes the open fail if dest is already a symbolic link. O_TRUNC lets a duplicate
  // name overwrite the earlier file. The 0666 request is cut by the umask at creation.
  UniqueFd fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.open()) return std::unexpected(io_error());
  ZipFile file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(OmbrelCliError::io(IoError::custom(zip_error_text(archive))));
  char buffer[64 * 1024];
  while (true) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      return std::unexpected(OmbrelCliError::io(IoError::custom(zip_error_strerror(zip_file_get_error(file.get())))));
    }
    if (n == 0) break;
    if (auto ok = budget.take_bytes(static_cast<std::uint64_t>(n)); !ok) return ok;
    if (auto w = write_all(fd.get(), std::string_view(buffer, static_cast<size_t>(n))); !w) {
      return std::unexpected(OmbrelCliError::io(w.error()));
    }
  }
  // Only the permission bits survive: 0104777 under umask 027 gives 0777 & ~027 = 0750, which
  // drops setuid. Entries without a Unix mode keep the mode they were created with.
  if (mode && ::fchmod(fd.get(), static_cast<mode_t>(*mode & 0777 & ~mask)) != 0) return std::unexpected(io_error());
  return {};
}

}  // namespace

std::string skill_archive_url() {
  for (const char* name : {"OMBREL_SKILL_ARCHIVE_URL", "OMBREL_SKILL_URL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && !check_utf8(value)) return value;
  }
  return std::string(kDefaultWebUrl) + "/ombrel/skills/archive/main.zip";
}

CliResult<std::string> download_latest_archive() {
  auto client = http::HttpClient::create(kDownloadTimeout);
  if (!client) return std::unexpected(OmbrelCliError::command("failed to prepare skill download: " + client.error()));
  http::HttpRequest request;
  request.method = "GET";
  request.url = skill_archive_url();
  request.max_redirects = kMaxRedirects;
  request.max_body = kMaxSkillArchiveBytes;
  // An error answer is reported by its status alone.
  request.success_body_only = true;
  auto response = client->send(request);
  if (!response) {
    switch (response.error().stage) {
      case http::HttpFailure::Stage::TooLarge:
        // The wording is fixed text and matches kMaxSkillArchiveBytes, 52,428,800 bytes. The limit
        // applies whether the size was declared or found while reading.
        return std::unexpected(download_error("archive exceeds 50 MiB"));
      case http::HttpFailure::Stage::ReadBody:
        return std::unexpected(
            OmbrelCliError::command("failed to read Ombrel CLI skill archive: " + response.error().description));
      case http::HttpFailure::Stage::Send:
        break;
    }
    return std::unexpected(download_error(response.error().description));
  }
  // Redirects are followed inside send, so this status belongs to the final response. Any status
  // outside 200..299, 304 included, is reported by its number alone.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(download_error("HTTP " + std::to_string(response->status)));
  }
  return std::move(response->body);
}

// Empty parts, from doubled or trailing slashes, are dropped. A "." is refused only before the
// first real name and skipped after it, and ".." is refused anywhere. For example, "a//b/./c/"
// gives {a, b, c}, and an empty path gives an empty vector.
std::optional<std::vector<std::string>> normal_components(std::string_view path) {
  std::vector<std::string> out;
  if (path.starts_with('/')) return std::nullopt;
  bool first = true;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    if (part == "..") return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

std::optional<std::string> enclosed_name(std::string_view raw) {
  if (raw.find('\0') != std::string_view::npos || raw.starts_with('/')) return std::nullopt;
  long depth = 0;
  std::string_view rest = raw;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Depth counts the real names seen so far. "a/../b" goes 1, 0, 1 and is kept, while
      // "a/../../b" reaches -1 and is refused. The raw name is returned unchanged, so
      // normal_components still sees the "..".
      if (--depth < 0) return std::nullopt;
    } else {
      ++depth;
    }
  }
  return std::string(raw);
}

CliResult<> extract_latest_skill(std::string_view archive_bytes, const fs::path& staged) {
  zip_error_t error;
  zip_error_init(&error);
  // A freep of 0 means libzip neither copies nor frees archive_bytes. The caller's buffer must
  // stay alive while the archive is open.
  zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(OmbrelCliError::command("failed to open Ombrel skills archive: " + text));
  }
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // On failure, zip_open_from_source does not take ownership of the source, so it is freed here.
    // Once open succeeds, the archive owns it and zip_discard releases both.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(OmbrelCliError::command("failed to open Ombrel skills archive: " + text));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // The view points into libzip's name storage and stays valid only while the archive is open.
  // ZIP_FL_ENC_RAW returns the stored bytes without any encoding conversion.
  auto entry_name = [&archive](zip_uint64_t i) -> CliResult<std::string_view> {
    const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (name == nullptr) {
      return std::unexpected(OmbrelCliError::command("failed to read Ombrel skills archive: " +
                                                     zip_error_text(archive.get())));
    }
    return std::string_view(name);
  };

  // First pass: the skill prefix with the fewest leading components.
  std::optional<std::vector<std::string>> prefix;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    auto raw = entry_name(i);
    if (!raw) return std::unexpected(raw.error());
    auto enclosed = enclosed_name(*raw);
    // A name that fails the checks is only skipped here. The second pass turns it into an error,
    // so an unsafe name outside the skill still refuses the archive.
    if (!enclosed) continue;
    auto parts = normal_components(*enclosed);
    if (!parts) continue;
    for (size_t k = 0; k + 1 < parts->size(); ++k) {
      if ((*parts)[k] == "skills" && (*parts)[k + 1] == "ombrel-cli") {
        // A shorter prefix replaces a longer one, and on a tie the first one seen is kept. For
        // example, "vendor/x/skills/ombrel-cli/SKILL.md" sets a 4-part prefix, and a later
        // "skills/ombrel-cli/SKILL.md" replaces it with 2 parts. The break stops the search after
        // the first match within one name.
        if (!prefix || k + 2 < prefix->size()) prefix.emplace(parts->begin(), parts->begin() + static_cast<long>(k) + 2);
        break;
      }
    }
  }
  if (!prefix) return std::unexpected(missing_skill_error());

  // Second pass: check every name, write what lies below the prefix.
  const mode_t mask = current_umask();
  ExtractBudget budget;
  size_t files = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    auto raw = entry_name(i);
    if (!raw) return std::unexpected(raw.error());
    auto enclosed = enclosed_name(*raw);
    if (!enclosed) return std::unexpected(archive_error("an unsafe path", to_utf8_lossy(*raw)));
    auto parts = normal_components(*enclosed);
    if (!parts) return std::unexpected(archive_error("an unsupported path", to_utf8_lossy(*raw)));
    // An entry with exactly the prefix's parts, such as the "skills/ombrel-cli/" directory itself,
    // is skipped, because staged is created by its children.
    if (parts->size() <= prefix->size() || !std::equal(prefix->begin(), prefix->end(), parts->begin())) continue;
    const auto mode = unix_mode(archive.get(), i);
    // 0170000 masks the file type and 0120000 is a symbolic link. Links outside the prefix never
    // reach this check, because they were skipped just above.
    if (mode && (*mode & 0170000) == 0120000) {
      return std::unexpected(archive_error("an unsupported symlink", to_utf8_lossy(*raw)));
    }
    fs::path dest = staged;
    for (size_t k = prefix->size(); k < parts->size(); ++k) dest /= (*parts)[k];
    if (auto ok = budget.take_entry(); !ok) return ok;
    // A trailing separator in the raw name marks a directory entry. It only creates the directory
    // and adds nothing to files.
    if (raw->ends_with('/') || raw->ends_with('\\')) {
      if (auto made = create_dirs(dest); !made) return made;
      continue;
    }
    if (auto written = write_entry(archive.get(), i, dest, mode, mask, budget); !written) return written;
    ++files;
  }
  // An archive whose skill holds only directories fails the same way as one with no skill at all.
  if (files == 0) return std::unexpected(missing_skill_error());
  return {};
}

CliResult<InstalledSkill> install_latest_at(const fs::path& target_skill_md, bool overwrite) {
  auto archive = download_latest_archive();
  if (!archive) return std::unexpected(archive.error());
  // The lambda borrows archive. This relies on install_staged calling fill before returning, while
  // the downloaded bytes are still in scope.
  return install_staged(target_skill_md, overwrite, kUpdateStagingPrefix,
                        [&archive](const fs::path& staged) { return extract_latest_skill(*archive, staged); });
}

}  // namespace ombrel_cli::skill

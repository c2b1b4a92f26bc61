/*
 * Writes the embedded skill files, taken from the included table kBundledSkillFiles, under a
 * target directory. The directory and each parent of a file are made first, then each file is
 * created new. Modes are set explicitly after creation, because the umask can narrow those given
 * to mkdir and open.
 */
#include "command/skill/bundled_skill.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_write.h"
#include "base/unique_fd.h"

namespace ombrel_cli::skill {

namespace {

#include "command/skill/bundled_skill.inc"

namespace fs = std::filesystem;

std::expected<void, IoError> make_dir(const fs::path& dir) {
  // An existing directory is accepted, and chmod still forces 0755 on it.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(IoError::last_os_error());
  if (::chmod(dir.c_str(), 0755) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, IoError> write_file(const fs::path& path, std::string_view text) {
  // O_EXCL makes an existing file an error, so writing over a skill already in dir fails rather
  // than overwriting it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.open()) return std::unexpected(IoError::last_os_error());
  if (auto written = write_all(fd.get(), text); !written) return written;
  if (::fchmod(fd.get(), 0644) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

}  // namespace

std::span<const EmbeddedFile> bundled_skill_files() { return kBundledSkillFiles; }

std::expected<void, IoError> write_bundled_skill(const fs::path& dir) {
  if (auto made = make_dir(dir); !made) return made;
  for (const EmbeddedFile& file : kBundledSkillFiles) {
    const fs::path target = dir / file.path;
    // Parents in path order: "references/x.md" needs "references".
    fs::path parent;
    // Walking the relative parent path one component at a time creates each intermediate directory
    // before the file; for "SKILL.md" the loop body never runs.
    for (const auto& part : fs::path(file.path).parent_path()) {
      parent /= part;
      if (auto made = make_dir(dir / parent); !made) return made;
    }
    if (auto written = write_file(target, file.text); !written) return written;
  }
  return {};
}

}  // namespace ombrel_cli::skill

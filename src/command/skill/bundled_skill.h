// The agent skill carried inside omb: the files of the "ombrel-cli"
// directory, written out as a tree (directories 0755, files 0644).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli::skill {

struct EmbeddedFile {
  std::string_view path;  // relative to the skill directory: "SKILL.md", "agents/openai.yaml"
  std::string_view text;
};

std::span<const EmbeddedFile> bundled_skill_files();

// Creates `dir` and writes the built-in skill into it, with exactly the
// modes above whatever the umask.
std::expected<void, IoError> write_bundled_skill(const std::filesystem::path& dir);

}  // namespace ombrel_cli::skill

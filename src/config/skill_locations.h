// Where the agent skill lives for each agent CLI, which existing locations
// count as installed, and how an installed skill's version is read from its
// SKILL.md front matter.
//
// Every skill operation addresses the skill by its SKILL.md path; the skill
// directory ("ombrel-cli") is that path's parent and the skills root the
// parent of the skill directory.
//
//   agent CLI   global SKILL.md                             repo SKILL.md
//   codex       $CODEX_HOME or ~/.codex                      ./.agents/skills/...
//   claude      $CLAUDE_CONFIG_DIR or ~/.claude              ./.claude/skills/...
//   opencode    $OPENCODE_CONFIG_DIR, $XDG_CONFIG_HOME/opencode
//               or ~/.config/opencode                        ./.agents/skills/...
// each followed by skills/ombrel-cli/SKILL.md; a variable counts when set
// and not empty; "." is the current directory (no repository root is
// looked for).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "grammar/value_types.h"

namespace ombrel_cli::skill {

// The global SKILL.md of `agent`. ConfigurationError "home directory not
// found" when the fallback needs a home directory and none is known.
CliResult<std::filesystem::path> global_skill_path(AgentProviderType agent);
// The repo SKILL.md of `agent` under the current directory; IoError when
// that cannot be read.
CliResult<std::filesystem::path> repo_skill_path(AgentProviderType agent);
// The skills root of a SKILL.md path; ConfigurationError "invalid skill
// path" when the skill directory has no parent.
CliResult<std::filesystem::path> skill_parent(const std::filesystem::path& skill_md);

// Every SKILL.md location that counts as an installation, in order, each
// once; steps that cannot be built are left out.
//   one agent:  its repo path; ~/.agents/... (codex only); its global path
//   all:        ./.agents/..., ./.claude/..., ~/.agents/..., then the
//               global paths of codex, claude and opencode
std::vector<std::filesystem::path> installation_candidates(std::optional<AgentProviderType> agent = std::nullopt);

// The first candidate of `agent` that is a regular file (links followed).
std::optional<std::filesystem::path> existing_skill_path_for_agent(AgentProviderType agent);

// The `version` entry under `metadata` in the file's front matter; none when
// the file cannot be read or holds no such entry.
std::optional<std::string> skill_version_from_file(const std::filesystem::path& path);
// The same over the file's bytes.
std::optional<std::string> skill_version_from_text(std::string_view content);

// A YAML plain or quoted scalar as the front matter holds it: quotes removed
// (no unescaping), a trailing " #" comment cut off; none when empty.
std::optional<std::string> normalize_yaml_scalar(std::string_view text);

}  // namespace ombrel_cli::skill

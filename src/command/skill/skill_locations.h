// Where the agent skill lives for each agent CLI, and how an installed
// skill's version is read from its SKILL.md front matter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel_cli::skill {

// The agent CLIs that can carry the skill, in their fixed order.
enum class AgentCli { Codex, Claude, OpenCode };

// The global SKILL.md of `agent`: under $CODEX_HOME, $CLAUDE_CONFIG_DIR or
// $OPENCODE_CONFIG_DIR (else $XDG_CONFIG_HOME/opencode) when set and not
// empty, else under the home directory. None when no home directory is known.
std::optional<std::filesystem::path> global_skill_path(AgentCli agent);

// Every SKILL.md location that counts as an installation for any agent CLI,
// in order of preference, each once: the repository forms under the current
// directory, the home directory's .agents form, then each CLI's global path.
std::vector<std::filesystem::path> installation_candidates();

// The `version` entry under `metadata` in the file's front matter; none when
// the file cannot be read or holds no such entry.
std::optional<std::string> skill_version_from_file(const std::filesystem::path& path);

// A YAML plain or quoted scalar as the front matter holds it: quotes removed
// (no unescaping), a trailing " #" comment cut off; none when empty.
std::optional<std::string> normalize_yaml_scalar(std::string_view text);

}  // namespace ombrel_cli::skill

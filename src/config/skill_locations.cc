/*
 * Builds the SKILL.md paths each agent CLI would use from environment variables, the home
 * directory and the current working directory, and reads a version out of a SKILL.md's front
 * matter. installation_candidates combines repo_skill_path, global_skill_path and a home ".agents"
 * path into one ordered list, and existing_skill_path_for_agent probes that list in order.
 * skill_version_from_file reads the bytes and passes them to skill_version_from_text, which hands
 * the found value to normalize_yaml_scalar. Nothing is cached: each result reflects the
 * environment and working directory at the moment of the call.
 */
#include "config/skill_locations.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/home_dir.h"
#include "base/utf8.h"
#include "common/white_space.h"

namespace ombrel_cli::skill {

namespace fs = std::filesystem;

namespace {

// Every location ends in this tail, so skill_parent's two parent steps from any of them land on
// the "skills" directory.
constexpr const char* kSkillTail = "skills/ombrel-cli/SKILL.md";

// An empty value counts as unset, so CODEX_HOME="" still falls back to ~/.codex.
std::optional<fs::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return fs::path(v);
}

CliResult<fs::path> home_dir() {
  auto home = home_directory();
  if (!home) return std::unexpected(OmbrelCliError::configuration("home directory not found"));
  return fs::path(*home);
}

CliResult<fs::path> current_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  // The OS error number of a failed current_path becomes an IoError.
  if (ec) return std::unexpected(OmbrelCliError::io(IoError::from_os(ec.value())));
  return p;
}

}  // namespace

CliResult<fs::path> global_skill_path(AgentProviderType agent) {
  std::optional<fs::path> base;
  switch (agent) {
    case AgentProviderType::CodexCli:
      base = env_dir("CODEX_HOME");
      if (!base) {
        auto home = home_dir();
        if (!home) return std::unexpected(home.error());
        base = *home / ".codex";
      }
      break;
    case AgentProviderType::ClaudeCli:
      base = env_dir("CLAUDE_CONFIG_DIR");
      if (!base) {
        auto home = home_dir();
        if (!home) return std::unexpected(home.error());
        base = *home / ".claude";
      }
      break;
    case AgentProviderType::OpencodeCli:
      base = env_dir("OPENCODE_CONFIG_DIR");
      if (!base) {
        // OPENCODE_CONFIG_DIR wins, then XDG_CONFIG_HOME, and only then the home directory, so a
        // missing home is an error only when both variables are unset or empty.
        if (auto xdg = env_dir("XDG_CONFIG_HOME")) {
          base = *xdg / "opencode";
        } else {
          auto home = home_dir();
          if (!home) return std::unexpected(home.error());
          base = *home / ".config" / "opencode";
        }
      }
      break;
  }
  return *base / kSkillTail;
}

CliResult<fs::path> repo_skill_path(AgentProviderType agent) {
  auto cwd = current_dir();
  if (!cwd) return std::unexpected(cwd.error());
  // Codex and opencode share ".agents", so they give the same repo path and only claude differs.
  return *cwd / (agent == AgentProviderType::ClaudeCli ? ".claude" : ".agents") / kSkillTail;
}

CliResult<fs::path> skill_parent(const fs::path& skill_md) {
  const fs::path dir = skill_md.parent_path();
  const fs::path root = dir.parent_path();
  // Example: "/a/skills/ombrel-cli/SKILL.md" gives "/a/skills"; a bare "SKILL.md" gives an empty
  // root, and "/SKILL.md" gives "/" whose parent is itself, so both are rejected.
  if (root.empty() || root == dir) return std::unexpected(OmbrelCliError::configuration("invalid skill path"));
  return root;
}

std::vector<fs::path> installation_candidates(std::optional<AgentProviderType> agent) {
  std::vector<fs::path> out;
  // Failed paths are dropped silently, and duplicates are found by lexical path equality with no
  // normalisation.
  auto add = [&out](const CliResult<fs::path>& p) {
    if (p && std::find(out.begin(), out.end(), *p) == out.end()) out.push_back(*p);
  };
  auto in_home = [](const char* dir) -> CliResult<fs::path> {
    auto home = home_dir();
    if (!home) return home;
    return *home / dir / kSkillTail;
  };
  if (agent) {
    add(repo_skill_path(*agent));
    // Codex alone also looks in the home ".agents" tree, between its repo path and its global
    // path.
    if (*agent == AgentProviderType::CodexCli) add(in_home(".agents"));
    add(global_skill_path(*agent));
    return out;
  }
  // If the working directory cannot be read, both repo paths are skipped but the home and global
  // paths are still listed.
  if (auto cwd = current_dir()) {
    add(*cwd / ".agents" / kSkillTail);
    add(*cwd / ".claude" / kSkillTail);
  }
  add(in_home(".agents"));
  for (AgentProviderType a : kAgentProviderTypes) add(global_skill_path(a));
  return out;
}

std::optional<fs::path> existing_skill_path_for_agent(AgentProviderType agent) {
  for (const auto& candidate : installation_candidates(agent)) {
    std::error_code ec;
    // The error_code overload makes an unreadable or missing candidate count as absent instead of
    // throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_yaml_scalar(std::string_view text) {
  std::string_view t = common::trim(text);
  // Quoted text is kept whole, so '3.0 # not a comment' stays as written, and a quoted empty
  // string gives an empty value rather than none.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    return std::string(t.substr(1, t.size() - 2));
  }
  // Only " #" starts a comment; "4.0 # c" gives "4.0", but "4.0#c" is kept.
  if (auto hash = t.find(" #"); hash != std::string_view::npos) t = common::trim(t.substr(0, hash));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> skill_version_from_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  // A read error gives none; an empty file reads as empty content and then fails the "---" check.
  if (in.bad()) return std::nullopt;
  return skill_version_from_text(buf.str());
}

std::optional<std::string> skill_version_from_text(std::string_view content) {
  if (check_utf8(content)) return std::nullopt;

  std::vector<std::string_view> lines;
  std::string_view rest(content);
  // A "\r" is stripped only before a newline, and a trailing newline adds no empty last line.
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // Front matter must open on the very first line; a later "---" is not looked for.
  if (lines.empty() || common::trim(lines[0]) != "---") return std::nullopt;

  bool in_metadata = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string_view trimmed = common::trim(line);
    // The closing delimiter ends the search, so a version after it is never read.
    if (trimmed == "---") return std::nullopt;
    // An empty line counts as unindented and so ends a metadata block; a whitespace-only line
    // counts as indented and keeps it open.
    bool indented = !line.empty() && common::trim_start(line).size() != line.size();
    if (!indented) {
      // Every unindented key resets the state, so only lines directly below "metadata:" are
      // searched, at any indentation depth.
      in_metadata = trimmed == "metadata:";
      continue;
    }
    if (in_metadata && trimmed.starts_with("version:")) {
      // Drops the eight characters of "version:"; a key such as "versions:" does not match because
      // the colon is required.
      return normalize_yaml_scalar(trimmed.substr(8));
    }
  }
  return std::nullopt;
}

}  // namespace ombrel_cli::skill

/*
 * Works out where each agent CLI keeps the skill's SKILL.md, from environment variables, the home
 * directory and the current directory. It also reads an installed skill's version from the YAML
 * front matter at the top of that file. global_skill_path feeds installation_candidates, and
 * skill_version_from_file passes the value it finds through normalize_yaml_scalar.
 */
#include "command/skill/skill_locations.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/unicode_space.h"
#include "base/utf8.h"

namespace ombrel_cli::skill {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSkillTail = "skills/ombrel-cli/SKILL.md";

std::optional<fs::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and one set to the empty string both count as absent, so an empty CODEX_HOME
  // falls back to the home directory.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home_dir() { return env_dir("HOME"); }

std::optional<fs::path> current_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  // When the working directory cannot be read, the result is none, and installation_candidates
  // then skips the repository forms.
  if (ec) return std::nullopt;
  return p;
}

}  // namespace

std::optional<fs::path> global_skill_path(AgentCli agent) {
  std::optional<fs::path> base;
  switch (agent) {
    case AgentCli::Codex:
      base = env_dir("CODEX_HOME");
      if (!base) {
        auto home = home_dir();
        if (home) base = *home / ".codex";
      }
      break;
    case AgentCli::Claude:
      base = env_dir("CLAUDE_CONFIG_DIR");
      if (!base) {
        auto home = home_dir();
        if (home) base = *home / ".claude";
      }
      break;
    case AgentCli::OpenCode:
      // OpenCode tries three places in turn: OPENCODE_CONFIG_DIR, then XDG_CONFIG_HOME/opencode,
      // then HOME/.config/opencode. For example, XDG_CONFIG_HOME=/x alone gives
      // /x/opencode/skills/ombrel-cli/SKILL.md.
      base = env_dir("OPENCODE_CONFIG_DIR");
      if (!base) {
        auto xdg = env_dir("XDG_CONFIG_HOME");
        if (xdg) {
          base = *xdg / "opencode";
        } else if (auto home = home_dir()) {
          base = *home / ".config" / "opencode";
        }
      }
      break;
  }
  if (!base) return std::nullopt;
  return *base / kSkillTail;
}

std::vector<fs::path> installation_candidates() {
  std::vector<fs::path> out;
  // Paths are compared lexically, and a repeat keeps its first place. For example, with the
  // current directory at HOME and CLAUDE_CONFIG_DIR unset, Claude's global path equals the .claude
  // repository form and is not added a second time.
  auto add = [&out](std::optional<fs::path> p) {
    if (p && std::find(out.begin(), out.end(), *p) == out.end()) out.push_back(*p);
  };
  if (auto cwd = current_dir()) {
    add(*cwd / ".agents" / kSkillTail);
    add(*cwd / ".claude" / kSkillTail);
  }
  if (auto home = home_dir()) add(*home / ".agents" / kSkillTail);
  add(global_skill_path(AgentCli::Codex));
  add(global_skill_path(AgentCli::Claude));
  add(global_skill_path(AgentCli::OpenCode));
  return out;
}

std::optional<std::string> normalize_yaml_scalar(std::string_view text) {
  std::string_view t = trim(text);
  // Inside matching quotes the text is kept whole, so "\"1.2 #x\"" gives 1.2 #x.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    return std::string(t.substr(1, t.size() - 2));
  }
  // A comment is cut only where a space comes before the "#": "1.2 # pinned" gives 1.2, while
  // "1.2#x" stays whole.
  if (auto hash = t.find(" #"); hash != std::string_view::npos) t = trim(t.substr(0, hash));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> skill_version_from_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = buf.str();
  // When check_utf8 reports a problem with the content, the file gives none.
  if (check_utf8(content)) return std::nullopt;

  std::vector<std::string_view> lines;
  std::string_view rest(content);
  // The content is split on "\n", and a "\r" before the newline is dropped so CRLF files parse. A
  // final newline adds no empty line, because the loop stops once nothing is left.
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (lines.empty() || trim(lines[0]) != "---") return std::nullopt;

  bool in_metadata = false;
  // The closing "---" ends the search with none. Each unindented line opens or closes the metadata
  // block, so a blank line between "metadata:" and "version:" ends the block, while a line of
  // spaces does not. A top-level "version:" is never taken.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string_view trimmed = trim(line);
    if (trimmed == "---") return std::nullopt;
    bool indented = !line.empty() && trim_start(line).size() != line.size();
    if (!indented) {
      in_metadata = trimmed == "metadata:";
      continue;
    }
    if (in_metadata && trimmed.starts_with("version:")) {
      // No space is needed after the colon: "version:1.0" and "  version: \"1.0\"" both give 1.0.
      return normalize_yaml_scalar(trimmed.substr(8));
    }
  }
  return std::nullopt;
}

}  // namespace ombrel_cli::skill

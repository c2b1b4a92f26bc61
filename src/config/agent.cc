/*
 * Reads the agent settings file and resolves the settings of one `omb agent` run. read_agent_file
 * passes each present field of the file to read_field, which fills an AgentFile whose skill
 * preference stays unset when absent. from_file then defaults that preference to global, while
 * build lets config.json's preference take its place. build merges the options, environment
 * variables, file, config.json's agent section and PATH detection member by member, and writes the
 * resolved section back only on a first run or when an option was given.
 */
#include "config/agent.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "config/settings_reader.h"
#include "grammar/ai_args.h"
#include "user_config/config.h"

namespace ombrel_cli {
namespace {

// The two arrays share indices: the word at index i maps to the value at index i. to_string
// indexes the words by the enum's underlying value, so both arrays must keep the enum's
// declaration order Global, Repo, None.
constexpr std::array<std::string_view, 3> kSkillInstallWords = {"global", "repo", "none"};
constexpr std::array<SkillInstall, 3> kSkillInstalls = {SkillInstall::Global, SkillInstall::Repo, SkillInstall::None};

// These indices match kAgentFieldNames entry by entry, and kAgentFieldCount sizes that table and
// the fields call below.
enum AgentField : size_t { kAgentProvider, kAgentModel, kAgentThinking, kAgentFast, kAgentSkillInstall, kAgentFieldCount };
constexpr std::array<std::string_view, kAgentFieldCount> kAgentFieldNames = {"provider", "model", "thinking", "fast",
                                                                             "skill_install"};

// The agent settings file, with the members it leaves out unset (the skill
// preference too, so that config.json's can follow).
struct AgentFile {
  // This config's own skill_install member is left at its default; the file's real preference is
  // kept in skill_install below.
  AgentConfig config;
  // Unset when the file gives no skill_install value, so build can tell "not given" apart from an
  // explicit "global".
  std::optional<SkillInstall> skill_install;
};

// Stores one field's value into file, with field taken from AgentField. Any error is placed at the
// value's span. The default branch serves kAgentSkillInstall, the only index left.
SettingsRead<void> read_field(const SettingsText& text, AgentFile& file, size_t field, JsonSpan span) {
  switch (field) {
    case kAgentProvider: {
      // provider has no optional wrapper, so its value must name a provider. The parser's message
      // is reported at the value's line and column.
      auto provider = agent_provider_from_json(text.value_of(span));
      if (!provider) return std::unexpected(text.error_at(span, std::move(provider.error())));
      file.config.provider = *provider;
      return {};
    }
    case kAgentModel: return store_setting(file.config.model, text.optional_text(span));
    case kAgentThinking: return store_setting(file.config.thinking, text.optional_text(span));
    case kAgentFast: return store_setting(file.config.fast, text.optional_bool(span));
    default: {
      // optional_word yields an index into kSkillInstallWords, or nothing for null. The double
      // dereference unwraps the expected and then the optional, e.g. "repo" gives index 1 and so
      // SkillInstall::Repo.
      auto word = text.optional_word(span, kSkillInstallWords);
      if (!word) return std::unexpected(word.error());
      if (*word) file.skill_install = kSkillInstalls[**word];
      return {};
    }
  }
}

CliResult<AgentFile> read_agent_file(const std::filesystem::path& path) {
  return read_settings_file<AgentFile>(path, [](const SettingsText& text) -> SettingsRead<AgentFile> {
    AgentFile file;
    auto read = text.fields<kAgentFieldCount>(text.root(), "struct AgentConfig", kAgentFieldNames, 1,
                                         [&](size_t field, JsonSpan value) { return read_field(text, file, field, value); });
    if (!read) return std::unexpected(read.error());
    return file;
  });
}

}  // namespace

// Relies on kSkillInstallWords following the enum order.
std::string_view to_string(SkillInstall value) { return kSkillInstallWords[static_cast<size_t>(value)]; }

// Compares each word exactly, so " global" or "Repo" fails.
std::expected<SkillInstall, std::string> skill_install_from_str(std::string_view text) {
  for (size_t i = 0; i < kSkillInstallWords.size(); ++i) {
    if (kSkillInstallWords[i] == text) return kSkillInstalls[i];
  }
  return std::unexpected("Unknown skill install preference: " + std::string(text));
}

// The outer loop walks the programs and the inner loop walks the PATH pieces, so program order
// decides the result. With PATH "a:b", where a holds claude and b holds codex, codex wins.
std::optional<AgentProviderType> detect_installed_agent_in(std::string_view path_value) {
  static constexpr std::array<std::pair<std::string_view, AgentProviderType>, 3> kPrograms = {{
      {"codex", AgentProviderType::CodexCli},
      {"claude", AgentProviderType::ClaudeCli},
      {"opencode", AgentProviderType::OpencodeCli},
  }};
  for (const auto& [program, provider] : kPrograms) {
    size_t start = 0;
    // Using <= lets the empty piece after a trailing colon be visited and skipped; after the last
    // piece, start passes size and the loop ends. For PATH "" the single empty piece is skipped,
    // and start becomes 1 and stops the loop.
    while (start <= path_value.size()) {
      size_t end = path_value.find(':', start);
      if (end == std::string_view::npos) end = path_value.size();
      const std::string_view dir = path_value.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;
      // The error_code overload makes an unreadable entry count as not found instead of throwing.
      std::error_code error;
      if (std::filesystem::is_regular_file(std::filesystem::path(dir) / program, error)) return provider;
    }
  }
  return std::nullopt;
}

std::optional<AgentProviderType> detect_installed_agent() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  return detect_installed_agent_in(path);
}

CliResult<AgentConfig> AgentConfig::from_file(const std::filesystem::path& path) {
  auto file = read_agent_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  // A plain file read has no config.json to defer to, so an absent preference becomes global.
  file->config.skill_install = file->skill_install.value_or(SkillInstall::Global);
  return std::move(file->config);
}

CliResult<AgentConfig> AgentConfig::build(const AgentArgs& args) {
  const user_config::AgentStoredConfig stored = user_config::load_config_or_default().agent;
  // Taken before anything is resolved, so the store step can tell a first run apart.
  const bool stored_provider_present = stored.provider.has_value();

  std::optional<AgentFile> file;
  if (args.config) {
    auto read = read_agent_file(std::filesystem::path(*args.config));
    if (!read) return std::unexpected(std::move(read.error()));
    file = std::move(*read);
  }

  // Provider text that the parser rejects, in the variable or in config.json, is dropped silently
  // and the next source is tried. For example, OMBREL_AGENT_PROVIDER=nobody falls through to the
  // file or the stored provider.
  std::optional<AgentProviderType> env_provider;
  if (const auto text = env_text("OMBREL_AGENT_PROVIDER")) {
    if (auto parsed = agent_provider_from_str(*text)) env_provider = *parsed;
  }
  std::optional<AgentProviderType> stored_provider;
  if (stored.provider) {
    if (auto parsed = agent_provider_from_str(*stored.provider)) stored_provider = *parsed;
  }
  const std::optional<bool> env_fast = env_switch("OMBREL_AGENT_FAST");

  // f is null when no --config was given, and every member below then skips the file.
  const AgentConfig* f = file ? &file->config : nullptr;
  std::optional<AgentProviderType> provider = args.provider;
  if (!provider) provider = env_provider;
  if (!provider && f) provider = f->provider;
  if (!provider) provider = stored_provider;
  // PATH is searched only when every other source gave nothing.
  if (!provider) provider = detect_installed_agent();
  if (!provider) {
    return std::unexpected(
        OmbrelCliError::invalid_configuration("no local agent CLI found; pass --provider or use --reconfigure"));
  }

  AgentConfig resolved;
  resolved.provider = *provider;
  // first_of nests from right to left, so the option is tried first, then the variable, the file
  // and finally config.json.
  resolved.model = first_of(args.model, first_of(env_text("OMBREL_AGENT_MODEL"),
                                                 first_of(f ? f->model : std::nullopt, stored.model)));
  resolved.thinking = first_of(args.thinking, first_of(env_text("OMBREL_AGENT_THINKING"),
                                                       first_of(f ? f->thinking : std::nullopt, stored.thinking)));
  // --fast can only switch fast mode on. Without it, the variable or a later source decides, and
  // that may be false.
  resolved.fast = first_of(args.fast ? std::optional<bool>(true) : std::nullopt,
                           first_of(env_fast, first_of(f ? f->fast : std::nullopt, stored.fast)));
  // skill_install has no option or variable source. A stored word that fails to parse, such as
  // "Repo", leaves the default global.
  if (file && file->skill_install) {
    resolved.skill_install = *file->skill_install;
  } else if (stored.skill_install) {
    if (auto parsed = skill_install_from_str(*stored.skill_install)) resolved.skill_install = *parsed;
  }

  // A run driven only by variables or stored values writes nothing once config.json already has a
  // provider.
  if (!stored_provider_present || args.provider || args.model || args.thinking || args.config || args.fast) {
    // Reloaded so that the other sections of config.json are kept; only the agent section is
    // overwritten.
    user_config::OmbrelConfig config = user_config::load_config_or_default();
    config.agent.provider = std::string(canonical_name(resolved.provider));
    config.agent.model = resolved.model;
    config.agent.thinking = resolved.thinking;
    config.agent.fast = resolved.fast;
    // Always written as the lowercase word, so a stored "Repo" that failed to parse is replaced by
    // "global".
    config.agent.skill_install = std::string(to_string(resolved.skill_install));
    if (auto saved = cli_result(user_config::save_config(config)); !saved) return std::unexpected(saved.error());
  }
  return resolved;
}

}  // namespace ombrel_cli

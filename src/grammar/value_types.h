// The closed value lists shared by the AI, agent and skill commands, with
// their three readers: the command line (exact names and hidden aliases),
// settings text (`from_str`, lower-cased first) and, for the agent
// provider, the agent settings file's JSON.
//
// Each value has one canonical name and at most one alias:
//   AskProviderType:   openai, groq, anthropic (claude), ollama, opencode-zen,
//                      openrouter, deepseek, gemini, xai, zai (glm), vercel
//   AgentProviderType: codex-cli (codex), claude-cli (claude),
//                      opencode-cli (opencode)
//   SkillScopeArg:     global, repo
// The order is part of the types: readers try the values in this order and
// help and error lists name them in it.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cli/value_parser.h"

namespace ombrel_cli {

enum class AskProviderType {
  Openai,
  Groq,
  Anthropic,
  Ollama,
  OpencodeZen,
  Openrouter,
  Deepseek,
  Gemini,
  Xai,
  Zai,
  Vercel,
};

enum class AgentProviderType {
  CodexCli,
  ClaudeCli,
  OpencodeCli,
};

enum class SkillScopeArg {
  Global,
  Repo,
};

inline constexpr std::array<AskProviderType, 11> kAskProviderTypes = {
    AskProviderType::Openai,   AskProviderType::Groq,       AskProviderType::Anthropic, AskProviderType::Ollama,
    AskProviderType::OpencodeZen, AskProviderType::Openrouter, AskProviderType::Deepseek, AskProviderType::Gemini,
    AskProviderType::Xai,      AskProviderType::Zai,        AskProviderType::Vercel,
};
inline constexpr std::array<AgentProviderType, 3> kAgentProviderTypes = {
    AgentProviderType::CodexCli, AgentProviderType::ClaudeCli, AgentProviderType::OpencodeCli};
inline constexpr std::array<SkillScopeArg, 2> kSkillScopeArgs = {SkillScopeArg::Global, SkillScopeArg::Repo};

// The canonical name ("anthropic", "claude-cli", "repo"); also the provider
// id of the AI provider table.
std::string_view canonical_name(AskProviderType value);
std::string_view canonical_name(AgentProviderType value);
std::string_view canonical_name(SkillScopeArg value);

// Command-line readers: exact, case-sensitive names and hidden aliases;
// help and the invalid-value error list the canonical names only.
cli::ValueParser ask_provider_value_parser();
cli::ValueParser agent_provider_value_parser();
cli::ValueParser skill_scope_value_parser();

// Settings-text readers. The text is lower-cased by the full Unicode
// mapping (so the Kelvin sign reads as "k", while U+0130 does not become
// "i") and compared with the names and aliases. Failures: "Unknown provider:
// {}" and "Unknown agent provider: {}", showing the text as passed in.
std::expected<AskProviderType, std::string> ask_provider_from_str(std::string_view text);
std::expected<AgentProviderType, std::string> agent_provider_from_str(std::string_view text);

// The JSON reader of the agent settings file's provider: a string holding
// exactly one of the six names, or an object whose one member has such a
// key and a null value ({"codex": null}). Failures are the description
// texts of the JSON reader (the caller adds the position):
// "unknown variant `{}`, expected one of `codex`, `codex-cli`, `claude`,
// `claude-cli`, `opencode`, `opencode-cli`" for another name, "expected
// value" for any other kind of value.
std::expected<AgentProviderType, std::string> agent_provider_from_json(const nlohmann::json& value);

}  // namespace ombrel_cli

/*
 * Holds the name and alias tables behind the provider and scope types and turns them into the
 * three readers. Row i of each Entry table belongs to the enum value with ordinal i. parser_for
 * pairs the rows with the matching value array for the command line, lookup_lowered lower-cases
 * settings text and scans the same rows, and canonical_name indexes a table by the enum's ordinal.
 * The agent JSON reader uses its own list of six names instead of these rows.
 */
#include "grammar/value_types.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "base/unicode_case.h"

namespace ombrel_cli {
namespace {

// One row of a value table: the canonical name and at most one alias.
struct Entry {
  std::string_view name;
  std::string_view alias;  // empty: none
};

// Rows follow AskProviderType's declaration order, which canonical_name and parser_for rely on;
// moving a row changes which name maps to which value.
constexpr std::array<Entry, 11> kAskEntries = {{
    {"openai", ""},
    {"groq", ""},
    {"anthropic", "claude"},
    {"ollama", ""},
    {"opencode-zen", ""},
    {"openrouter", ""},
    {"deepseek", ""},
    {"gemini", ""},
    {"xai", ""},
    {"zai", "glm"},
    {"vercel", ""},
}};

constexpr std::array<Entry, 3> kAgentEntries = {{
    {"codex-cli", "codex"},
    {"claude-cli", "claude"},
    {"opencode-cli", "opencode"},
}};

constexpr std::array<Entry, 2> kScopeEntries = {{{"global", ""}, {"repo", ""}}};

// The accepted JSON names of the agent provider, in the order its error
// lists them.
constexpr std::array<std::pair<std::string_view, AgentProviderType>, 6> kAgentJsonNames = {{
    {"codex", AgentProviderType::CodexCli},
    {"codex-cli", AgentProviderType::CodexCli},
    {"claude", AgentProviderType::ClaudeCli},
    {"claude-cli", AgentProviderType::ClaudeCli},
    {"opencode", AgentProviderType::OpencodeCli},
    {"opencode-cli", AgentProviderType::OpencodeCli},
}};

// Pairs entries[i] with values[i] by index; because both arrays share N, they must match in length
// at compile time.
template <class T, size_t N>
cli::ValueParser parser_for(const std::array<Entry, N>& entries, const std::array<T, N>& values) {
  std::vector<std::pair<cli::PossibleValue, T>> list;
  for (size_t i = 0; i < N; ++i) {
    cli::PossibleValue pv{std::string(entries[i].name)};
    if (!entries[i].alias.empty()) pv.aliases.emplace_back(entries[i].alias);
    list.emplace_back(std::move(pv), values[i]);
  }
  return cli::ValueParser::choice<T>(std::move(list));
}

// Lower-cases once, then checks each row's name and alias in table order and returns the first
// hit: "Claude" becomes "claude" and matches the alias of row 2, anthropic. Rows with no alias
// skip the alias test, so an empty text cannot match them.
template <class T, size_t N>
std::optional<T> lookup_lowered(std::string_view text, const std::array<Entry, N>& entries,
                                const std::array<T, N>& values) {
  const std::string lowered = unicode_lower(text);
  for (size_t i = 0; i < N; ++i) {
    if (lowered == entries[i].name || (!entries[i].alias.empty() && lowered == entries[i].alias)) return values[i];
  }
  return std::nullopt;
}

// An exact, case-sensitive match, so "Codex" and "codex " are not found.
std::optional<AgentProviderType> agent_json_name(std::string_view name) {
  for (const auto& [text, value] : kAgentJsonNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string unknown_agent_variant(std::string_view name) {
  std::string out = "unknown variant `";
  out.append(name).append("`, expected one of ");
  for (size_t i = 0; i < kAgentJsonNames.size(); ++i) {
    if (i > 0) out += ", ";
    out.append("`").append(kAgentJsonNames[i].first).append("`");
  }
  return out;
}

}  // namespace

std::string_view canonical_name(AskProviderType value) { return kAskEntries[static_cast<size_t>(value)].name; }
std::string_view canonical_name(AgentProviderType value) { return kAgentEntries[static_cast<size_t>(value)].name; }
std::string_view canonical_name(SkillScopeArg value) { return kScopeEntries[static_cast<size_t>(value)].name; }

cli::ValueParser ask_provider_value_parser() { return parser_for(kAskEntries, kAskProviderTypes); }
cli::ValueParser agent_provider_value_parser() { return parser_for(kAgentEntries, kAgentProviderTypes); }
cli::ValueParser skill_scope_value_parser() { return parser_for(kScopeEntries, kSkillScopeArgs); }

std::expected<AskProviderType, std::string> ask_provider_from_str(std::string_view text) {
  if (auto v = lookup_lowered(text, kAskEntries, kAskProviderTypes)) return *v;
  return std::unexpected("Unknown provider: " + std::string(text));
}

std::expected<AgentProviderType, std::string> agent_provider_from_str(std::string_view text) {
  if (auto v = lookup_lowered(text, kAgentEntries, kAgentProviderTypes)) return *v;
  return std::unexpected("Unknown agent provider: " + std::string(text));
}

// A string must be one of the six names. An object must have exactly one member, whose key is such
// a name and whose value is null; {"codex": 1} gives "invalid type: expected unit". Numbers,
// arrays, booleans, null, and empty or larger objects end in "expected value".
std::expected<AgentProviderType, std::string> agent_provider_from_json(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    if (auto v = agent_json_name(name)) return *v;
    return std::unexpected(unknown_agent_variant(name));
  }
  if (value.is_object() && value.size() == 1) {
    auto member = value.begin();
    auto v = agent_json_name(member.key());
    if (!v) return std::unexpected(unknown_agent_variant(member.key()));
    if (!member.value().is_null()) return std::unexpected(std::string("invalid type: expected unit"));
    return *v;
  }
  return std::unexpected(std::string("expected value"));
}

}  // namespace ombrel_cli

/*
 * Checks the three value readers against each other. The command-line parsers accept only exact
 * names and aliases, the settings-text readers lower-case by Unicode rules before matching, and
 * the JSON reader accepts the six agent names as strings or as single null-valued members. It also
 * pins the order in which help lists the canonical names, and checks that each canonical name
 * parses back to its own value.
 */
#include "grammar/value_types.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

// Yields empty both when parsing fails and when the parsed value holds a type other than T, so a
// test sees either outcome as no value.
template <class T>
std::optional<T> read_cli(const cli::ValueParser& parser, const std::string& text) {
  auto v = parser.parse(text);
  if (!v) return std::nullopt;
  const T* t = v->template get<T>();
  if (t == nullptr) return std::nullopt;
  return *t;
}

TEST(ValueTypes, CommandLineReadersAreExact) {
  EXPECT_EQ(read_cli<AskProviderType>(ask_provider_value_parser(), "claude"), AskProviderType::Anthropic);
  EXPECT_EQ(read_cli<AskProviderType>(ask_provider_value_parser(), "glm"), AskProviderType::Zai);
  EXPECT_EQ(read_cli<AskProviderType>(ask_provider_value_parser(), "opencode-zen"), AskProviderType::OpencodeZen);
  EXPECT_EQ(read_cli<AgentProviderType>(agent_provider_value_parser(), "claude"), AgentProviderType::ClaudeCli);
  EXPECT_EQ(read_cli<AgentProviderType>(agent_provider_value_parser(), "opencode"), AgentProviderType::OpencodeCli);
  EXPECT_EQ(read_cli<SkillScopeArg>(skill_scope_value_parser(), "repo"), SkillScopeArg::Repo);
  // Case changes, a leading space, an empty text and an underscore in place of the hyphen all fail
  // on the command line, though the settings-text readers accept the case changes.
  for (const char* bad : {"Claude", "OPENAI", " openai", "", "codex_cli"}) {
    EXPECT_EQ(read_cli<AskProviderType>(ask_provider_value_parser(), bad), std::nullopt) << bad;
  }
  EXPECT_EQ(read_cli<SkillScopeArg>(skill_scope_value_parser(), "all"), std::nullopt);
}

TEST(ValueTypes, PossibleValuesListCanonicalNamesInOrder) {
  const cli::ValueParser ask = ask_provider_value_parser();
  const cli::ValueParser agent = agent_provider_value_parser();
  std::vector<std::string> names;
  for (const cli::PossibleValue& pv : ask.possible_values()) names.push_back(pv.name);
  EXPECT_EQ(names, (std::vector<std::string>{"openai", "groq", "anthropic", "ollama", "opencode-zen", "openrouter",
                                             "deepseek", "gemini", "xai", "zai", "vercel"}));
  names.clear();
  for (const cli::PossibleValue& pv : agent.possible_values()) names.push_back(pv.name);
  EXPECT_EQ(names, (std::vector<std::string>{"codex-cli", "claude-cli", "opencode-cli"}));
  // A round trip: every canonical name must parse back to its own value, which breaks if a table
  // row is moved out of enum order.
  for (AskProviderType t : kAskProviderTypes) {
    EXPECT_EQ(read_cli<AskProviderType>(ask_provider_value_parser(), std::string(canonical_name(t))), t);
  }
}

TEST(ValueTypes, FromStrLowerCasesByUnicode) {
  const std::vector<std::pair<std::string, AskProviderType>> ask = {
      {"Claude", AskProviderType::Anthropic},
      {"OPENAI", AskProviderType::Openai},
      {"GLM", AskProviderType::Zai},
      {"OpenCode-Zen", AskProviderType::OpencodeZen},
      {"DEEPSEE\u212A", AskProviderType::Deepseek},  // Kelvin sign
  };
  // The Kelvin sign lower-cases to the ASCII "k", so "DEEPSEE" followed by it reads as deepseek.
  for (const auto& [text, expected] : ask) EXPECT_EQ(ask_provider_from_str(text), expected) << text;
  EXPECT_EQ(agent_provider_from_str("Claude"), AgentProviderType::ClaudeCli);
  EXPECT_EQ(agent_provider_from_str("Codex-CLI"), AgentProviderType::CodexCli);
}

TEST(ValueTypes, FromStrFailuresShowTheTextAsPassed) {
  EXPECT_EQ(ask_provider_from_str(" openai").error(), "Unknown provider:  openai");
  EXPECT_EQ(ask_provider_from_str("").error(), "Unknown provider: ");
  // U+0130 lower-cases to "i" followed by a combining dot rather than a plain "i", so this text
  // stays unknown and is shown unchanged.
  EXPECT_EQ(ask_provider_from_str("GEM\u0130NI").error(), "Unknown provider: GEM\u0130NI");
  EXPECT_EQ(agent_provider_from_str("codex_cli").error(), "Unknown agent provider: codex_cli");
  // A byte that is not valid UTF-8 is passed into the message as it was.
  EXPECT_EQ(agent_provider_from_str("co\xff").error(), "Unknown agent provider: co\xff");
}

TEST(ValueTypes, AgentProviderFromJson) {
  using nlohmann::json;
  EXPECT_EQ(agent_provider_from_json(json("codex")), AgentProviderType::CodexCli);
  EXPECT_EQ(agent_provider_from_json(json("claude-cli")), AgentProviderType::ClaudeCli);
  EXPECT_EQ(agent_provider_from_json(json::parse(R"({"opencode": null})")), AgentProviderType::OpencodeCli);
  const std::string list = "expected one of `codex`, `codex-cli`, `claude`, `claude-cli`, `opencode`, `opencode-cli`";
  EXPECT_EQ(agent_provider_from_json(json("Codex")).error(), "unknown variant `Codex`, " + list);
  EXPECT_EQ(agent_provider_from_json(json("codex ")).error(), "unknown variant `codex `, " + list);
  // Each JSON kind that is neither a string nor an object gets the same message.
  for (const json& other : {json(1), json::array(), json(true), json(nullptr)}) {
    EXPECT_EQ(agent_provider_from_json(other).error(), "expected value");
  }
}

}  // namespace
}  // namespace ombrel_cli

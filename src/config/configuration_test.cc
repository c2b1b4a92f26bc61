/*
 * Tests for reading settings files, the built-in commit types and the layered resolution in
 * OmbrelCliConfig::build, including what `ask` writes back to config.json. Each test runs in the
 * AiSettings fixture, which clears the OMBREL_AI_* variables and points XDG_CONFIG_HOME at a temp
 * dir. This lets write_settings and write_config_json place ai.config.json and config.json where
 * build looks for them. Direct file reads go through read(), which writes to a path build never
 * consults. Several tests call build repeatedly and depend on what earlier calls wrote back.
 */
#include "config/configuration.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "base/scoped_env_for_test.h"
#include "grammar/ai_args.h"
#include "support/temp_dir.h"
#include "user_config/config.h"

namespace ombrel_cli {
namespace {

using testing::TempDir;

// A sealed world: the configuration directory in a temp dir, no OMBREL_AI_*
// variables unless a test sets them.
class AiSettings : public ::testing::Test {
 protected:
  // Each ScopedEnv lives in env_ until the fixture ends, so every variable a test touches is put
  // back afterwards; OMBREL_AI_CONFIG is cleared with the others.
  void SetUp() override {
    for (const char* name : {"OMBREL_AI_PROVIDER", "OMBREL_AI_MODEL", "OMBREL_AI_API_KEY", "OMBREL_AI_THINKING",
                             "OMBREL_AI_FAST", "OMBREL_AI_CONFIG"}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_.path().c_str()));
  }

  // Another ScopedEnv for a name already set layers over it, so a second set_env for the same
  // variable, as in MissingKeysTakeTheVariablesButANullIsFinal, takes effect.
  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<ScopedEnv>(name, value)); }
  void write_settings(std::string_view text) { dir_.write("ombrel-cli/ai.config.json", text); }
  void write_config_json(std::string_view text) { dir_.write("ombrel-cli/config.json", text); }

  // s.json sits at the temp dir's root, outside ombrel-cli/, so it only ever reaches from_file and
  // is never picked up by build.
  CliResult<OmbrelCliConfig> read(std::string_view text) { return OmbrelCliConfig::from_file(dir_.write("s.json", text)); }

  // Declared before env_, so env_ is destroyed first and the variables are restored before dir_ is
  // torn down.
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Eleven entries give 12 newlines: one after "{", ten in the ",\n" separators and one before "}".
TEST_F(AiSettings, BuiltInCommitTypes) {
  const std::string types = default_commit_types();
  EXPECT_EQ(std::count(types.begin(), types.end(), '\n'), 12);
  EXPECT_TRUE(types.starts_with("{\n    \"docs\": \"Documentation only changes\",\n    \"style\": "));
  EXPECT_TRUE(types.ends_with(",\n    \"fix\": \"A bug fix\"\n}"));
}

// "Claude" is taken by the provider parser as Anthropic, an empty model is a value, and the
// unknown key "other" is skipped whatever its content.
TEST_F(AiSettings, FileValues) {
  auto full = read(R"({"provider": "Claude", "model": "", "api_key": "k", "thinking": "high", "fast": false,
                      "draft": {"commit_types": {"b": "B", "a": "A\"", "b": "C"}}, "theme": "light", "wrap": true,
                      "other": [1, {"x": 2}]})");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->provider, AskProviderType::Anthropic);
  EXPECT_EQ(full->model, "");
  EXPECT_EQ(full->api_key, "k");
  EXPECT_EQ(full->thinking, "high");
  EXPECT_EQ(full->fast, false);
  EXPECT_EQ(full->draft.commit_types, R"({"a":"A\"","b":"C"})");
  EXPECT_EQ(full->theme, "light");
  EXPECT_EQ(full->wrap, true);

  // The same values as an array, trailing ones left out.
  auto array = read(R"(["groq", null, "k2", null, true, [{}]])");
  ASSERT_TRUE(array.has_value()) << array.error().message();
  EXPECT_EQ(array->provider, AskProviderType::Groq);
  EXPECT_EQ(array->model, std::nullopt);
  EXPECT_EQ(array->fast, true);
  EXPECT_EQ(array->draft.commit_types, "{}");
  EXPECT_EQ(array->theme, std::nullopt);

  EXPECT_EQ(read(R"({"draft": {}})")->draft.commit_types, default_commit_types());
}

// A missing key falls back to the variable, even an empty OMBREL_AI_API_KEY, but "model": null
// overrides OMBREL_AI_MODEL; "GLM" parses as Zai, and an unknown "nobody" falls back to Openai.
TEST_F(AiSettings, MissingKeysTakeTheVariablesButANullIsFinal) {
  set_env("OMBREL_AI_PROVIDER", "GLM");
  set_env("OMBREL_AI_MODEL", "m2");
  set_env("OMBREL_AI_API_KEY", "");
  auto missing = read("{}");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->provider, AskProviderType::Zai);
  EXPECT_EQ(missing->model, "m2");
  EXPECT_EQ(missing->api_key, "");
  EXPECT_EQ(read(R"({"model": null})")->model, std::nullopt);
  set_env("OMBREL_AI_PROVIDER", "nobody");
  EXPECT_EQ(read("{}")->provider, AskProviderType::Openai);
}

TEST_F(AiSettings, FileErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"provider": null})", "Invalid configuration: invalid type: null, expected a string at line 1 column 17"},
      {R"({"provider": "x"})", "Invalid configuration: Unknown provider: x at line 1 column 16"},
      {"{\"wrap\": true,\n \"wrap\": 1}", "Invalid configuration: duplicate field `wrap` at line 2 column 7"},
      {R"({"fast": "yes"})", "Invalid configuration: invalid type: string \"yes\", expected a boolean at line 1 column 14"},
      {R"({"theme": 3})", "Invalid configuration: invalid type: integer `3`, expected a string at line 1 column 11"},
      {"5", "Invalid configuration: invalid type: integer `5`, expected struct OmbrelCliConfig at line 1 column 1"},
      {R"({"draft": true})",
       "Invalid configuration: invalid type: boolean `true`, expected struct DraftConfig at line 1 column 14"},
      {R"({"draft": {"commit_types": []}})",
       "Invalid configuration: invalid type: array, expected a map at line 1 column 29"},
      {R"({"draft": {"commit_types": {"a": 1}}})",
       "Invalid configuration: invalid type: integer `1`, expected a string at line 1 column 34"},
      {R"([null, null, null, null, null, null, null, null, null])",
       "Invalid configuration: invalid length 9, expected struct OmbrelCliConfig with 8 elements at line 1 column 54"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = read(c.text);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().kind(), OmbrelCliError::Kind::InvalidConfiguration);
    EXPECT_EQ(config.error().message(), c.error);
  }
  // Text that is not JSON carries the reader's own reason.
  auto broken = read("{} x");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), OmbrelCliError::Kind::InvalidConfiguration);
  EXPECT_NE(broken.error().message().find("at line 1 column"), std::string::npos);

  // A missing file is an IoError carrying the system's message, not InvalidConfiguration.
  auto missing = OmbrelCliConfig::from_file(dir_.path() / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), OmbrelCliError::Kind::IoError);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

// With neither file nor variables, everything comes from built-in defaults.
TEST_F(AiSettings, BuildWithoutAnything) {
  auto config = OmbrelCliConfig::build();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->provider, AskProviderType::Openai);
  EXPECT_EQ(config->model, std::nullopt);
  EXPECT_EQ(config->api_key, std::nullopt);
  EXPECT_EQ(config->fast, std::nullopt);
  EXPECT_EQ(config->theme, std::nullopt);
  EXPECT_EQ(config->wrap, std::nullopt);
  EXPECT_EQ(config->draft.commit_types, default_commit_types());
}

// With no settings file, config.json beats the variables. The model is m1, not m2, and the key is
// the token under "anthropic", the resolved provider's id. Thinking is not stored, so the
// variable's "low" is used. "TRUE" is not exactly "true", so fast stays unset.
TEST_F(AiSettings, BuildWithoutAFilePrefersStoredSettingsToVariables) {
  write_config_json(R"({"ai": {"provider": "Claude", "model": "m1", "tokens": {"anthropic": "sk"}}})");
  set_env("OMBREL_AI_MODEL", "m2");
  set_env("OMBREL_AI_THINKING", "low");
  set_env("OMBREL_AI_FAST", "TRUE");
  auto config = OmbrelCliConfig::build();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->provider, AskProviderType::Anthropic);
  EXPECT_EQ(config->model, "m1");
  EXPECT_EQ(config->api_key, "sk");
  EXPECT_EQ(config->thinking, "low");
  EXPECT_EQ(config->fast, std::nullopt);
  // A stored provider the parser rejects is passed over.
  write_config_json(R"({"ai": {"provider": "nobody"}})");
  set_env("OMBREL_AI_FAST", "false");
  // Without options, build writes nothing back, so the two calls below see the same config.json.
  EXPECT_EQ(OmbrelCliConfig::build()->provider, AskProviderType::Openai);
  EXPECT_EQ(OmbrelCliConfig::build()->fast, false);
}

// The file's "model": null leaves model unset in the file layer, so config.json's "stored" wins.
// Thinking comes from config.json, since only the file takes the variables' place.
TEST_F(AiSettings, BuildWithAFile) {
  write_config_json(R"({"ai": {"model": "stored", "thinking": "t", "tokens": {"openai": "k"}}})");
  write_settings(R"({"theme": "dark", "wrap": true, "model": null})");
  set_env("OMBREL_AI_THINKING", "env");
  auto config = OmbrelCliConfig::build();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->theme, "dark");
  EXPECT_EQ(config->wrap, true);
  EXPECT_EQ(config->model, "stored");
  EXPECT_EQ(config->api_key, "k");
  // With a file the variables are not consulted.
  EXPECT_EQ(config->thinking, "t");

  // A file that fails to read makes build fail instead of falling back to other layers.
  write_settings(R"({"wrap": "yes"})");
  auto broken = OmbrelCliConfig::build();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(),
            "Invalid configuration: invalid type: string \"yes\", expected a boolean at line 1 column 14");
}


// The file is left the same size, showing that build neither rewrites nor truncates it.
TEST_F(AiSettings, AnOversizedFileIsAnErrorAndStaysAsItWas) {
  // Valid settings, padded past the limit of omb's own files.
  const std::string text = "{\"model\": \"m\"" + std::string(kOwnFileMaxBytes, ' ') + "}";
  write_settings(text);
  const std::filesystem::path path = dir_.path() / "ombrel-cli" / "ai.config.json";
  auto config = OmbrelCliConfig::build();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind(), OmbrelCliError::Kind::IoError);
  EXPECT_EQ(config.error().message(),
            path.string() + " is larger than 1048576 bytes, the most omb reads of its own files");
  EXPECT_EQ(std::filesystem::file_size(path), text.size());
}

// Where each member comes from, for `ask` (options given) and the other
// commands (none), with and without a settings file.
TEST_F(AiSettings, Precedence) {
  // Set for every case. Where no file is read, config.json still comes before them, so fast is the
  // stored false, not true.
  set_env("OMBREL_AI_MODEL", "env-model");
  set_env("OMBREL_AI_API_KEY", "env-key");
  set_env("OMBREL_AI_FAST", "true");
  struct Case {
    const char* name;
    bool settings_file;
    std::optional<AskArgs> ask;
    AskProviderType provider;
    std::optional<std::string> model, api_key;
    std::optional<bool> fast;
  } cases[] = {
      {"no file, no options", false, std::nullopt, AskProviderType::Groq, "stored", "gk", false},
      {"no file, options", false,
       AskArgs{.provider = AskProviderType::Xai, .model = "opt", .fast = true},
       AskProviderType::Xai, "opt", "xk", true},
      {"file, no options", true, std::nullopt, AskProviderType::Anthropic, "", "stored-for-nobody", false},
      {"file, an empty key option", true, AskArgs{.api_key = ""}, AskProviderType::Anthropic, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are written back; every case starts from the same config.json.
    write_config_json(R"({"ai": {"provider": "groq", "model": "stored", "thinking": "st",
                                 "tokens": {"groq": "gk", "xai": "xk"}, "fast": false}})");
    // Case three shows the file's provider, claude, is used instead of config.json's groq, and its
    // empty model and its key win over the stored ones. Case four shows an empty --api-key is
    // still a value.
    if (c.settings_file) write_settings(R"({"provider": "claude", "model": "", "api_key": "stored-for-nobody"})");
    auto config = OmbrelCliConfig::build(c.ask ? &*c.ask : nullptr);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->provider, c.provider);
    EXPECT_EQ(config->model, c.model);
    EXPECT_EQ(config->api_key, c.api_key);
    EXPECT_EQ(config->fast, c.fast);
  }
}

// Checks that write-back merges into config.json, keeping the top-level "apiKey" and the existing
// openai token, and that the OMBREL_AI_API_KEY value is never stored.
TEST_F(AiSettings, AskWritesBackWhatItChose) {
  write_config_json(R"({"ai": {"model": "old", "thinking": "keep", "tokens": {"openai": "o"}}, "apiKey": "platform"})");
  set_env("OMBREL_AI_API_KEY", "from-env");
  // --config alone stores nothing.
  const std::string settings = (dir_.path() / "mine.json").string();
  dir_.write("mine.json", "{}");
  AskArgs only_config{.config = settings};
  ASSERT_TRUE(OmbrelCliConfig::build(&only_config).has_value());
  EXPECT_EQ(user_config::load_config()->ai.provider, std::nullopt);

  // The resolved model and thinking are config.json's own, "old" and "keep", so they are written
  // back unchanged; only the provider id, fast and the typed key are new.
  AskArgs alias{.provider = AskProviderType::Anthropic, .api_key = "typed", .fast = true};
  auto config = OmbrelCliConfig::build(&alias);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  auto stored = user_config::load_config();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->api_key, "platform");
  EXPECT_EQ(stored->ai.provider, "anthropic");
  EXPECT_EQ(stored->ai.model, "old");
  EXPECT_EQ(stored->ai.thinking, "keep");
  EXPECT_EQ(stored->ai.fast, true);
  EXPECT_EQ(stored->ai.tokens, (std::map<std::string, std::string>{{"anthropic", "typed"}, {"openai", "o"}}));

  // A key from anywhere but --api-key is never stored.
  AskArgs model_only{.model = "new"};
  ASSERT_TRUE(OmbrelCliConfig::build(&model_only).has_value());
  stored = user_config::load_config();
  EXPECT_EQ(stored->ai.model, "new");
  EXPECT_EQ(stored->ai.tokens.size(), 2u);

  // --config naming a missing file fails even though ai.config.json exists.
  write_settings("{}");
  AskArgs missing{.config = (dir_.path() / "none.json").string()};
  auto failed = OmbrelCliConfig::build(&missing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), OmbrelCliError::Kind::IoError);
}

}  // namespace
}  // namespace ombrel_cli

/*
 * Tests for the user config: how records are written to text and parsed back, how files are saved
 * and loaded with their permissions and backups, where the config directory is found from the
 * environment, and the save, load and remove operations on that directory. The helpers come first:
 * EnvGuard scopes environment changes to one test, mode_of reads permission bits, message_of turns
 * a parse into one comparable string, and full_record moves every field off its default. The
 * ConfigFileTest cases share a path several missing directories deep, so a save must create them.
 */
#include "user_config/config.h"

#include <cstdlib>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "build_info.h"
#include "support/temp_dir.h"

namespace ombrel_cli::user_config {
namespace {

using testing::TempDir;

// Sets or unsets environment variables for one test and puts them back.
class EnvGuard {
 public:
  // The old value is recorded before the change so the destructor can restore it; a null value
  // unsets the variable instead of setting it.
  void set(const char* name, const char* value) {
    remember(name);
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // Puts each touched variable back to what it was before this guard first changed it, unsetting
  // those that were absent then.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Only the first call for a name records anything, so a later set of the same name cannot save
  // the test's own value as the one to restore.
  void remember(const char* name) {
    for (const auto& entry : saved_) {
      if (entry.first == name) return;
    }
    const char* old = std::getenv(name);
    // getenv's pointer can be invalidated by a later setenv, so its text is copied now.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a regular file reads back as 0600 rather than 0100600. A failed stat records a test
// failure and yields 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Success becomes "loaded" so failing and passing inputs compare in one table.
std::string message_of(std::string_view text) {
  auto parsed = parse_config_text(text);
  if (parsed) return "loaded";
  return parsed.error().message();
}

// The documented example record: defaults and a key.
constexpr std::string_view kDefaultsWithKey =
    "{\n"
    "  \"webUrl\": \"https://ombrel.dev\",\n"
    "  \"apiEndpoint\": \"https://api.ombrel.dev\",\n"
    "  \"platformUrl\": null,\n"
    "  \"apiKey\": \"k\",\n"
    "  \"ai\": {\n"
    "    \"provider\": null,\n"
    "    \"model\": null,\n"
    "    \"thinking\": null,\n"
    "    \"fast\": null,\n"
    "    \"tokens\": {}\n"
    "  },\n"
    "  \"agent\": {\n"
    "    \"provider\": null,\n"
    "    \"model\": null,\n"
    "    \"thinking\": null,\n"
    "    \"fast\": null,\n"
    "    \"skillInstall\": null\n"
    "  }\n"
    "}";

// Every field is moved off its default: a null webUrl, a key with a quote and a newline to
// exercise escaping, a non-ASCII token, mixed-case token names, and both the string and boolean
// forms of a preference.
OmbrelConfig full_record() {
  OmbrelConfig config = OmbrelConfig::defaults();
  config.web_url.reset();
  config.platform_url = "https://web.example";
  config.api_key = "key \"quoted\"\n";
  config.ai.provider = "openai";
  config.ai.model = "m";
  config.ai.thinking = "high";
  config.ai.fast = true;
  config.ai.tokens = {{"openai", "sk-1"}, {"Anthropic", "é"}};
  config.agent.provider = "codex";
  config.agent.fast = false;
  config.agent.skill_install = "none";
  config.telemetry = SwitchPreference{"OFF"};
  config.update_check = SwitchPreference{false};
  return config;
}

TEST(ConfigText, WritesDeclarationOrderWithoutFinalNewline) {
  OmbrelConfig config = OmbrelConfig::defaults();
  config.api_key = "k";
  EXPECT_EQ(config_text(config), kDefaultsWithKey);

  const std::string full = config_text(full_record());
  EXPECT_NE(full.find("  \"webUrl\": null,\n"), std::string::npos);
  // The tokens are inserted with "openai" first but written with "Anthropic" first, so the map is
  // written in its own key order and not in insertion order.
  EXPECT_NE(full.find("    \"tokens\": {\n      \"Anthropic\": \"é\",\n      \"openai\": \"sk-1\"\n    }\n"),
            std::string::npos);
  // telemetry and updateCheck come after the agent block, and no newline follows the closing
  // brace.
  EXPECT_TRUE(full.ends_with("  },\n  \"telemetry\": \"OFF\",\n  \"updateCheck\": false\n}")) << full;
}

TEST(ParseConfigText, RoundTripsEveryField) {
  const OmbrelConfig config = full_record();
  auto back = parse_config_text(config_text(config));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, config);
}

TEST(ParseConfigText, FillsMissingKeysAndKeepsNulls) {
  // Whitespace around the object is accepted, and an empty object fills every key with its
  // default.
  auto empty_object = parse_config_text(" {} ");
  ASSERT_TRUE(empty_object);
  EXPECT_EQ(*empty_object, OmbrelConfig::defaults());

  // An explicit null leaves webUrl absent instead of defaulting it, while the missing apiEndpoint
  // still gets its default.
  auto null_web = parse_config_text(R"({"webUrl": null, "platformUrl": "p"})");
  ASSERT_TRUE(null_web);
  EXPECT_FALSE(null_web->web_url);
  EXPECT_EQ(null_web->api_endpoint, kDefaultApiEndpoint);
  EXPECT_EQ(null_web->platform_url, "p");

  // Repeated keys inside the tokens map are accepted and the last one wins ("2"), unlike repeated
  // struct fields, which are errors.
  auto inner_null = parse_config_text(R"({"ai": {"provider": null, "tokens": {"a": "1", "a": "2"}}})");
  ASSERT_TRUE(inner_null);
  EXPECT_FALSE(inner_null->ai.provider);
  EXPECT_EQ(inner_null->ai.tokens.at("a"), "2");
}

TEST(ParseConfigText, ReadsPreferencesAsBooleanOrString) {
  // checkForUpdates is read into update_check and written back under "updateCheck".
  auto off = parse_config_text(R"({"telemetry": "OFF", "checkForUpdates": false})");
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->telemetry->switched_off());
  EXPECT_EQ(off->update_check, SwitchPreference{false});
  EXPECT_TRUE(off->update_check->switched_off());
  EXPECT_NE(config_text(*off).find("\"updateCheck\": false"), std::string::npos);

  // The string "no" does not count as switched off, and automaticUpdateChecks is a further name
  // for the same field.
  auto no = parse_config_text(R"({"telemetry": "no", "automaticUpdateChecks": true})");
  ASSERT_TRUE(no);
  EXPECT_FALSE(no->telemetry->switched_off());
  EXPECT_FALSE(no->update_check->switched_off());

  auto unset = parse_config_text(R"({"telemetry": null})");
  ASSERT_TRUE(unset);
  EXPECT_FALSE(unset->telemetry);
}

TEST(ParseConfigText, IgnoresUnknownKeysEverywhere) {
  // Unknown values are skipped whole, including a "}" inside a string, and nothing of them is
  // written back.
  auto loaded = parse_config_text(R"({"extra": [1, {"x": "}"}], "ai": {"extra": {}}, "agent": {"y": 1}})");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, OmbrelConfig::defaults());
  EXPECT_EQ(config_text(*loaded).find("extra"), std::string::npos);
}

// The column is the last character the parser consumed. For {"webUrl": 1.5}, "{" is column 1, the
// key's closing quote column 9, and the "5" column 14. The alias case shows that updateCheck and
// checkForUpdates share one field. In the last case the type error on the first webUrl is reported
// before any duplicate is seen.
TEST(ParseConfigText, NamesTheFirstProblemWithItsPosition) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: array, expected struct OmbrelConfig at line 1 column 2"},
      {"{\"ai\": null}", "invalid type: null, expected struct AiStoredConfig at line 1 column 11"},
      {"{\"agent\": 5}", "invalid type: integer `5`, expected struct AgentStoredConfig at line 1 column 11"},
      {"{\"ai\": {\"tokens\": null}}", "invalid type: null, expected a map at line 1 column 22"},
      {"{\"ai\": {\"tokens\": {\"a\": 1}}}", "invalid type: integer `1`, expected a string at line 1 column 25"},
      {"{\"ai\": {\"fast\": \"true\"}}",
       "invalid type: string \"true\", expected a boolean at line 1 column 22"},
      {"{\"webUrl\": 1.5}", "invalid type: floating point `1.5`, expected a string at line 1 column 14"},
      {"{\"telemetry\": 0}",
       "data did not match any variant of untagged enum TelemetryPreference at line 1 column 15"},
      {"{\"updateCheck\": []}",
       "data did not match any variant of untagged enum UpdateCheckPreference at line 1 column 18"},
      {"{\"webUrl\": \"a\",\n \"webUrl\": \"b\"}", "duplicate field `webUrl` at line 2 column 9"},
      {"{\"updateCheck\": true, \"checkForUpdates\": false}",
       "duplicate field `updateCheck` at line 1 column 39"},
      {"{\"agent\": {\"model\": \"a\", \"model\": null}}", "duplicate field `model` at line 1 column 32"},
      {"{\"webUrl\": 1, \"webUrl\": \"b\"}", "invalid type: integer `1`, expected a string at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // dir_ is declared first so it is constructed before this initializer reads it.
  std::filesystem::path path_ = dir_.path() / "a" / "b" / "ombrel-cli" / "config.json";
};

TEST_F(ConfigFileTest, SaveCreatesPrivateDirectoriesAndFileAndRoundTripsBytes) {
  OmbrelConfig config = OmbrelConfig::defaults();
  config.api_key = "k";
  // A null warning stream is accepted when there is nothing to warn about.
  ASSERT_TRUE(save_config_to(path_, config, nullptr));

  EXPECT_EQ(testing::read_file(path_), kDefaultsWithKey);
  EXPECT_EQ(mode_of(path_), 0600);
  // Directories the save creates get 0700, the file itself 0600.
  EXPECT_EQ(mode_of(path_.parent_path()), 0700);
  EXPECT_EQ(mode_of(dir_.path() / "a"), 0700);

  auto loaded = load_config_from(path_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);
  // Saving over a file that reads back cleanly leaves no backup.
  ASSERT_TRUE(save_config_to(path_, *loaded, nullptr));
  EXPECT_EQ(testing::read_file(path_), kDefaultsWithKey);
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path() / kConfigBackupFileName));
}

TEST_F(ConfigFileTest, SaveMakesAnExistingFilePrivateAndLeavesExistingDirectories) {
  std::filesystem::create_directories(path_.parent_path());
  ::chmod(path_.parent_path().c_str(), 0755);
  testing::write_file(path_, "{}");
  ::chmod(path_.c_str(), 0644);
  // An existing directory keeps its 0755, but an existing file is tightened to 0600.
  ASSERT_TRUE(save_config_to(path_, OmbrelConfig::defaults(), nullptr));
  EXPECT_EQ(mode_of(path_), 0600);
  EXPECT_EQ(mode_of(path_.parent_path()), 0755);
}

TEST_F(ConfigFileTest, SaveOverAnUnreadableFileKeepsItsBytesAndWarns) {
  const std::string too_large = path_.string() + " is larger than 1048576 bytes, the most omb reads of its own files";
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"{\"apiKey\": \"precious\",", "JSON error: EOF while parsing an object at line 1 column 22"},
      // Valid JSON padded past the limit: refused by its size, kept unread.
      {"{\"apiKey\": \"precious\"" + std::string(kOwnFileMaxBytes, ' ') + "}", too_large},
  };
  const auto backup = path_.parent_path() / kConfigBackupFileName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::write_file(path_, c.bytes);
    ::chmod(path_.c_str(), 0644);
    // Loading first confirms the reason text that the save's warning must repeat.
    auto loaded = load_config_from(path_);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), c.reason);

    TempDir out_dir;
    std::FILE* warnings = std::fopen((out_dir.path() / "stderr").c_str(), "w+");
    ASSERT_NE(warnings, nullptr);
    ASSERT_TRUE(save_config_to(path_, OmbrelConfig::defaults(), warnings));
    // Closing the stream flushes the warning before its file is read.
    std::fclose(warnings);

    EXPECT_EQ(testing::read_file(backup), c.bytes);
    EXPECT_EQ(mode_of(backup), 0600);
    EXPECT_EQ(testing::read_file(path_), config_text(OmbrelConfig::defaults()));
    EXPECT_EQ(testing::read_file(out_dir.path() / "stderr"),
              "warning: " + path_.string() + " could not be read (" + c.reason + "); its old content was saved to " +
                  backup.string() + "\n");
    // Removing the backup makes the next case write the same name again instead of a ".1" one.
    std::filesystem::remove(backup);
  }
}

TEST_F(ConfigFileTest, EachUnreadableFileSavedOverKeepsABackupOfItsOwn) {
  const auto backup = path_.parent_path() / kConfigBackupFileName;
  // The second unreadable file must not overwrite the first one's backup.
  for (const char* bytes : {"{\"apiKey\": \"first\",", "{\"apiKey\": \"second\","}) {
    testing::write_file(path_, bytes);
    ASSERT_TRUE(save_config_to(path_, OmbrelConfig::defaults(), nullptr));
  }
  EXPECT_EQ(testing::read_file(backup), "{\"apiKey\": \"first\",");
  const std::filesystem::path second = backup.string() + ".1";
  EXPECT_EQ(testing::read_file(second), "{\"apiKey\": \"second\",");
  EXPECT_EQ(mode_of(second), 0600);
}

// Opening a FIFO for reading can block until a writer appears, so this test would hang if the
// loader waited on it.
TEST_F(ConfigFileTest, AFifoInPlaceOfTheFileIsUnreadableAndNeverWaitedOn) {
  std::filesystem::create_directories(path_.parent_path());
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  auto loaded = load_config_from(path_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "not a regular file");
  // Its content cannot be kept, so it is not replaced either.
  EXPECT_FALSE(save_config_to(path_, OmbrelConfig::defaults(), nullptr));
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
}

TEST_F(ConfigFileTest, SaveRefusesToReplaceWhatItCannotCopy) {
  // A directory where the file belongs cannot be backed up, so the save fails with an Io error and
  // leaves the directory as it was.
  std::filesystem::create_directories(path_);  // a directory where the file belongs
  auto saved = save_config_to(path_, OmbrelConfig::defaults(), nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ConfigError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(ConfigFileTest, LoadGivesDefaultsForNoFileAndErrorsForUnreadableOnes) {
  // A missing file is not an error: it loads as defaults.
  auto missing = load_config_from(path_);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, OmbrelConfig::defaults());

  // A non-UTF-8 byte fails as an Io error, not as a parse error.
  testing::write_file(path_, "{\"apiKey\": \"\xff\"}");
  auto not_utf8 = load_config_from(path_);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind(), ConfigError::Kind::Io);

  std::filesystem::remove(path_);
  std::filesystem::create_directories(path_);
  auto directory = load_config_from(path_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");
}

// A relative or empty XDG_CONFIG_HOME falls back to HOME/.config.
TEST(ConfigDir, FollowsXdgConfigHomeOnlyWhenAbsolute) {
  EnvGuard env;
  env.set("HOME", "/home/someone");
  env.set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(config_dir().value(), "/xdg/ombrel-cli");
  EXPECT_EQ(config_path().value(), "/xdg/ombrel-cli/config.json");
  env.set("XDG_CONFIG_HOME", "relative/xdg");
  EXPECT_EQ(config_dir().value(), "/home/someone/.config/ombrel-cli");
  env.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(config_dir().value(), "/home/someone/.config/ombrel-cli");
  env.set("XDG_CONFIG_HOME", nullptr);
  // Only the suffix is checked, and that the result is not bare "/.config", since the account's
  // home varies by machine.
  env.set("HOME", "");
  // The account database's home directory stands in for an empty HOME.
  auto from_account = config_dir();
  ASSERT_TRUE(from_account);
  EXPECT_TRUE(from_account->string().ends_with("/.config/ombrel-cli"));
  EXPECT_NE(from_account->string(), "/.config/ombrel-cli");
}

TEST(ConfigOperations, SaveLoadAndRemoveThroughTheConfigDirectory) {
  TempDir dir;
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path().c_str());
  // Removing when no file exists succeeds with false.
  EXPECT_FALSE(remove_config().value());

  OmbrelConfig config = OmbrelConfig::defaults();
  config.api_key = "k";
  ASSERT_TRUE(save_config(config));
  EXPECT_EQ(load_config().value(), config);
  EXPECT_EQ(testing::read_file(dir.path() / "ombrel-cli" / "config.json"), kDefaultsWithKey);

  // true reports that a file was removed; afterwards load_config_or_default yields defaults.
  EXPECT_TRUE(remove_config().value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ombrel-cli" / "config.json"));
  EXPECT_EQ(load_config_or_default(), OmbrelConfig::defaults());
}

// `auth logout` over a config.json it cannot read: the user's settings in it
// are kept in config.json.bak, with the warning, before the file goes.
TEST(ConfigOperations, RemoveKeepsAnUnreadableFileAsBackup) {
  TempDir dir;
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path().c_str());
  const auto path = dir.path() / "ombrel-cli" / "config.json";
  std::filesystem::create_directories(path.parent_path());
  testing::write_file(path, "{\"telemetry\": false,");

  ::testing::internal::CaptureStderr();
  auto removed = remove_config();
  const std::string warnings = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(removed);
  // The remove still succeeds and deletes the file, but only after the unreadable bytes have been
  // copied to a 0600 backup.
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto backup = path.parent_path() / kConfigBackupFileName;
  EXPECT_EQ(testing::read_file(backup), "{\"telemetry\": false,");
  EXPECT_EQ(mode_of(backup), 0600);
  EXPECT_TRUE(warnings.starts_with("warning: " + path.string() + " could not be read (")) << warnings;
}

}  // namespace
}  // namespace ombrel_cli::user_config

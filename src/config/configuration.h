// The AI settings: which provider, model and key the AI commands use, the
// commit types `draft` offers, and the viewer's theme and wrap fall-backs
// that `omb diff` reads. Resolved once per command from the AI settings
// file ai.config.json, the "ai" section of config.json, the OMBREL_AI_*
// variables and built-in defaults.
//
// ai.config.json holds one JSON object (or an array of the same values in
// this order), every key optional:
//   {"provider": "anthropic", "model": "m", "api_key": "k", "thinking": "high",
//    "fast": true, "draft": {"commit_types": {"feat": "A new feature"}},
//    "theme": "dark", "wrap": true}
// Texts are kept byte for byte (an empty text is a value); null means not
// set, except for "provider", which must be a string.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"
#include "grammar/value_types.h"

namespace ombrel_cli {

struct AskArgs;

struct DraftConfig {
  // A JSON object, as compact text, mapping each commit type to its
  // description.
  std::string commit_types;

  friend bool operator==(const DraftConfig&, const DraftConfig&) = default;
};

struct OmbrelCliConfig {
  AskProviderType provider = AskProviderType::Openai;
  std::optional<std::string> model;  // absent: the provider's own default
  std::optional<std::string> api_key;
  std::optional<std::string> thinking;
  std::optional<bool> fast;
  DraftConfig draft;
  std::optional<std::string> theme;  // the viewer's palette name
  std::optional<bool> wrap;          // the viewer's soft wrap; absent is off

  // Resolves the settings once per command. `ask` passes its options
  // (`ask`), every other command none (nullptr).
  //
  // Sources, member by member, first present wins:
  //   provider  the --provider option; the settings file's; config.json's
  //             "ai" provider when the provider parser takes it; the
  //             variables' (default_ask_provider)
  //   api_key   --api-key; the file's; config.json's key stored under the
  //             resolved provider's id; OMBREL_AI_API_KEY
  //   model, thinking   the option; the file's; config.json's; the variable
  //   fast      true when --fast is set (an unset flag is no value); the
  //             file's; config.json's; OMBREL_AI_FAST exactly "true"/"false"
  //   draft, theme, wrap   the file's; the built-in values
  // The settings file is --config's (`ask` only) or else ai.config.json in
  // the configuration directory when its metadata can be read; its read
  // error is returned. The variables count only when no file was read. An
  // unreadable config.json counts as the defaults.
  //
  // Write-back: when `ask` gives --provider, --api-key, --model, --thinking
  // or --fast (--config alone does not count), config.json's "ai" section
  // gets the resolved provider's id, the resolved model and thinking when
  // set, fast true when --fast, and the --api-key value (never a key from
  // elsewhere) under the provider's id; saved with save_config, whose error
  // is returned.
  static CliResult<OmbrelCliConfig> build(const AskArgs* ask = nullptr);

  // Reads one settings file. Errors: IoError when it cannot be read;
  // InvalidConfiguration "{reason} at line {L} column {C}" when it is not
  // JSON of the shape above (a repeated key: "duplicate field `{}`"; a value
  // of the wrong kind: "invalid type: {found}, expected {wanted}"; a
  // provider the parser rejects: "Unknown provider: {}").
  static CliResult<OmbrelCliConfig> from_file(const std::filesystem::path& path);
  // from_file on the file's text, already read.
  static CliResult<OmbrelCliConfig> from_text(std::string_view text);

  friend bool operator==(const OmbrelCliConfig&, const OmbrelCliConfig&) = default;
};

// The values of keys the settings file leaves out:
//   default_ask_provider: OMBREL_AI_PROVIDER by the provider parser, openai
//                         when unset, not UTF-8 or rejected
//   default_model, default_api_key: OMBREL_AI_MODEL, OMBREL_AI_API_KEY when
//                         set and UTF-8 (empty counts)
//   default_commit_types: the eleven conventional commit types, one per
//                         line: "{\n    \"docs\": \"Documentation only changes\",\n ... \n}"
AskProviderType default_ask_provider();
std::optional<std::string> default_model();
std::optional<std::string> default_api_key();
std::string default_commit_types();

// The name of the settings file in the configuration directory.
inline constexpr const char* kAiSettingsFileName = "ai.config.json";

}  // namespace ombrel_cli

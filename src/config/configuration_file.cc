// Reading ai.config.json with the shared settings reader.
#include <array>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "config/configuration.h"
#include "config/settings_reader.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// The members of a settings object, in the order an array gives them.
enum Field : size_t { kProvider, kModel, kApiKey, kThinking, kFast, kDraft, kTheme, kWrap, kFieldCount };
// Position in this array is the field index that fields() hands to read_field, and also the
// element position in the array form, so it must stay in the Field enum's order; a key not listed
// here is skipped.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "provider", "model", "api_key", "thinking", "fast", "draft", "theme", "wrap"};

// The record names that fields() and type_error put into messages, e.g. "invalid length 9,
// expected struct OmbrelCliConfig with 8 elements".
constexpr std::string_view kSettingsType = "struct OmbrelCliConfig";
constexpr std::string_view kDraftType = "struct DraftConfig";

// Holds only a reference to the SettingsText, so it must not outlive it; from_text builds one and
// uses it within the same call.
class SettingsReader {
 public:
  explicit SettingsReader(const SettingsText& text) : text_(text) {}

  // Starts from the variables' provider, model and key and the built-in commit types, so a key the
  // file leaves out keeps those, while a key given as null is read as nullopt and overrides them.
  // Thinking, fast, theme and wrap have no variable fallback here. With required 0, no key is
  // mandatory.
  SettingsRead<OmbrelCliConfig> settings(JsonSpan span) const {
    OmbrelCliConfig config;
    config.provider = default_ask_provider();
    config.model = default_model();
    config.api_key = default_api_key();
    config.draft.commit_types = default_commit_types();
    auto read = text_.fields<kFieldCount>(span, kSettingsType, kFieldNames, 0,
                                          [&](size_t field, JsonSpan value) { return read_field(config, field, value); });
    if (!read) return std::unexpected(read.error());
    return config;
  }

 private:
  // fields() only passes indexes below kFieldCount, so the default branch is kWrap.
  SettingsRead<void> read_field(OmbrelCliConfig& config, size_t field, JsonSpan span) const {
    switch (field) {
      case kProvider: return store_setting(config.provider, provider(span));
      case kModel: return store_setting(config.model, text_.optional_text(span));
      case kApiKey: return store_setting(config.api_key, text_.optional_text(span));
      case kThinking: return store_setting(config.thinking, text_.optional_text(span));
      case kFast: return store_setting(config.fast, text_.optional_bool(span));
      case kDraft: return store_setting(config.draft, draft(span));
      case kTheme: return store_setting(config.theme, text_.optional_text(span));
      default: return store_setting(config.wrap, text_.optional_bool(span));
    }
  }

  // Unlike the other texts, null is refused here: {"provider": null} fails with "invalid type:
  // null, expected a string". A rejected name keeps the parser's own message, placed at the
  // value's last byte.
  SettingsRead<AskProviderType> provider(JsonSpan span) const {
    const json value = text_.value_of(span);
    if (!value.is_string()) return std::unexpected(text_.type_error(span, "a string"));
    auto parsed = ask_provider_from_str(value.get_ref<const std::string&>());
    if (!parsed) return std::unexpected(text_.error_at(span, std::move(parsed.error())));
    return *parsed;
  }

  // Starts from the built-in types, so {"draft": {}} keeps them, and only an explicit commit_types
  // replaces them.
  SettingsRead<DraftConfig> draft(JsonSpan span) const {
    static constexpr std::array<std::string_view, 1> kDraftFields = {"commit_types"};
    DraftConfig draft{default_commit_types()};
    auto read = text_.fields<1>(span, kDraftType, kDraftFields, 0, [&](size_t, JsonSpan value) {
      return store_setting(draft.commit_types, commit_types(value));
    });
    if (!read) return std::unexpected(read.error());
    return draft;
  }

  // An object of strings, as compact JSON text; a repeated type keeps its
  // last description.
  SettingsRead<std::string> commit_types(JsonSpan span) const {
    // The std::map sorts types by key and keeps the last description of a repeated one, unlike
    // top-level fields, where a repeat is an error: {"b": "B", "a": "A\"", "b": "C"} becomes
    // {"a":"A\"","b":"C"}.
    if (!text_.is_object(span)) return std::unexpected(text_.type_error(span, "a map"));
    std::map<std::string, std::string> types;
    for (const JsonMemberSpan& member : json_object_members(text_.text(), span.begin)) {
      const json description = text_.value_of(member.value);
      if (!description.is_string()) return std::unexpected(text_.type_error(member.value, "a string"));
      types[member.key] = description.get<std::string>();
    }
    std::string text = "{";
    for (const auto& [type, description] : types) {
      // The text is just "{" (size 1) until the first pair, so the comma only goes between pairs;
      // an empty object gives "{}".
      if (text.size() > 1) text += ',';
      append_json_string(text, type);
      text += ':';
      append_json_string(text, description);
    }
    text += '}';
    return text;
  }

  const SettingsText& text_;
};

}  // namespace

CliResult<OmbrelCliConfig> OmbrelCliConfig::from_file(const std::filesystem::path& path) {
  auto bytes = read_settings_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return from_text(*bytes);
}

// read_settings_text checks that the whole text is JSON before SettingsReader walks its spans, so
// a syntax error never reaches the typed reader.
CliResult<OmbrelCliConfig> OmbrelCliConfig::from_text(std::string_view text) {
  return read_settings_text<OmbrelCliConfig>(
      text, [](const SettingsText& settings) { return SettingsReader(settings).settings(settings.root()); });
}

}  // namespace ombrel_cli

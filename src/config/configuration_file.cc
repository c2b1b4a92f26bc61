// Reading ai.config.json. The text is first read whole by the JSON reader
// (syntax and positions); because that reader keeps only the last of two
// equal keys, the members are then walked over the text itself, in file
// order, which finds repeated keys and gives each type error the position
// of the value it is about (its last byte).
#include <array>
#include <bitset>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_spans.h"
#include "base/json_writer.h"
#include "config/configuration.h"
#include "ombrel/api/text_input.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// The members of a settings object, in the order an array gives them.
enum Field : size_t { kProvider, kModel, kApiKey, kThinking, kFast, kDraft, kTheme, kWrap, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "provider", "model", "api_key", "thinking", "fast", "draft", "theme", "wrap"};

constexpr std::string_view kSettingsType = "struct OmbrelCliConfig";
constexpr std::string_view kDraftType = "struct DraftConfig";

template <class T>
using Read = std::expected<T, JsonError>;

class SettingsReader {
 public:
  explicit SettingsReader(std::string_view text) : text_(text) {}

  Read<OmbrelCliConfig> settings(JsonSpan span) const {
    OmbrelCliConfig config;
    config.provider = default_ask_provider();
    config.model = default_model();
    config.api_key = default_api_key();
    config.draft.commit_types = default_commit_types();
    auto read = fields<kFieldCount>(span, kSettingsType, kFieldNames,
                                    [&](size_t field, JsonSpan value) { return read_field(config, field, value); });
    if (!read) return std::unexpected(read.error());
    return config;
  }

 private:
  JsonError error_at(JsonSpan span, std::string description) const {
    return JsonError::at(text_, span.end - 1, std::move(description));
  }

  json value_of(JsonSpan span) const {
    auto value = parse_json(text_.substr(span.begin, span.end - span.begin));
    return value ? std::move(*value) : json();
  }

  JsonError type_error(JsonSpan span, std::string_view wanted) const {
    return error_at(span, fmt::format("invalid type: {}, expected {}", json_value_description(value_of(span)), wanted));
  }

  // Walks an object (keys named in `names`, others skipped, a repeat is an
  // error) or an array (elements in the order of `names`) and hands each
  // value to `read` with its field's index.
  template <size_t N, class ReadField>
  Read<void> fields(JsonSpan span, std::string_view type, const std::array<std::string_view, N>& names,
                    const ReadField& read) const {
    if (text_[span.begin] == '{') {
      std::bitset<N> seen;
      for (const JsonMemberSpan& member : json_object_members(text_, span.begin)) {
        size_t field = 0;
        while (field < N && names[field] != member.key) ++field;
        if (field == N) continue;
        if (seen[field]) {
          return std::unexpected(
              JsonError::at(text_, member.key_end - 1, fmt::format("duplicate field `{}`", names[field])));
        }
        seen[field] = true;
        if (auto done = read(field, member.value); !done) return done;
      }
      return {};
    }
    if (text_[span.begin] == '[') {
      const std::vector<JsonSpan> elements = json_array_elements(text_, span.begin);
      if (elements.size() > N) {
        return std::unexpected(
            error_at(span, fmt::format("invalid length {}, expected {} with {} elements", elements.size(), type, N)));
      }
      for (size_t field = 0; field < elements.size(); ++field) {
        if (auto done = read(field, elements[field]); !done) return done;
      }
      return {};
    }
    return std::unexpected(type_error(span, type));
  }

  Read<void> read_field(OmbrelCliConfig& config, size_t field, JsonSpan span) const {
    auto store = [](auto& target, auto value) -> Read<void> {
      if (!value) return std::unexpected(value.error());
      target = std::move(*value);
      return {};
    };
    switch (field) {
      case kProvider: return store(config.provider, provider(span));
      case kModel: return store(config.model, optional_text(span));
      case kApiKey: return store(config.api_key, optional_text(span));
      case kThinking: return store(config.thinking, optional_text(span));
      case kFast: return store(config.fast, optional_bool(span));
      case kDraft: return store(config.draft, draft(span));
      case kTheme: return store(config.theme, optional_text(span));
      default: return store(config.wrap, optional_bool(span));
    }
  }

  Read<AskProviderType> provider(JsonSpan span) const {
    const json value = value_of(span);
    if (!value.is_string()) return std::unexpected(type_error(span, "a string"));
    auto parsed = ask_provider_from_str(value.get_ref<const std::string&>());
    if (!parsed) return std::unexpected(error_at(span, std::move(parsed.error())));
    return *parsed;
  }

  Read<std::optional<std::string>> optional_text(JsonSpan span) const {
    const json value = value_of(span);
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(type_error(span, "a string"));
  }

  Read<std::optional<bool>> optional_bool(JsonSpan span) const {
    const json value = value_of(span);
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(type_error(span, "a boolean"));
  }

  Read<DraftConfig> draft(JsonSpan span) const {
    static constexpr std::array<std::string_view, 1> kDraftFields = {"commit_types"};
    DraftConfig draft{default_commit_types()};
    auto read = fields<1>(span, kDraftType, kDraftFields, [&](size_t, JsonSpan value) -> Read<void> {
      auto types = commit_types(value);
      if (!types) return std::unexpected(types.error());
      draft.commit_types = std::move(*types);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    return draft;
  }

  // An object of strings, as compact JSON text; a repeated type keeps its
  // last description.
  Read<std::string> commit_types(JsonSpan span) const {
    if (text_[span.begin] != '{') return std::unexpected(type_error(span, "a map"));
    std::map<std::string, std::string> types;
    for (const JsonMemberSpan& member : json_object_members(text_, span.begin)) {
      const json description = value_of(member.value);
      if (!description.is_string()) return std::unexpected(type_error(member.value, "a string"));
      types[member.key] = description.get<std::string>();
    }
    std::string text = "{";
    for (const auto& [type, description] : types) {
      if (text.size() > 1) text += ',';
      append_json_string(text, type);
      text += ':';
      append_json_string(text, description);
    }
    text += '}';
    return text;
  }

  std::string_view text_;
};

}  // namespace

CliResult<OmbrelCliConfig> OmbrelCliConfig::from_file(const std::filesystem::path& path) {
  auto bytes = ombrel::api::read_file_bytes(path);
  if (!bytes) return std::unexpected(OmbrelCliError::io(std::move(bytes.error())));
  const std::string_view text = *bytes;
  if (auto document = parse_json(text); !document) {
    return std::unexpected(OmbrelCliError::invalid_configuration(document.error().message()));
  }
  const size_t start = json_skip_space(text, 0);
  auto config = SettingsReader(text).settings(json_value_span(text, start));
  if (!config) return std::unexpected(OmbrelCliError::invalid_configuration(config.error().message()));
  return std::move(*config);
}

}  // namespace ombrel_cli

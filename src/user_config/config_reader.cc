// Reading config.json into OmbrelConfig.
//
// The text is first read whole by the JSON reader (syntax, nesting limit,
// positions). Because that reader keeps only the last of two equal keys, the
// members of the record and of its two sections are then walked once more
// over the text itself, in file order, which finds doubled fields and gives
// every type error the position of the value it is about.
#include <functional>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_spans.h"
#include "build_info.h"
#include "common/ascii_case.h"
#include "user_config/config.h"

namespace ombrel_cli::user_config {

namespace {

using nlohmann::json;


// Walks one object of the text, member by member, with the first error kept.
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }

  JsonError error_at_value(const JsonMemberSpan& member, std::string description) const {
    return JsonError::at(text_, member.value.end - 1, std::move(description));
  }

  json value_of(const JsonMemberSpan& member) const {
    auto value = parse_json(text_.substr(member.value.begin, member.value.end - member.value.begin));
    return value ? std::move(*value) : json();
  }

  // Notes a recognised field; a second sighting is an error.
  std::expected<void, JsonError> mark_seen(const JsonMemberSpan& member, const std::string& field) {
    if (!seen_.insert(field).second) {
      return std::unexpected(
          JsonError::at(text_, member.key_end - 1, fmt::format("duplicate field `{}`", field)));
    }
    return {};
  }

  std::expected<std::optional<std::string>, JsonError> optional_text(const JsonMemberSpan& member) const {
    const json value = value_of(member);
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(error_at_value(
        member, fmt::format("invalid type: {}, expected a string", json_value_description(value))));
  }

  std::expected<std::optional<bool>, JsonError> optional_bool(const JsonMemberSpan& member) const {
    const json value = value_of(member);
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(error_at_value(
        member, fmt::format("invalid type: {}, expected a boolean", json_value_description(value))));
  }

  std::expected<std::optional<SwitchPreference>, JsonError> preference(
      const JsonMemberSpan& member, std::string_view type_name) const {
    const json value = value_of(member);
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return SwitchPreference{value.get<bool>()};
    if (value.is_string()) return SwitchPreference{value.get<std::string>()};
    return std::unexpected(error_at_value(
        member, fmt::format("data did not match any variant of untagged enum {}", type_name)));
  }

 private:
  std::string_view text_;
  std::set<std::string> seen_;
};

// Checks that the value of `member` is an object, naming `shape` otherwise.
std::expected<void, JsonError> expect_object(const ObjectReader& reader, const JsonMemberSpan& member,
                                             std::string_view shape) {
  if (reader.text()[member.value.begin] == '{') return {};
  return std::unexpected(reader.error_at_value(
      member,
      fmt::format("invalid type: {}, expected {}", json_value_description(reader.value_of(member)), shape)));
}

std::expected<std::map<std::string, std::string>, JsonError> read_tokens(const ObjectReader& parent,
                                                                        const JsonMemberSpan& member) {
  auto is_object = expect_object(parent, member, "a map");
  if (!is_object) return std::unexpected(is_object.error());
  std::map<std::string, std::string> tokens;
  for (const JsonMemberSpan& entry : json_object_members(parent.text(), member.value.begin)) {
    const json token = parent.value_of(entry);
    if (!token.is_string()) {
      return std::unexpected(parent.error_at_value(
          entry, fmt::format("invalid type: {}, expected a string", json_value_description(token))));
    }
    // A key given twice keeps its last value, as in any JSON map.
    tokens[entry.key] = token.get<std::string>();
  }
  return tokens;
}

struct PreferenceSlot {
  std::optional<SwitchPreference>* target;
  std::string_view type_name;
};

// Where the value of a recognised member goes.
using Slot = std::variant<std::optional<std::string>*, std::optional<bool>*,
                          std::map<std::string, std::string>*, PreferenceSlot, AiStoredConfig*,
                          AgentStoredConfig*>;

// A recognised member: the field's name (as doubled-field errors show it)
// and its slot.
struct Field {
  std::string_view name;
  Slot slot;
};
using FieldLookup = std::function<std::optional<Field>(std::string_view key)>;

// The four fields both sections have.
template <class Section>
std::optional<Field> common_section_field(Section& section, std::string_view key) {
  if (key == "provider") return Field{"provider", &section.provider};
  if (key == "model") return Field{"model", &section.model};
  if (key == "thinking") return Field{"thinking", &section.thinking};
  if (key == "fast") return Field{"fast", &section.fast};
  return std::nullopt;
}

std::optional<Field> ai_field(AiStoredConfig& ai, std::string_view key) {
  if (key == "tokens") return Field{"tokens", &ai.tokens};
  return common_section_field(ai, key);
}

std::optional<Field> agent_field(AgentStoredConfig& agent, std::string_view key) {
  if (key == "skillInstall") return Field{"skillInstall", &agent.skill_install};
  return common_section_field(agent, key);
}

std::optional<Field> root_field(OmbrelConfig& config, std::string_view key) {
  if (key == "webUrl") return Field{"webUrl", &config.web_url};
  if (key == "apiEndpoint") return Field{"apiEndpoint", &config.api_endpoint};
  if (key == "platformUrl") return Field{"platformUrl", &config.platform_url};
  if (key == "apiKey") return Field{"apiKey", &config.api_key};
  if (key == "ai") return Field{"ai", &config.ai};
  if (key == "agent") return Field{"agent", &config.agent};
  if (key == "telemetry") return Field{"telemetry", PreferenceSlot{&config.telemetry, "TelemetryPreference"}};
  // Three names of one field: any two of them are a doubled field.
  if (key == "updateCheck" || key == "checkForUpdates" || key == "automaticUpdateChecks") {
    return Field{"updateCheck", PreferenceSlot{&config.update_check, "UpdateCheckPreference"}};
  }
  return std::nullopt;
}

std::expected<void, JsonError> read_object(std::string_view text, size_t open, const FieldLookup& lookup);

std::expected<void, JsonError> read_slot(const ObjectReader& reader, const JsonMemberSpan& member, Slot slot) {
  auto assign = [](auto* target, auto result) -> std::expected<void, JsonError> {
    if (!result) return std::unexpected(result.error());
    *target = std::move(*result);
    return {};
  };
  if (auto* text = std::get_if<std::optional<std::string>*>(&slot)) {
    return assign(*text, reader.optional_text(member));
  }
  if (auto* flag = std::get_if<std::optional<bool>*>(&slot)) {
    return assign(*flag, reader.optional_bool(member));
  }
  if (auto* tokens = std::get_if<std::map<std::string, std::string>*>(&slot)) {
    return assign(*tokens, read_tokens(reader, member));
  }
  if (auto* preference = std::get_if<PreferenceSlot>(&slot)) {
    return assign(preference->target, reader.preference(member, preference->type_name));
  }
  if (auto* ai = std::get_if<AiStoredConfig*>(&slot)) {
    auto is_object = expect_object(reader, member, "struct AiStoredConfig");
    if (!is_object) return is_object;
    return read_object(reader.text(), member.value.begin,
                       [ai](std::string_view key) { return ai_field(**ai, key); });
  }
  AgentStoredConfig* agent = std::get<AgentStoredConfig*>(slot);
  auto is_object = expect_object(reader, member, "struct AgentStoredConfig");
  if (!is_object) return is_object;
  return read_object(reader.text(), member.value.begin,
                     [agent](std::string_view key) { return agent_field(*agent, key); });
}

// Reads the members of the object at `open` in file order into the slots
// `lookup` names; unrecognised members are skipped.
std::expected<void, JsonError> read_object(std::string_view text, size_t open, const FieldLookup& lookup) {
  ObjectReader reader(text);
  for (const JsonMemberSpan& member : json_object_members(text, open)) {
    const std::optional<Field> field = lookup(member.key);
    if (!field) continue;
    auto first = reader.mark_seen(member, std::string(field->name));
    if (!first) return first;
    auto read = read_slot(reader, member, field->slot);
    if (!read) return read;
  }
  return {};
}

}  // namespace

bool SwitchPreference::switched_off() const {
  if (const bool* flag = std::get_if<bool>(&value)) return !*flag;
  const std::string& text = std::get<std::string>(value);
  return common::equals_ignoring_ascii_case(text, "off");
}

OmbrelConfig OmbrelConfig::defaults() {
  OmbrelConfig config;
  config.web_url = kDefaultWebUrl;
  config.api_endpoint = kDefaultApiEndpoint;
  return config;
}

std::expected<OmbrelConfig, JsonError> parse_config_text(std::string_view text) {
  auto document = parse_json(text);
  if (!document) return std::unexpected(document.error());

  const size_t start = json_skip_space(text, 0);
  const JsonMemberSpan root{"", 0, json_value_span(text, start)};
  auto is_object = expect_object(ObjectReader(text), root, "struct OmbrelConfig");
  if (!is_object) return std::unexpected(is_object.error());

  // Missing addresses take the built-in ones; a null one stays none.
  OmbrelConfig config = OmbrelConfig::defaults();
  auto read = read_object(text, root.value.begin,
                          [&config](std::string_view key) { return root_field(config, key); });
  if (!read) return std::unexpected(read.error());
  return config;
}

}  // namespace ombrel_cli::user_config

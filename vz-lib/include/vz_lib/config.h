// The engine's layered configuration: an ordered list of TOML documents
// ("layers"), looked up by dotted keys with tables merged key by key from
// the lowest layer up and plain values shadowing everything below them, and
// the built-in default layer, the only layer this system creates.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/error.h"
#include "vz_lib/file_util.h"

namespace vz_lib::config {

// A TOML date-time in any of its four forms (offset date-time, local
// date-time, local date, local time).
struct TomlDateTime {
  struct Date {
    int year, month, day;
  };
  struct Time {
    int hour, minute, second;
    uint32_t nanosecond;
  };
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<int> offset_minutes;  // present only with both date and time

  // RFC 3339 text of the parts present: date, "T" and time, then the offset
  // ("Z" for zero), e.g. 2001-02-03T04:05:06.789-05:30.
  std::string to_rfc3339() const;
  bool operator==(const TomlDateTime& other) const;
};

// An item of a parsed TOML document: a value (string, integer, float,
// boolean, date-time, array, inline table), a table or an array of tables.
// Tables keep their keys in written order.
class ConfigItem {
 public:
  enum class Kind {
    kString,
    kInteger,
    kFloat,
    kBoolean,
    kDateTime,
    kArray,
    kInlineTable,
    kTable,
    kArrayOfTables,
  };

  static ConfigItem string(std::string v);
  static ConfigItem integer(int64_t v);
  static ConfigItem floating(double v);
  static ConfigItem boolean(bool v);
  static ConfigItem date_time(TomlDateTime v);
  static ConfigItem array(std::vector<ConfigItem> elements);
  static ConfigItem array_of_tables(std::vector<ConfigItem> tables);
  static ConfigItem table(bool is_inline = false);

  Kind kind() const { return kind_; }
  // A table or an inline table (an array of tables is not).
  bool is_table_like() const { return kind_ == Kind::kTable || kind_ == Kind::kInlineTable; }
  // The TOML type name: "string", "integer", "float", "boolean",
  // "datetime", "array", "table", "inline table", "array of tables".
  std::string_view type_name() const;

  const std::string* as_string() const { return kind_ == Kind::kString ? &string_ : nullptr; }
  std::optional<int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  const TomlDateTime* as_date_time() const { return kind_ == Kind::kDateTime ? &date_time_ : nullptr; }

  // Array elements, or the tables of an array of tables.
  const std::vector<ConfigItem>& elements() const { return children_; }
  // Table keys in order, and their items (same order).
  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<ConfigItem>& values() const { return children_; }
  // The entry `key` of a table-like item, or null.
  const ConfigItem* get(std::string_view key) const;
  ConfigItem* get(std::string_view key);
  // Appends an entry to a table-like item (after the existing keys).
  void insert(std::string key, ConfigItem item);

  // The item as a value: a table becomes an inline table and an array of
  // tables an array of inline tables.
  ConfigItem to_value() const;

  bool operator==(const ConfigItem& other) const;

 private:
  explicit ConfigItem(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string string_;
  int64_t integer_ = 0;
  double float_ = 0;
  bool bool_ = false;
  TomlDateTime date_time_;
  std::vector<std::string> keys_;     // tables
  std::vector<ConfigItem> children_;  // table values or array elements
};

// Where a layer came from. The system builds only the built-in default.
enum class ConfigSource { kDefault };

// Failure to load a layer. Read: the file could not be read; Parse: the
// TOML text is malformed (`parse_error` is the parser's text).
struct ConfigLoadError {
  enum class Kind { kRead, kParse };
  Kind kind;
  std::optional<file_util::PathError> read;
  std::string parse_error;
  std::optional<std::filesystem::path> source_path;

  std::string message() const;
};

// One parsed document with its origin.
struct ConfigLayer {
  ConfigSource source;
  std::optional<std::filesystem::path> path;  // absent for the built-in layer
  ConfigItem data = ConfigItem::table();      // the document's root table

  // Parses TOML text, keeping the written key order.
  static std::expected<ConfigLayer, ConfigLoadError> parse(ConfigSource source, std::string_view text);
};

using ConfigLayerHandle = std::shared_ptr<const ConfigLayer>;

// The built-in default layer, parsed once on first use (thread-safe).
const std::vector<ConfigLayerHandle>& default_config_layers();

// A dotted key split into its parts.
class ConfigNamePathBuf {
 public:
  // Parses TOML dotted-key syntax (bare or quoted parts); none when invalid.
  static std::optional<ConfigNamePathBuf> parse(std::string_view dotted);

  const std::vector<std::string>& parts() const { return parts_; }
  // Parts joined by ".", each in TOML key notation (quoted unless bare).
  std::string display() const;

 private:
  std::vector<std::string> parts_;
};

// A failed typed lookup.
// kNotFound: "Value not found for {name}";
// kType: "Invalid type or value for {name}", caused by `error`.
struct ConfigGetError {
  enum class Kind { kNotFound, kType };
  Kind kind;
  std::string name;  // the key's display form
  ErrorPtr error;    // kType: the conversion's error
  std::optional<std::filesystem::path> source_path;  // kType: the layer's file

  std::string message() const;
  ErrorPtr source() const { return error; }
};

// The merged item for `name` with the index of the layer it is reported
// from, or none when no layer holds it.
std::optional<std::pair<ConfigItem, size_t>> get_merged_item(std::span<const ConfigLayerHandle> layers,
                                                             const ConfigNamePathBuf& name);

// Merges `upper` into `lower`: table-like into table-like key by key
// (recursively, new keys after the existing ones); otherwise `lower`
// becomes a copy of `upper`.
void merge_items(ConfigItem& lower, const ConfigItem& upper);

// How a TOML value decodes into T: specialised for std::string, bool,
// uint64_t, int64_t and std::filesystem::path here, and by each module for
// its enumerations (see decode_enum). Errors are the decoder's text.
template <typename T>
struct ConfigDecode;

template <>
struct ConfigDecode<std::string> {
  static std::expected<std::string, std::string> decode(const ConfigItem& value);
};
template <>
struct ConfigDecode<bool> {
  static std::expected<bool, std::string> decode(const ConfigItem& value);
};
template <>
struct ConfigDecode<uint64_t> {
  static std::expected<uint64_t, std::string> decode(const ConfigItem& value);
};
template <>
struct ConfigDecode<int64_t> {
  static std::expected<int64_t, std::string> decode(const ConfigItem& value);
};
template <>
struct ConfigDecode<std::filesystem::path> {
  static std::expected<std::filesystem::path, std::string> decode(const ConfigItem& value);
};

// The decoder's text for a value of the wrong type:
// "invalid type: {type name}, expected {expected}".
std::string invalid_type_text(const ConfigItem& value, std::string_view expected);

// Decodes an enumeration named by one of `words` (indexes into the
// enumeration's values, in order): a string equal to a word, or a
// one-entry table whose key is the word and whose value is an empty table.
// Other strings: "unknown variant `{}`, expected `a` or `b`" for two words,
// "unknown variant `{}`, expected one of `a`, `b`, `c`" for more.
std::expected<size_t, std::string> decode_enum_index(const ConfigItem& value,
                                                     std::span<const std::string_view> words);

// An ordered list of layers, lowest precedence first; immutable once built.
class StackedConfig {
 public:
  explicit StackedConfig(std::vector<ConfigLayerHandle> layers) : layers_(std::move(layers)) {}
  // Holding just the built-in default layer.
  static StackedConfig with_defaults() { return StackedConfig(default_config_layers()); }

  const std::vector<ConfigLayerHandle>& layers() const { return layers_; }

  // The item for `key`, converted by `convert` (item -> expected<T, text>).
  // `key` is a fixed text of the engine; an invalid dotted key stops the
  // process ("valid TOML dotted key must be provided").
  template <typename T, typename F>
  std::expected<T, ConfigGetError> get_item_with(std::string_view key, F&& convert) const {
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    auto converted = std::invoke(convert, found->item);
    if (!converted) {
      return std::unexpected(type_error(std::move(found->name), found->layer_index,
                                        std::move(converted.error())));
    }
    return std::move(*converted);
  }

  // The same, with the item first turned into a value.
  template <typename T, typename F>
  std::expected<T, ConfigGetError> get_value_with(std::string_view key, F&& convert) const {
    return get_item_with<T>(key, [&](const ConfigItem& item) {
      return std::invoke(convert, item.to_value());
    });
  }

  // The value for `key` decoded as T (ConfigDecode<T>).
  template <typename T>
  std::expected<T, ConfigGetError> get(std::string_view key) const {
    return get_value_with<T>(key, [](const ConfigItem& v) { return ConfigDecode<T>::decode(v); });
  }

  // Like get, with NotFound read as "not set" (a Type error stays an error).
  template <typename T>
  std::expected<std::optional<T>, ConfigGetError> get_optional(std::string_view key) const {
    auto v = get<T>(key);
    if (v) return std::optional<T>(std::move(*v));
    if (v.error().kind == ConfigGetError::Kind::kNotFound) return std::optional<T>();
    return std::unexpected(std::move(v.error()));
  }

 private:
  struct Found {
    ConfigItem item;
    size_t layer_index;
    std::string name;  // the key's display form
  };
  std::expected<Found, ConfigGetError> lookup(std::string_view key) const;
  ConfigGetError type_error(std::string name, size_t layer_index, std::string error) const;

  std::vector<ConfigLayerHandle> layers_;
};

}  // namespace vz_lib::config

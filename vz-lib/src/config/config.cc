/*
 * Turns TOML text into ConfigItem trees that keep keys in the order they were written, stacks
 * those trees as layers with the built-in default at the bottom, and answers dotted-key lookups by
 * merging tables across layers. ConfigLayer::parse runs toml++ and converts its tree through
 * convert and convert_table. StackedConfig::lookup parses the dotted key with
 * ConfigNamePathBuf::parse and resolves it with get_merged_item. It returns the merged item
 * together with the index of the layer it came from and the key's display form. The ConfigDecode
 * specialisations and decode_enum_index then turn that item into a typed value or an error text,
 * and type_error adds the source layer's path to that error.
 */
#include "vz_lib/config.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "common/hex_digits.h"
#include "config/toml_guard.h"
#include "util/invariant.h"
#include "util/text_util.h"

namespace vz_lib::config {
namespace {

// The built-in default layer, 1008 bytes.
constexpr std::string_view kDefaultConfigText =
#include "config/config_default.toml.inc"
    ;

// --- From toml++ to ConfigItem -----------------------------------------------
// toml++ keeps table keys sorted; the written order is recovered from the
// source positions of each entry (the earliest position in its subtree, so
// that a table opened implicitly by a later header sorts where it began).

struct Pos {
  // Both fields start at the maximum, so any recorded position compares smaller and a node without
  // one never wins std::min.
  uint32_t line = std::numeric_limits<uint32_t>::max();
  uint32_t column = std::numeric_limits<uint32_t>::max();
  // Compares by line first, then column, so (3,1) sorts before (3,9) and (3,9) sorts before (4,1).
  bool operator<(const Pos& o) const { return line != o.line ? line < o.line : column < o.column; }
};

Pos earliest(const toml::node& node) {
  Pos pos;
  const auto& begin = node.source().begin;
  if (begin.line > 0) pos = {begin.line, begin.column};
  if (const auto* table = node.as_table()) {
    for (const auto& [key, child] : *table) pos = std::min(pos, earliest(child));
  } else if (const auto* array = node.as_array()) {
    for (const auto& child : *array) pos = std::min(pos, earliest(child));
  }
  return pos;
}

TomlDateTime::Date convert_date(const toml::date& d) { return {d.year, d.month, d.day}; }
TomlDateTime::Time convert_time(const toml::time& t) { return {t.hour, t.minute, t.second, t.nanosecond}; }

// Declared ahead because convert_table and convert call each other.
ConfigItem convert(const toml::node& node, bool as_value);

// Pairs each entry with its earliest position and sorts by that. stable_sort keeps toml++'s own
// key order for ties, such as two entries that both lack a position. Children are converted as
// values when the table is inline, so everything nested inside an inline table stays in value
// form.
ConfigItem convert_table(const toml::table& table, bool is_inline) {
  std::vector<std::pair<Pos, std::pair<std::string, const toml::node*>>> entries;
  for (const auto& [key, child] : table) {
    entries.push_back({earliest(child), {std::string(key.str()), &child}});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ConfigItem out = ConfigItem::table(is_inline);
  for (auto& [pos, entry] : entries) out.insert(std::move(entry.first), convert(*entry.second, is_inline));
  return out;
}

// `as_value` is true inside inline tables and plain arrays. There a table always becomes an inline
// table, and an array never becomes an array of tables.
ConfigItem convert(const toml::node& node, bool as_value) {
  switch (node.type()) {
    case toml::node_type::table: {
      const auto& table = *node.as_table();
      // A table is inline when its context demands it or when it was itself written with braces.
      return convert_table(table, as_value || table.is_inline());
    }
    case toml::node_type::array: {
      const auto& array = *node.as_array();
      // An array is an array of tables only outside value context, only when it is non-empty, and
      // only when every element is a table that is not inline, as produced by [[name]] headers. An
      // empty array is always a plain array.
      const bool of_tables = !as_value && !array.empty() &&
                             std::all_of(array.begin(), array.end(), [](const toml::node& n) {
                               return n.is_table() && !n.as_table()->is_inline();
                             });
      std::vector<ConfigItem> elements;
      // Elements of an array of tables keep their header form, so they stay kTable. Elements of a
      // plain array are converted as values.
      for (const auto& child : array) elements.push_back(convert(child, !of_tables));
      return of_tables ? ConfigItem::array_of_tables(std::move(elements))
                       : ConfigItem::array(std::move(elements));
    }
    case toml::node_type::string:
      return ConfigItem::string(std::string(node.as_string()->get()));
    case toml::node_type::integer:
      return ConfigItem::integer(node.as_integer()->get());
    case toml::node_type::floating_point:
      return ConfigItem::floating(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return ConfigItem::boolean(node.as_boolean()->get());
    case toml::node_type::date:
      // A local date fills only the date part and a local time only the time part. Below, an
      // offset in minutes is stored only when the date-time carries one.
      return ConfigItem::date_time({convert_date(node.as_date()->get()), std::nullopt, std::nullopt});
    case toml::node_type::time:
      return ConfigItem::date_time({std::nullopt, convert_time(node.as_time()->get()), std::nullopt});
    case toml::node_type::date_time: {
      const toml::date_time& dt = node.as_date_time()->get();
      std::optional<int> offset;
      if (dt.offset) offset = dt.offset->minutes;
      return ConfigItem::date_time({convert_date(dt.date), convert_time(dt.time), offset});
    }
    // A none node has no ConfigItem form, so it falls out of the switch to the invariant failure.
    case toml::node_type::none:
      break;
  }
  invariant_failed("Item::None should not exist in loaded tables");
}

// --- Dotted keys -------------------------------------------------------------

bool is_bare_key_char(char c) {
  // The TOML bare-key alphabet: ASCII letters, digits, '-' and '_'.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Skips only spaces and tabs, the whitespace allowed around the parts of a dotted key.
void skip_ws(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool append_code_point(std::string& out, uint32_t cp) {
  // Rejects values above U+10FFFF and the surrogate range, which cannot be encoded as UTF-8
  // scalars.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  append_utf8(out, cp);
  return true;
}

// One simple key at s[i]: bare, "basic" with escapes, or 'literal'.
std::optional<std::string> parse_simple_key(std::string_view s, size_t& i) {
  if (i >= s.size()) return std::nullopt;
  std::string out;
  // A literal key takes everything up to the next single quote, with no escapes. If no closing
  // quote exists, the key fails.
  if (s[i] == '\'') {
    const size_t end = s.find('\'', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    out = s.substr(i + 1, end - i - 1);
    i = end + 1;
    return out;
  }
  // A basic key reads until an unescaped double quote and leaves `i` just past it.
  if (s[i] == '"') {
    for (++i; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        ++i;
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash at the very end of the input fails.
      if (++i >= s.size()) return std::nullopt;
      switch (s[i]) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          const size_t digits = s[i] == 'u' ? 4 : 8;
          if (i + digits >= s.size()) return std::nullopt;
          uint32_t cp = 0;
          for (size_t k = 1; k <= digits; ++k) {
            const auto v = common::hex_digit_value(s[i + k]);
            if (!v) return std::nullopt;
            cp = cp * 16 + *v;
          }
          if (!append_code_point(out, cp)) return std::nullopt;
          // Leaves `i` on the last digit, and the loop's ++i steps past it.
          i += digits;
          break;
        }
        // Any other escape letter is rejected.
        default:
          return std::nullopt;
      }
    }
    // The input ended before a closing double quote.
    return std::nullopt;
  }
  // A bare key needs at least one bare character. Scanning stops at the first other character and
  // leaves `i` there for the caller.
  const size_t start = i;
  while (i < s.size() && is_bare_key_char(s[i])) ++i;
  if (i == start) return std::nullopt;
  return std::string(s.substr(start, i - start));
}

std::string key_notation(std::string_view part) {
  if (!part.empty() && std::all_of(part.begin(), part.end(), is_bare_key_char)) return std::string(part);
  std::string out = "\"";
  for (const char c : part) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// --- TomlDateTime --------------------------------------------------------------

std::string TomlDateTime::to_rfc3339() const {
  // Each part is written only if present, and 'T' is written only when both date and time are
  // present.
  std::string out;
  if (date) out += fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
  if (date && time) out += 'T';
  if (time) {
    out += fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second);
    if (time->nanosecond != 0) {
      // The nanoseconds are zero-padded to nine digits and then stripped of trailing zeros:
      // 789000000 gives ".789", while 0 writes no fraction at all.
      std::string frac = fmt::format("{:09}", time->nanosecond);
      while (frac.back() == '0') frac.pop_back();
      out += "." + frac;
    }
  }
  if (offset_minutes) {
    // An offset of 0 prints as Z. Otherwise -330 gives m = 330, which prints as "-05:30".
    if (*offset_minutes == 0) {
      out += 'Z';
    } else {
      const int m = std::abs(*offset_minutes);
      out += fmt::format("{}{:02}:{:02}", *offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    }
  }
  return out;
}

// Two values are equal exactly when their RFC 3339 texts are equal.
bool TomlDateTime::operator==(const TomlDateTime& o) const { return to_rfc3339() == o.to_rfc3339(); }

// --- ConfigItem --------------------------------------------------------------

ConfigItem ConfigItem::string(std::string v) {
  ConfigItem item(Kind::kString);
  item.string_ = std::move(v);
  return item;
}

ConfigItem ConfigItem::integer(int64_t v) {
  ConfigItem item(Kind::kInteger);
  item.integer_ = v;
  return item;
}

ConfigItem ConfigItem::floating(double v) {
  ConfigItem item(Kind::kFloat);
  item.float_ = v;
  return item;
}

ConfigItem ConfigItem::boolean(bool v) {
  ConfigItem item(Kind::kBoolean);
  item.bool_ = v;
  return item;
}

ConfigItem ConfigItem::date_time(TomlDateTime v) {
  ConfigItem item(Kind::kDateTime);
  item.date_time_ = std::move(v);
  return item;
}

ConfigItem ConfigItem::array(std::vector<ConfigItem> elements) {
  ConfigItem item(Kind::kArray);
  item.children_ = std::move(elements);
  return item;
}

ConfigItem ConfigItem::array_of_tables(std::vector<ConfigItem> tables) {
  ConfigItem item(Kind::kArrayOfTables);
  item.children_ = std::move(tables);
  return item;
}

// Starts with no keys. The flag only chooses between the inline and header kinds.
ConfigItem ConfigItem::table(bool is_inline) { return ConfigItem(is_inline ? Kind::kInlineTable : Kind::kTable); }

std::string_view ConfigItem::type_name() const {
  switch (kind_) {
    case Kind::kString: return "string";
    case Kind::kInteger: return "integer";
    case Kind::kFloat: return "float";
    case Kind::kBoolean: return "boolean";
    case Kind::kDateTime: return "datetime";
    case Kind::kArray: return "array";
    case Kind::kInlineTable: return "inline table";
    case Kind::kTable: return "table";
    case Kind::kArrayOfTables: return "array of tables";
  }
  return "";
}

// Each as_ accessor answers only for its own kind. No conversion is made, so an integer item gives
// no float.
std::optional<int64_t> ConfigItem::as_integer() const {
  if (kind_ != Kind::kInteger) return std::nullopt;
  return integer_;
}

std::optional<double> ConfigItem::as_float() const {
  if (kind_ != Kind::kFloat) return std::nullopt;
  return float_;
}

std::optional<bool> ConfigItem::as_bool() const {
  if (kind_ != Kind::kBoolean) return std::nullopt;
  return bool_;
}

// Only table-like items have keys. keys_ and children_ are parallel vectors, and the scan returns
// the first matching key.
const ConfigItem* ConfigItem::get(std::string_view key) const {
  if (!is_table_like()) return nullptr;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &children_[i];
  }
  return nullptr;
}

ConfigItem* ConfigItem::get(std::string_view key) {
  // Reuses the const lookup and casts the result back, which is sound because *this is not const
  // here.
  return const_cast<ConfigItem*>(std::as_const(*this).get(key));
}

// Appends to both parallel vectors without looking for an existing key. merge_items checks for one
// before calling this.
void ConfigItem::insert(std::string key, ConfigItem item) {
  keys_.push_back(std::move(key));
  children_.push_back(std::move(item));
}

// Makes a deep copy in which every kTable becomes kInlineTable and every kArrayOfTables becomes
// kArray, at every depth.
ConfigItem ConfigItem::to_value() const {
  ConfigItem out = *this;
  if (kind_ == Kind::kTable) out.kind_ = Kind::kInlineTable;
  if (kind_ == Kind::kArrayOfTables) out.kind_ = Kind::kArray;
  for (ConfigItem& child : out.children_) child = child.to_value();
  return out;
}

bool ConfigItem::operator==(const ConfigItem& o) const {
  // The kinds must match exactly, so a header table and an inline table with the same entries
  // differ. Tables also compare key order, and arrays compare their elements, since their keys_
  // are empty.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::kString: return string_ == o.string_;
    case Kind::kInteger: return integer_ == o.integer_;
    case Kind::kFloat: return float_ == o.float_;
    case Kind::kBoolean: return bool_ == o.bool_;
    case Kind::kDateTime: return date_time_ == o.date_time_;
    default: return keys_ == o.keys_ && children_ == o.children_;
  }
}

// --- Layers ------------------------------------------------------------------

std::string ConfigLoadError::message() const {
  // A read error keeps its own text. A parse error is prefixed with its file path, made lossy
  // UTF-8, when one is known.
  if (kind == Kind::kRead && read) return read->message();
  if (source_path) return fmt::format("{}: {}", to_lossy_utf8(source_path->native()), parse_error);
  return parse_error;
}

std::expected<ConfigLayer, ConfigLoadError> ConfigLayer::parse(ConfigSource source, std::string_view text) {
  // The find_toml_untestable_char check runs before toml++ and fails with its own message.
  if (auto untestable = find_toml_untestable_char(text)) {
    return std::unexpected(
        ConfigLoadError{ConfigLoadError::Kind::kParse, std::nullopt, untestable->message(), std::nullopt});
  }
  // A toml++ parse_error becomes a kParse value that carries the description and its line and
  // column. A layer parsed here has no path, and its root is a header table.
  try {
    const toml::table doc = toml::parse(text);
    return ConfigLayer{source, std::nullopt, convert_table(doc, /*is_inline=*/false)};
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return std::unexpected(ConfigLoadError{
        ConfigLoadError::Kind::kParse, std::nullopt,
        fmt::format("{} at line {}, column {}", e.description(), where.line, where.column), std::nullopt});
  }
}

// The vector is built on first use and the same vector is returned on every later call. A failure
// to parse the built-in text is treated as an invariant failure, not as an error.
const std::vector<ConfigLayerHandle>& default_config_layers() {
  static const std::vector<ConfigLayerHandle> layers = [] {
    auto layer = ConfigLayer::parse(ConfigSource::kDefault, kDefaultConfigText);
    if (!layer) invariant_failed("the built-in default configuration must parse");
    return std::vector<ConfigLayerHandle>{std::make_shared<const ConfigLayer>(std::move(*layer))};
  }();
  return layers;
}

// --- Keys and lookups ----------------------------------------------------------

std::optional<ConfigNamePathBuf> ConfigNamePathBuf::parse(std::string_view dotted) {
  // Spaces and tabs may surround each part and each dot. An empty string, an empty part as in
  // "a..b", a trailing dot, or any other separator fails. For example, " 'a.b' . c " gives the
  // parts a.b and c.
  ConfigNamePathBuf out;
  size_t i = 0;
  for (;;) {
    skip_ws(dotted, i);
    auto part = parse_simple_key(dotted, i);
    if (!part) return std::nullopt;
    out.parts_.push_back(std::move(*part));
    skip_ws(dotted, i);
    if (i == dotted.size()) return out;
    if (dotted[i] != '.') return std::nullopt;
    ++i;
  }
}

// Joins the parts in key notation, so the parts a.b and c display as "a.b".c.
std::string ConfigNamePathBuf::display() const {
  std::string out;
  for (const auto& part : parts_) {
    if (!out.empty()) out += '.';
    out += key_notation(part);
  }
  return out;
}

std::string ConfigGetError::message() const {
  if (kind == Kind::kNotFound) return "Value not found for " + name;
  return "Invalid type or value for " + name;
}

// Scans layers from the highest down, following the path in each. A plain value met along the path
// stops the scan, so that layer and every lower one are hidden. A missing key moves on to the next
// lower layer. A table at the end of the path is collected. A plain value at the end of the path
// is returned only when no table has been collected yet; otherwise the scan stops there.
std::optional<std::pair<ConfigItem, size_t>> get_merged_item(std::span<const ConfigLayerHandle> layers,
                                                             const ConfigNamePathBuf& name) {
  std::vector<std::pair<const ConfigItem*, size_t>> tables;  // highest layer first
  for (size_t index = layers.size(); index-- > 0;) {
    const ConfigItem* item = &layers[index]->data;
    bool missing = false, shadowed = false;
    for (const std::string& part : name.parts()) {
      if (!item->is_table_like()) {
        shadowed = true;
        break;
      }
      item = item->get(part);
      if (item == nullptr) {
        missing = true;
        break;
      }
    }
    // A path through a plain value shadows this layer and all below it.
    if (shadowed) break;
    if (missing) continue;
    if (item->is_table_like()) {
      tables.push_back({item, index});
      continue;
    }
    if (tables.empty()) return std::pair{*item, index};
    break;  // a plain value under collected tables is shadowed by them
  }
  if (tables.empty()) return std::nullopt;
  // Starts from the lowest collected table and merges each higher one onto it. For layers 0:
  // x=1,y=2 and 1: y=3,z=4, this gives x=1, y=3, z=4 in that key order. The reported index is the
  // highest layer that held a table.
  ConfigItem merged = *tables.back().first;
  for (size_t i = tables.size() - 1; i-- > 0;) merge_items(merged, *tables[i].first);
  return std::pair{std::move(merged), tables.front().second};
}

void merge_items(ConfigItem& lower, const ConfigItem& upper) {
  // If either side is not a table, the upper item replaces the lower one whole. So arrays are
  // replaced rather than joined: [1,2,3] under [4] gives [4].
  if (!lower.is_table_like() || !upper.is_table_like()) {
    lower = upper;
    return;
  }
  // Keys present on both sides are merged recursively. New keys are appended after the lower
  // table's keys in the upper table's order. The lower item keeps its own kind.
  for (size_t i = 0; i < upper.keys().size(); ++i) {
    const std::string& key = upper.keys()[i];
    if (ConfigItem* existing = lower.get(key)) {
      merge_items(*existing, upper.values()[i]);
    } else {
      lower.insert(key, upper.values()[i]);
    }
  }
}

std::expected<StackedConfig::Found, ConfigGetError> StackedConfig::lookup(std::string_view key) const {
  auto name = ConfigNamePathBuf::parse(key);
  // An unparsable key is a caller bug and stops with an invariant failure, not an error value. A
  // missing value is reported under the key's display form.
  if (!name) invariant_failed("valid TOML dotted key must be provided");
  auto found = get_merged_item(layers_, *name);
  if (!found) return std::unexpected(ConfigGetError{ConfigGetError::Kind::kNotFound, name->display(), nullptr, {}});
  return Found{std::move(found->first), found->second, name->display()};
}

// `layer_index` must be the index returned by lookup. The error takes that layer's path, which is
// empty for the default layer.
ConfigGetError StackedConfig::type_error(std::string name, size_t layer_index, std::string error) const {
  return ConfigGetError{ConfigGetError::Kind::kType, std::move(name), make_error(std::move(error)),
                        layers_[layer_index]->path};
}

// --- Decoding ------------------------------------------------------------------

std::string invalid_type_text(const ConfigItem& value, std::string_view expected) {
  // For example, a string where a bool was wanted gives "invalid type: string, expected a
  // boolean".
  return fmt::format("invalid type: {}, expected {}", value.type_name(), expected);
}

std::expected<std::string, std::string> ConfigDecode<std::string>::decode(const ConfigItem& value) {
  if (const auto* s = value.as_string()) return *s;
  return std::unexpected(invalid_type_text(value, "a string"));
}

std::expected<bool, std::string> ConfigDecode<bool>::decode(const ConfigItem& value) {
  if (auto b = value.as_bool()) return *b;
  return std::unexpected(invalid_type_text(value, "a boolean"));
}

std::expected<uint64_t, std::string> ConfigDecode<uint64_t>::decode(const ConfigItem& value) {
  auto i = value.as_integer();
  if (!i) return std::unexpected(invalid_type_text(value, "u64"));
  // Negative integers are rejected with their value in the text: -1 gives "invalid value: integer
  // `-1`, expected u64".
  if (*i < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", *i));
  return static_cast<uint64_t>(*i);
}

std::expected<int64_t, std::string> ConfigDecode<int64_t>::decode(const ConfigItem& value) {
  if (auto i = value.as_integer()) return *i;
  return std::unexpected(invalid_type_text(value, "i64"));
}

std::expected<std::filesystem::path, std::string> ConfigDecode<std::filesystem::path>::decode(
    const ConfigItem& value) {
  if (const auto* s = value.as_string()) return std::filesystem::path(*s);
  return std::unexpected(invalid_type_text(value, "a path"));
}

// Accepts either a string or a table with exactly one key whose value is an empty table, like {
// force = {} }. It returns the word's index in `words`. Matching is case-sensitive. The error
// names the two choices joined by "or", or lists all the words as "one of".
std::expected<size_t, std::string> decode_enum_index(const ConfigItem& value,
                                                     std::span<const std::string_view> words) {
  auto lookup = [&](std::string_view word) -> std::expected<size_t, std::string> {
    const auto it = std::find(words.begin(), words.end(), word);
    if (it != words.end()) return static_cast<size_t>(it - words.begin());
    if (words.size() == 2) {
      return std::unexpected(fmt::format("unknown variant `{}`, expected `{}` or `{}`", word, words[0], words[1]));
    }
    std::string expected;
    for (const auto w : words) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", w);
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", word, expected));
  };
  if (const auto* s = value.as_string()) return lookup(*s);
  if (value.is_table_like() && value.keys().size() == 1 && value.values()[0].is_table_like() &&
      value.values()[0].keys().empty()) {
    return lookup(value.keys()[0]);
  }
  return std::unexpected(invalid_type_text(value, "a string or a table naming one variant"));
}

}  // namespace vz_lib::config

// Value parsers: how the text of one option or positional value becomes the
// typed value a reader takes back out of ArgMatches.
//
// Stored types: text() stores std::string, u64() uint64_t, u32() uint32_t,
// i64() int64_t, words() the std::string exactly as typed, choice<T>() the
// T of the matching entry, custom() whatever its function wraps with
// AnyValue::of. Flags always store bool.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/any_value.h"

namespace ombrel_cli::cli {

// One entry of a closed value list. Aliases are hidden: they are accepted in
// place of the name but never shown in help or in error lists.
struct PossibleValue {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
  bool hidden = false;

  PossibleValue(std::string n) : name(std::move(n)) {}
  PossibleValue(const char* n) : name(n) {}
  PossibleValue(std::string n, std::vector<std::string> a) : name(std::move(n)), aliases(std::move(a)) {}

  // True when `text` equals the name or an alias; with `ascii_case`, letters
  // A-Z and a-z compare equal and every other byte must match exactly.
  bool matches(std::string_view text, bool ascii_case_insensitive) const;
};

// Strict decimal numbers: ASCII digits only, no sign, no leading zero except
// "0" itself, no blanks, no overflow. The message names what is wrong.
std::expected<uint64_t, std::string> parse_decimal_u64(std::string_view text);
std::expected<uint32_t, std::string> parse_decimal_u32(std::string_view text);
// As above with one optional leading '-' ("-0" is refused like "00").
std::expected<int64_t, std::string> parse_decimal_i64(std::string_view text);

class ValueParser {
 public:
  // Turns valid UTF-8 text into the stored value, or explains why not.
  using Fn = std::function<std::expected<AnyValue, std::string>(const std::string& text)>;

  // Any UTF-8 text, stored as std::string. The default.
  static ValueParser text();
  static ValueParser u64();
  static ValueParser u32();
  static ValueParser i64();
  // A closed list of words; stores the text as typed.
  static ValueParser words(std::vector<PossibleValue> values, bool ascii_case_insensitive = false);
  // A closed list whose entries stand for values of T; stores the T of the
  // first entry (in list order) whose name or alias matches exactly.
  template <class T>
  static ValueParser choice(std::vector<std::pair<PossibleValue, T>> entries);
  // Any other rule; a failure is a ValueValidation error carrying its message.
  static ValueParser custom(Fn fn);

  // The entries shown in help and error lists (empty unless a closed list).
  const std::vector<PossibleValue>& possible_values() const { return possible_values_; }
  bool is_closed_list() const { return closed_; }

  // Runs the parser on text already known to be valid UTF-8.
  std::expected<AnyValue, std::string> parse(const std::string& text) const { return fn_(text); }

 private:
  Fn fn_;
  std::vector<PossibleValue> possible_values_;
  bool closed_ = false;
};

template <class T>
ValueParser ValueParser::choice(std::vector<std::pair<PossibleValue, T>> entries) {
  ValueParser p;
  for (const auto& [pv, value] : entries) p.possible_values_.push_back(pv);
  p.closed_ = true;
  p.fn_ = [entries = std::move(entries)](const std::string& text) -> std::expected<AnyValue, std::string> {
    for (const auto& [pv, value] : entries) {
      if (pv.matches(text, false)) return AnyValue::of(value);
    }
    return std::unexpected(std::string());
  };
  return p;
}

}  // namespace ombrel_cli::cli

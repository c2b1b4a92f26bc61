/*
 * Turns the text of an option into typed values. The decimal parsers share two steps:
 * decimal_digits checks for plain ASCII digits with no leading zero, and accumulate builds the
 * number against a ceiling the caller passes, so one loop serves the u64, u32 and signed ranges.
 * Each ValueParser factory wraps one rule in a function that stores its result in an AnyValue;
 * words also keeps its entries for help and marks the parser as a closed list.
 */
#include "cli/value_parser.h"

#include <limits>

#include "common/ascii_case.h"

namespace ombrel_cli::cli {
namespace {

// The digits of a strict decimal number, or why there are none.
std::expected<std::string_view, std::string> decimal_digits(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
  }
  // Runs after the digit loop, so "0x" reports an invalid digit, only all-digit texts such as
  // "007" get this message, and "0" alone passes.
  if (text.size() > 1 && text[0] == '0') return std::unexpected(std::string("leading zeros are not allowed"));
  return text;
}

std::expected<uint64_t, std::string> accumulate(std::string_view digits, uint64_t limit, const char* too_large) {
  uint64_t value = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Checks before multiplying that value*10+d stays within limit. With the u32 ceiling
    // 4294967295 and value 429496729: d=5 gives 4294967290/10 = 429496729, accepted, result
    // 4294967295; d=6 gives 429496728, refused.
    if (value > (limit - d) / 10) return std::unexpected(std::string(too_large));
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

bool PossibleValue::matches(std::string_view text, bool ascii_case_insensitive) const {
  auto eq = [&](std::string_view candidate) {
    return ascii_case_insensitive ? common::equals_ignoring_ascii_case(candidate, text) : candidate == text;
  };
  if (eq(name)) return true;
  for (const std::string& a : aliases) {
    if (eq(a)) return true;
  }
  return false;
}

std::expected<uint64_t, std::string> parse_decimal_u64(std::string_view text) {
  auto digits = decimal_digits(text);
  if (!digits) return std::unexpected(digits.error());
  return accumulate(*digits, std::numeric_limits<uint64_t>::max(), "number too large to fit in target type");
}

std::expected<uint32_t, std::string> parse_decimal_u32(std::string_view text) {
  auto digits = decimal_digits(text);
  if (!digits) return std::unexpected(digits.error());
  auto v = accumulate(*digits, std::numeric_limits<uint32_t>::max(), "number too large to fit in target type");
  if (!v) return std::unexpected(v.error());
  // The u32 ceiling given to accumulate keeps the value in range, so this cast never truncates.
  return static_cast<uint32_t>(*v);
}

std::expected<int64_t, std::string> parse_decimal_i64(std::string_view text) {
  // A lone "-" leaves an empty rest and gets the empty-string message.
  bool negative = !text.empty() && text[0] == '-';
  std::string_view rest = negative ? text.substr(1) : text;
  auto digits = decimal_digits(rest);
  if (!digits) return std::unexpected(digits.error());
  // decimal_digits accepts a lone "0", so "-0" has to be refused here.
  if (negative && *digits == "0") return std::unexpected(std::string("invalid digit found in string"));
  // The negative ceiling is one larger because int64_t reaches -2^63 but only +2^63-1.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  auto v = accumulate(*digits, limit,
                      negative ? "number too small to fit in target type" : "number too large to fit in target type");
  if (!v) return std::unexpected(v.error());
  // 2^63 has no int64_t form to negate, so it maps straight to the minimum; every smaller
  // magnitude casts and then negates.
  if (negative) return *v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*v);
  return static_cast<int64_t>(*v);
}

ValueParser ValueParser::text() {
  return custom([](const std::string& text) -> std::expected<AnyValue, std::string> { return AnyValue::of(text); });
}

ValueParser ValueParser::u64() {
  return custom([](const std::string& text) -> std::expected<AnyValue, std::string> {
    auto v = parse_decimal_u64(text);
    if (!v) return std::unexpected(v.error());
    return AnyValue::of(*v);
  });
}

ValueParser ValueParser::u32() {
  return custom([](const std::string& text) -> std::expected<AnyValue, std::string> {
    auto v = parse_decimal_u32(text);
    if (!v) return std::unexpected(v.error());
    return AnyValue::of(*v);
  });
}

ValueParser ValueParser::i64() {
  return custom([](const std::string& text) -> std::expected<AnyValue, std::string> {
    auto v = parse_decimal_i64(text);
    if (!v) return std::unexpected(v.error());
    return AnyValue::of(*v);
  });
}

ValueParser ValueParser::words(std::vector<PossibleValue> values, bool ascii_case_insensitive) {
  ValueParser p;
  // Copied before the capture below moves values away; reversing the order would copy a moved-from
  // vector.
  p.possible_values_ = values;
  p.closed_ = true;
  p.fn_ = [values = std::move(values),
           ascii_case_insensitive](const std::string& text) -> std::expected<AnyValue, std::string> {
    for (const PossibleValue& pv : values) {
      // A match through an alias or a different letter case still stores the text as typed, not
      // the entry's name.
      if (pv.matches(text, ascii_case_insensitive)) return AnyValue::of(text);
    }
    return std::unexpected(std::string());
  };
  return p;
}

ValueParser ValueParser::custom(Fn fn) {
  ValueParser p;
  p.fn_ = std::move(fn);
  return p;
}

}  // namespace ombrel_cli::cli

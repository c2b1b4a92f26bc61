#include "base/json_reader.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <locale.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace ombrel_cli {

namespace {

using nlohmann::json;

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a double from text that from_chars found out of range: overflow is
// reported as infinity, underflow as the nearest representable value. The
// "C" locale is used explicitly so that the decimal point is always '.'.
double parse_out_of_range(std::string_view number) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(number);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// A recursive-descent parser over the bytes of one text. The first error
// stops it; every parse_* returns false after storing that error.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<json, JsonError> parse_document() {
    json value;
    if (!parse_value(value)) return std::unexpected(std::move(*error_));
    skip_white_space();
    if (pos_ < text_.size()) return std::unexpected(JsonError::at(text_, pos_, "trailing characters"));
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  bool fail(size_t offset, std::string_view description) {
    error_ = JsonError::at(text_, offset, std::string(description));
    return false;
  }
  bool fail_here(std::string_view description) { return fail(pos_, description); }

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool parse_value(json& out) {
    skip_white_space();
    if (at_end()) return fail_here(kEofValue);
    switch (peek()) {
      case 'n':
        out = nullptr;
        return parse_literal("null");
      case 't':
        out = true;
        return parse_literal("true");
      case 'f':
        out = false;
        return parse_literal("false");
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case '[':
        return parse_array(out);
      case '{':
        return parse_object(out);
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number(out);
        return fail_here("expected value");
    }
  }

  bool parse_literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail_here(kEofValue);
      if (peek() != expected) return fail_here("expected ident");
      ++pos_;
    }
    return true;
  }

  bool enter_container() {
    if (depth_ == kMaxJsonDepth) return fail_here("recursion limit exceeded");
    ++depth_;
    ++pos_;
    return true;
  }

  bool parse_array(json& out) {
    if (!enter_container()) return false;
    out = json::array();
    auto& elements = out.get_ref<json::array_t&>();
    skip_white_space();
    if (at_end()) return fail_here(kEofList);
    if (peek() != ']') {
      while (true) {
        elements.emplace_back();
        if (!parse_value(elements.back())) return false;
        skip_white_space();
        if (at_end()) return fail_here(kEofList);
        if (peek() == ']') break;
        if (peek() != ',') return fail_here("expected `,` or `]`");
        ++pos_;
        skip_white_space();
        if (!at_end() && peek() == ']') return fail_here("trailing comma");
      }
    }
    ++pos_;
    --depth_;
    return true;
  }

  bool parse_object(json& out) {
    if (!enter_container()) return false;
    out = json::object();
    auto& members = out.get_ref<json::object_t&>();
    skip_white_space();
    if (at_end()) return fail_here(kEofObject);
    if (peek() != '}') {
      while (true) {
        if (peek() != '"') return fail_here("key must be a string");
        std::string key;
        if (!parse_string(key)) return false;
        skip_white_space();
        if (at_end()) return fail_here(kEofObject);
        if (peek() != ':') return fail_here("expected `:`");
        ++pos_;
        // A repeated key keeps its last value.
        json& slot = members[std::move(key)];
        if (!parse_value(slot)) return false;
        skip_white_space();
        if (at_end()) return fail_here(kEofObject);
        if (peek() == '}') break;
        if (peek() != ',') return fail_here("expected `,` or `}`");
        ++pos_;
        skip_white_space();
        if (at_end()) return fail_here(kEofObject);
        if (peek() == '}') return fail_here("trailing comma");
      }
    }
    ++pos_;
    --depth_;
    return true;
  }

  // Reads four hex digits after "\u".
  bool parse_hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here(kEofString);
      const int v = hex_value(peek());
      if (v < 0) return fail_here("invalid escape");
      out = (out << 4) | static_cast<char32_t>(v);
      ++pos_;
    }
    return true;
  }

  // After the backslash of a "\u" escape (pos_ at the 'u').
  bool parse_unicode_escape(std::string& out) {
    const size_t start = pos_ - 1;
    ++pos_;
    char32_t c;
    if (!parse_hex4(c)) return false;
    if (c >= 0xDC00 && c <= 0xDFFF) return fail(start, "lone trailing surrogate in hex escape");
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at_end()) return fail_here(kEofString);
      if (peek() != '\\') return fail_here("unexpected end of hex escape");
      ++pos_;
      if (at_end()) return fail_here(kEofString);
      if (peek() != 'u') return fail_here("unexpected end of hex escape");
      ++pos_;
      const size_t low_start = pos_ - 2;
      char32_t low;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(low_start, "lone leading surrogate in hex escape");
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, c);
    return true;
  }

  bool parse_escape(std::string& out) {
    ++pos_;  // the backslash
    if (at_end()) return fail_here(kEofString);
    switch (peek()) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': return parse_unicode_escape(out);
      default: return fail_here("invalid escape");
    }
    ++pos_;
    return true;
  }

  // pos_ at the opening quote.
  bool parse_string(std::string& out) {
    ++pos_;
    while (true) {
      // Copy the run of bytes that need no attention in one step.
      size_t run = pos_;
      while (run < text_.size()) {
        const auto b = static_cast<uint8_t>(text_[run]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++run;
      }
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      if (at_end()) return fail_here(kEofString);
      const auto b = static_cast<uint8_t>(peek());
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b == '\\') {
        if (!parse_escape(out)) return false;
      } else if (b < 0x20) {
        return fail_here(kControlCharacter);
      } else {
        const Utf8Char c = decode_utf8_at(text_, pos_);
        if (!c.valid) {
          if (pos_ + c.length == text_.size()) {
            pos_ = text_.size();
            return fail_here(kEofString);
          }
          return fail_here("invalid unicode code point");
        }
        out.append(text_.substr(pos_, c.length));
        pos_ += c.length;
      }
    }
  }

  bool skip_digits() {
    const size_t start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    return pos_ > start;
  }

  // Requires at least one digit at pos_.
  bool expect_digits() {
    if (at_end()) return fail_here(kEofValue);
    if (!is_digit(peek())) return fail_here("invalid number");
    skip_digits();
    return true;
  }

  bool parse_number(json& out) {
    const size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail_here(kEofValue);
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fail_here("invalid number");
    } else if (!expect_digits()) {
      return false;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!expect_digits()) return false;
      is_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!expect_digits()) return false;
      is_float = true;
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    const char* first = number.data();
    const char* last = first + number.size();

    if (!is_float) {
      if (!negative) {
        uint64_t u;
        if (std::from_chars(first, last, u).ec == std::errc{}) {
          out = u;
          return true;
        }
      } else if (number != "-0") {
        int64_t i;
        if (std::from_chars(first, last, i).ec == std::errc{}) {
          out = i;
          return true;
        }
      }
      // Beyond 64 bits, or a negative zero: kept as a float.
    }
    double d;
    const auto result = std::from_chars(first, last, d);
    if (result.ec == std::errc::result_out_of_range) d = parse_out_of_range(number);
    if (std::isinf(d)) return fail(start, "number out of range");
    out = d;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  std::optional<JsonError> error_;
};

}  // namespace

std::string JsonError::message() const {
  if (line && column) return fmt::format("{} at line {} column {}", description, *line, *column);
  return description;
}

JsonError JsonError::at(std::string_view text, size_t offset, std::string description) {
  // The offending byte counts as read; at the end of the text nothing more
  // was read, so the last byte of the text is the position.
  const size_t read = offset < text.size() ? offset + 1 : text.size();
  const std::string_view before = text.substr(0, offset < text.size() ? offset : read);
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(description), line, read - line_start};
}

std::expected<nlohmann::json, JsonError> parse_json(std::string_view text) {
  return Parser(text).parse_document();
}

}  // namespace ombrel_cli

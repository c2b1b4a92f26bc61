// The grammar shared by the JSON readers (parse_json and read_json_outline,
// both in json_reader.h): one walk over a text that finds the first error
// with the texts and positions json_reader.h documents, and hands every value
// it reads to a sink that decides what to keep.
//
// Not for use outside the readers; include json_reader.h.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii_digits.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "common/hex_digits.h"

namespace ombrel_cli::json_grammar {

// A string as written: the bytes between its quotes, escapes not decoded.
struct StringToken {
  std::string_view raw;
  // At least one backslash escape: `raw` is not the string's text.
  bool escaped = false;
};

// Moves from `pos` inside a string over plain ASCII bytes and two-byte
// escapes (setting `escaped` when it passes one) to the first byte that needs
// a closer look: a quote, a control character, a byte of a non-ASCII
// character, or a backslash that does not start a two-byte escape; the end
// of the text when there is none.
size_t skip_string_run(std::string_view text, size_t pos, bool& escaped);

// A double for number text that from_chars found out of range: infinity on
// overflow, the nearest value on underflow.
double parse_out_of_range(std::string_view number);

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

// A recursive-descent walk over the bytes of one text. The first error stops
// it. The sink gets values through handles of type Sink::Value*, which it
// hands out itself (nullptr: the sink keeps nothing of that value):
//
//   null(v)  boolean(v, b)  unsigned_number(v, u)  signed_number(v, i)
//   float_number(v, d)  string(v, StringToken)
//   array(v, depth) -> handle for the elements     element(a) -> slot
//   object(v, depth) -> handle for the members     member(o, key) -> slot
//   span(v, begin, end)   where the value just read lies (after the others)
//
// `depth` counts the containers the new one lies in, itself included (the
// root container is at depth 1).
template <class Sink>
class Parser {
 public:
  using Value = typename Sink::Value;

  Parser(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

  // Reads the whole text into `root`; the error when it is not one JSON
  // value with white space around it.
  std::optional<JsonError> parse_document(Value* root) {
    if (!parse_value(root)) return std::move(error_);
    skip_white_space();
    if (pos_ < text_.size()) {
      fail_here("trailing characters");
      return std::move(error_);
    }
    return std::nullopt;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // The position of `offset` as JsonError::at gives it, from the lines
  // counted on the way: line feeds are only ever passed as white space
  // (inside a string one is an error), and the text behind the reader may
  // no longer be there to be counted again (see parse_json_releasing).
  bool fail(size_t offset, std::string_view description) {
    const size_t read = offset < text_.size() ? offset + 1 : text_.size();
    error_ = JsonError{std::string(description), line_, read - line_start_};
    return false;
  }
  bool fail_here(std::string_view description) { return fail(pos_, description); }

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
  }

  bool parse_value(Value* out) {
    skip_white_space();
    if (at_end()) return fail_here(kEofValue);
    const size_t begin = pos_;
    bool read = false;
    switch (peek()) {
      case 'n':
        sink_.null(out);
        read = parse_literal("null");
        break;
      case 't':
        sink_.boolean(out, true);
        read = parse_literal("true");
        break;
      case 'f':
        sink_.boolean(out, false);
        read = parse_literal("false");
        break;
      case '"': {
        StringToken token;
        read = scan_string(token);
        if (read) sink_.string(out, token);
        break;
      }
      case '[':
        read = parse_array(out);
        break;
      case '{':
        read = parse_object(out);
        break;
      default:
        if (peek() != '-' && !is_ascii_digit(peek())) return fail_here("expected value");
        read = parse_number(out);
    }
    if (read) sink_.span(out, begin, pos_);
    return read;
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

  bool parse_array(Value* out) {
    if (!enter_container()) return false;
    Value* elements = sink_.array(out, depth_);
    skip_white_space();
    if (at_end()) return fail_here(kEofList);
    if (peek() != ']') {
      while (true) {
        if (!parse_value(sink_.element(elements))) return false;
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

  bool parse_object(Value* out) {
    if (!enter_container()) return false;
    Value* members = sink_.object(out, depth_);
    skip_white_space();
    if (at_end()) return fail_here(kEofObject);
    if (peek() != '}') {
      while (true) {
        if (peek() != '"') return fail_here("key must be a string");
        StringToken key;
        if (!scan_string(key)) return false;
        skip_white_space();
        if (at_end()) return fail_here(kEofObject);
        if (peek() != ':') return fail_here("expected `:`");
        ++pos_;
        if (!parse_value(sink_.member(members, key))) return false;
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

  // Four hex digits after "\u".
  bool scan_hex4(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here(kEofString);
      const std::optional<uint8_t> v = common::hex_digit_value(peek());
      if (!v) return fail_here("invalid escape");
      out = (out << 4) | static_cast<char32_t>(*v);
      ++pos_;
    }
    return true;
  }

  // After the backslash of a "\u" escape (pos_ at the 'u').
  bool scan_unicode_escape() {
    const size_t start = pos_ - 1;
    ++pos_;
    char32_t c;
    if (!scan_hex4(c)) return false;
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
      if (!scan_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(low_start, "lone leading surrogate in hex escape");
    }
    return true;
  }

  bool scan_escape() {
    ++pos_;  // the backslash
    if (at_end()) return fail_here(kEofString);
    switch (peek()) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': return scan_unicode_escape();
      default: return fail_here("invalid escape");
    }
    ++pos_;
    return true;
  }

  // Checks the string whose opening quote is at pos_ and leaves pos_ past
  // its closing quote; its bytes are only looked at, never copied.
  bool scan_string(StringToken& token) {
    ++pos_;
    const size_t begin = pos_;
    while (true) {
      pos_ = skip_string_run(text_, pos_, token.escaped);
      if (at_end()) return fail_here(kEofString);
      const auto b = static_cast<uint8_t>(peek());
      if (b == '"') {
        token.raw = text_.substr(begin, pos_ - begin);
        ++pos_;
        return true;
      }
      if (b == '\\') {
        token.escaped = true;
        if (!scan_escape()) return false;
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
        pos_ += c.length;
      }
    }
  }

  bool skip_digits() {
    const size_t start = pos_;
    while (!at_end() && is_ascii_digit(peek())) ++pos_;
    return pos_ > start;
  }

  // Requires at least one digit at pos_.
  bool expect_digits() {
    if (at_end()) return fail_here(kEofValue);
    if (!is_ascii_digit(peek())) return fail_here("invalid number");
    skip_digits();
    return true;
  }

  bool parse_number(Value* out) {
    const size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail_here(kEofValue);
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_ascii_digit(peek())) return fail_here("invalid number");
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
          sink_.unsigned_number(out, u);
          return true;
        }
      } else if (number != "-0") {
        int64_t i;
        if (std::from_chars(first, last, i).ec == std::errc{}) {
          sink_.signed_number(out, i);
          return true;
        }
      }
      // Beyond 64 bits, or a negative zero: kept as a float.
    }
    double d;
    const auto result = std::from_chars(first, last, d);
    if (result.ec == std::errc::result_out_of_range) d = parse_out_of_range(number);
    if (std::isinf(d)) return fail(start, "number out of range");
    sink_.float_number(out, d);
    return true;
  }

  std::string_view text_;
  Sink& sink_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  size_t line_ = 1;        // of pos_, 1-based
  size_t line_start_ = 0;  // where that line begins
  std::optional<JsonError> error_;
};

}  // namespace ombrel_cli::json_grammar

#include "config/toml_guard.h"

#include <vector>

#include <fmt/format.h>

namespace vz_lib::config {
namespace {

// The non-ASCII white space toml++ 3.3.0 knows, all of it horizontal.
bool is_listed_white_space(char32_t c) {
  return c == 0xA0 || c == 0x3000 || c == 0xFEFF || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) ||
         (c >= 0x205F && c <= 0x2060) || c == 0x202F;
}

// toml++ 3.3.0's is_non_ascii_horizontal_whitespace: code points from U+00A0
// to U+FEFF fall into blocks of 0x3FA; a block whose bit is set in the mask
// holds no white space and is answered at once, and the white space of the
// other blocks is listed. Any other code point of those other blocks reaches
// the reader's unreachable point.
bool white_space_test_fails(char32_t c) {
  if (c < 0xA0 || c > 0xFEFF) return false;
  const uint64_t block = (static_cast<uint64_t>(c) - 0xA0) / 0x3FA;
  if (((uint64_t{1} << block) & 0x7FFFFFFFFFFFF75Eull) != 0) return false;
  return !is_listed_white_space(c);
}

// One decoded character: its code point and length in bytes; a length of 0
// for bytes that are not UTF-8.
struct Decoded {
  char32_t code_point;
  size_t length;
};

Decoded decode_at(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

// Where the scan stands.
enum class Context { kBare, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<TomlUntestableChar> run() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    while (at_ < text_.size()) {
      const Decoded d = decode_at(text_, at_);
      if (d.length == 0) return std::nullopt;  // the reader stops at bytes that are not UTF-8
      if (d.code_point >= 0x80 && context_ == Context::kBare) return found(d.code_point);
      if (auto bad = step(d.code_point); bad) return bad;
    }
    return std::nullopt;
  }

 private:
  // Moves past one character (ASCII unless said), keeping line and column.
  void advance(size_t length) {
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    at_ += length;
  }

  size_t quotes_from(size_t from, char quote) const {
    size_t n = 0;
    while (from + n < text_.size() && text_[from + n] == quote) ++n;
    return n;
  }

  TomlUntestableChar found(char32_t c) const { return {c, line_, column_}; }

  std::optional<TomlUntestableChar> step(char32_t c) {
    switch (context_) {
      case Context::kBare:
        if (c == '[' && starts_table_header()) {
          if (auto bad = header_key_start(); bad) return bad;
        } else if (c == '}' && !brackets_.empty() && brackets_.back() == '[') {
          // No "}" stands directly within an array; where a value may begin
          // the reader would take it for one without testing it.
          return found(c);
        }
        if (c >= '0' && c <= '9' && !in_key_ && !in_value_token_) {
          if (auto bad = date_time_hour(); bad) return bad;
        }
        if (c == '#') {
          context_ = Context::kComment;
        } else if ((c == '"' || c == '\'') && opens_string()) {
          return open_string(static_cast<char>(c));
        } else {
          note_bare(c);
        }
        break;
      case Context::kComment:
        if (c == '\n') {
          context_ = Context::kBare;
          note_bare(c);
        }
        break;
      case Context::kBasic:
        if (c == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] != '\n') {
          advance(1);  // an escaped quote or backslash does not end the string
        } else if (c == '"' || c == '\n') {
          close_single_line(c);
        }
        break;
      case Context::kLiteral:
        if (c == '\'' || c == '\n') close_single_line(c);
        break;
      case Context::kMultiBasic:
        if (c == '\\') return after_backslash();
        if (c == '"') return close_multi_line('"');
        break;
      case Context::kMultiLiteral:
        if (c == '\'') return close_multi_line('\'');
        break;
    }
    advance(decode_at(text_, at_).length);
    return std::nullopt;
  }

  // The reader scans a bare value (a number, a date, a word) to its end at
  // white space or one of ",]}", whatever it meets on the way, quotes and
  // "=[{." included: a quote opens a string only where a value or a key may
  // begin, after "=", "[", ",", "{" or a line break outside such a value,
  // or after a "." within a key. Brackets are followed that far: which ","
  // and "[" stand in a value or a key.
  bool opens_string() const {
    if (in_value_token_) return false;
    return last_ == '\n' || last_ == '=' || last_ == '[' || last_ == ',' || last_ == '{' || (last_ == '.' && in_key_);
  }

  // A "[" that the reader takes for a table header: the first character of
  // a line outside arrays and inline tables.
  bool starts_table_header() const { return in_key_ && brackets_.empty() && last_ == '\n'; }

  // After a header's "[" (or "[[") and the spaces that follow, the reader
  // assumes without testing that a key begins: a key character or a quote.
  // Its closing "]" it reports itself, and so the end of the text.
  std::optional<TomlUntestableChar> header_key_start() const {
    size_t i = at_ + 1;
    const auto skip_blanks = [&] {
      while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    };
    skip_blanks();
    if (i == at_ + 1 && i < text_.size() && text_[i] == '[') {
      ++i;
      skip_blanks();
    }
    if (i == text_.size()) return std::nullopt;
    const char b = text_[i];
    const bool key_char = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
    if (key_char || b == '"' || b == '\'' || b == ']') return std::nullopt;
    const Decoded d = decode_at(text_, i);
    if (d.length == 0) return std::nullopt;  // the reader stops at bytes that are not UTF-8
    // Only ASCII stands between the "[" and this character.
    return TomlUntestableChar{d.code_point, line_, column_ + static_cast<uint32_t>(i - at_)};
  }

  // A value beginning "YYYY-MM-DDT" (or "t") is a date-time to the reader,
  // which assumes without testing that the hour's first digit follows.
  std::optional<TomlUntestableChar> date_time_hour() const {
    static constexpr std::string_view kShape = "0000-00-00T";
    if (text_.size() - at_ <= kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
      const char b = text_[at_ + i];
      const bool fits = kShape[i] == '0' ? b >= '0' && b <= '9' : kShape[i] == 'T' ? b == 'T' || b == 't' : b == kShape[i];
      if (!fits) return std::nullopt;
    }
    const size_t hour = at_ + kShape.size();
    if (text_[hour] >= '0' && text_[hour] <= '9') return std::nullopt;
    const Decoded d = decode_at(text_, hour);
    if (d.length == 0) return std::nullopt;  // the reader stops at bytes that are not UTF-8
    return TomlUntestableChar{d.code_point, line_, column_ + static_cast<uint32_t>(kShape.size())};
  }

  void note_bare(char32_t c) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!in_key_) {
      if (blank || c == ',' || c == ']' || c == '}') {
        in_value_token_ = false;
      } else if (in_value_token_ || (c != '[' && c != '{')) {
        in_value_token_ = true;
        last_ = c < 0x80 ? static_cast<char>(c) : '\0';
        return;
      }
    }
    switch (c) {
      case '\n':
        if (brackets_.empty()) in_key_ = true;
        break;
      case '=':
        in_key_ = false;
        break;
      case '[':
        if (!in_key_) brackets_.push_back('[');  // an array; in a key, a table header
        break;
      case '{':
        brackets_.push_back('{');
        in_key_ = true;
        break;
      case ']':
      case '}':
        if (!brackets_.empty() && brackets_.back() == (c == ']' ? '[' : '{')) brackets_.pop_back();
        if (c == '}') in_key_ = false;
        break;
      case ',':
        if (!brackets_.empty()) in_key_ = brackets_.back() == '{';
        break;
      default:
        break;
    }
    if (c != ' ' && c != '\t' && c != '\r') last_ = c < 0x80 ? static_cast<char>(c) : '\0';
  }

  void close_single_line(char32_t c) {
    context_ = Context::kBare;
    in_value_token_ = false;
    if (c == '\n') {
      note_bare(c);
    } else {
      last_ = static_cast<char>(c);
    }
  }

  std::optional<TomlUntestableChar> open_string(char quote) {
    if (quotes_from(at_, quote) >= 3) {
      context_ = quote == '"' ? Context::kMultiBasic : Context::kMultiLiteral;
      for (int i = 0; i < 3; ++i) advance(1);
      return std::nullopt;
    }
    if (quotes_from(at_, quote) == 2) {  // an empty string
      advance(1), advance(1);
      last_ = quote;
      return std::nullopt;
    }
    context_ = quote == '"' ? Context::kBasic : Context::kLiteral;
    advance(1);
    return std::nullopt;
  }

  // Three to five quotes end a multi-line string (the fourth and fifth are
  // its last characters); fewer are its content.
  std::optional<TomlUntestableChar> close_multi_line(char quote) {
    const size_t n = quotes_from(at_, quote);
    if (n >= 3) {
      context_ = Context::kBare;
      last_ = quote;
    }
    for (size_t i = 0; i < (n >= 3 ? std::min<size_t>(n, 5) : n); ++i) advance(1);
    return std::nullopt;
  }

  // After a backslash the reader tests the next character for white space;
  // after a line-ending backslash it tests every character up to the first
  // that is not white space (its own non-ASCII white space included), on
  // the lines that follow too.
  std::optional<TomlUntestableChar> after_backslash() {
    advance(1);
    const size_t escaped = at_;
    while (at_ < text_.size()) {
      const char b = text_[at_];
      if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f') {
        advance(1);
        continue;
      }
      const Decoded d = decode_at(text_, at_);
      if (d.length == 0) return std::nullopt;
      if (!is_listed_white_space(d.code_point)) break;
      advance(d.length);
    }
    if (at_ == text_.size()) return std::nullopt;
    const Decoded d = decode_at(text_, at_);
    if (white_space_test_fails(d.code_point)) return found(d.code_point);
    // An escaped backslash or quote is content, neither an escape nor a
    // delimiter; after white space they are what they are.
    if (at_ == escaped && (d.code_point == '\\' || d.code_point == '"')) advance(1);
    return std::nullopt;
  }

  std::string_view text_;
  size_t at_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  Context context_ = Context::kBare;
  char last_ = '\n';  // the last character outside strings and comments, but spaces and tabs
  bool in_key_ = true;
  bool in_value_token_ = false;  // within a bare value the reader scans to its end
  std::vector<char> brackets_;  // the open arrays ('[') and inline tables ('{')
};

}  // namespace

std::string TomlUntestableChar::message() const {
  return fmt::format("unexpected character U+{:04X} at line {}, column {}", static_cast<uint32_t>(code_point), line,
                     column);
}

std::optional<TomlUntestableChar> find_toml_untestable_char(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace vz_lib::config

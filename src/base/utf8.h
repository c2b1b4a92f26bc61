// UTF-8 validation, decoding and lossy conversion.
//
// All three share one rule for bad input, the "maximal subpart" rule: at a
// position that does not start a well-formed sequence, the longest prefix of
// a well-formed sequence found there (at least one byte) is one bad unit. So
// E0 80 is a bad unit of 1 byte (80 cannot follow E0), F0 90 80 41 one of
// 3 bytes, ED A0 one of 1 byte (surrogates are not encoded). A well-formed
// prefix cut off by the end of the input is "incomplete" rather than bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// Why a byte string is not UTF-8 text.
struct Utf8Error {
  // Length of the longest valid prefix of the input.
  size_t valid_up_to = 0;
  // Length of the bad unit at `valid_up_to` (1 to 3), or none when the input
  // ends inside an unfinished sequence.
  std::optional<uint8_t> error_len;

  // "invalid utf-8 sequence of {n} bytes from index {i}" or
  // "incomplete utf-8 byte sequence from index {i}".
  std::string message() const;

  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// None when `bytes` is valid UTF-8, else where and why it is not.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

// One step of decoding: the code point at a position and how many bytes it
// takes. A bad unit (or an incomplete sequence at the end) decodes as
// U+FFFD with `valid` false and `length` covering the whole unit.
struct Utf8Char {
  char32_t code_point = 0;
  uint8_t length = 0;
  bool valid = false;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character starting at byte `pos` (which must be < size).
Utf8Char decode_utf8_at(std::string_view bytes, size_t pos);

// Decodes the character that ends at byte `end` (which must be > 0): the
// reverse step of decode_utf8_at, so that decode_utf8_at(bytes, end - length)
// gives the same character back.
Utf8Char decode_utf8_before(std::string_view bytes, size_t end);

// Appends the UTF-8 encoding of `c`; a surrogate or a value beyond U+10FFFF
// is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

// `bytes` as text: every bad unit, and an incomplete sequence at the end,
// becomes one U+FFFD; valid input comes back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// Appends to_utf8_lossy(bytes) to `out` without a text of its own. A line
// feed never joins a bad unit, so a text decoded line by line is the text
// decoded whole.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// A forward range over the characters of a byte string, for
//   for (Utf8Char c : Utf8Chars(text)) ...
class Utf8Chars {
 public:
  explicit Utf8Chars(std::string_view bytes) : bytes_(bytes) {}

  class Iterator {
   public:
    using value_type = Utf8Char;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view bytes, size_t pos) : bytes_(bytes), pos_(pos) { load(); }

    const Utf8Char& operator*() const { return current_; }
    const Utf8Char* operator->() const { return &current_; }
    // Byte offset of the current character.
    size_t offset() const { return pos_; }
    Iterator& operator++() {
      pos_ += current_.length;
      load();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.pos_ == b.pos_; }

   private:
    void load() {
      if (pos_ < bytes_.size()) current_ = decode_utf8_at(bytes_, pos_);
    }
    std::string_view bytes_;
    size_t pos_ = 0;
    Utf8Char current_;
  };

  Iterator begin() const { return Iterator(bytes_, 0); }
  Iterator end() const { return Iterator(bytes_, bytes_.size()); }

 private:
  std::string_view bytes_;
};

}  // namespace ombrel_cli

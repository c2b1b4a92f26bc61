#include "base/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ombrel_cli {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) {  // the common case needs no conversion to UTF-16
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  wide.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string unicode_upper(char32_t c) {
  icu::UnicodeString wide(static_cast<UChar32>(c));
  std::string out;
  wide.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool is_unicode_uppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

bool is_unicode_lowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

}  // namespace ombrel_cli

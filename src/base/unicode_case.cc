#include "base/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "common/ascii_case.h"

namespace ombrel_cli {

namespace {

// Only ICU's C interface is used here: it keeps ICU loadable on first use
// (no C++ type information of the library is referenced).
constexpr UChar32 kReplacement = 0xFFFD;

std::u16string to_utf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), kReplacement,
                       nullptr, &status);
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       kReplacement, nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

std::string to_utf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), kReplacement,
                     nullptr, &status);
  std::string out(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), kReplacement,
                     nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The full mapping of the root locale ("" names it).
std::string map_case(std::string_view text, CaseMap map) {
  const std::u16string wide = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = map(nullptr, 0, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
  std::u16string mapped(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  map(mapped.data(), length, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
  if (U_FAILURE(status)) return {};
  return to_utf8(mapped);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (common::is_ascii(text)) {  // the common case needs no conversion to UTF-16
    return common::ascii_lowercase(text);
  }
  return map_case(text, u_strToLower);
}

std::string unicode_upper(char32_t c) {
  if (c < 0x80) {  // ASCII maps to ASCII: no need to load ICU for it
    return std::string(1, common::ascii_upper(static_cast<char>(c)));
  }
  UChar32 cp = static_cast<UChar32>(c);
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, cp, error);
  if (error) return "\xEF\xBF\xBD";
  return map_case(std::string_view(buf, static_cast<size_t>(n)), u_strToUpper);
}

// ASCII is answered here, so that text that is all ASCII never loads ICU:
// its only cased letters are A-Z and a-z.
bool is_unicode_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_unicode_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_isULowercase(static_cast<UChar32>(c));
}

}  // namespace ombrel_cli

/*
 * Out-of-line forms of the ASCII case changes: in place, byte by byte through ascii_lower and
 * ascii_upper, and as copies that reuse the in-place forms.
 */
#include "common/ascii_case.h"

namespace common {

void make_ascii_lower(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

void make_ascii_upper(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  make_ascii_lower(out);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  make_ascii_upper(out);
  return out;
}

}  // namespace common

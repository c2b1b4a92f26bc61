/*
 * Writes a file path the way a patch header shows it: the prefix and path as they are when nothing
 * needs escaping, otherwise the whole label in double quotes with C escapes.
 */
#include "vcs/patch_path.h"

#include <fmt/format.h>

#include "base/utf8.h"

#include <algorithm>

namespace ombrel_cli {

std::string quote_patch_path(std::string_view prefix, std::string_view path) {
  // check_utf8 reporting no problem counts as valid UTF-8; only then do bytes from 0x80 up pass
  // through unescaped.
  const bool utf8 = !check_utf8(path).has_value();
  const bool plain = utf8 && std::none_of(path.begin(), path.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '"' || c == '\\';
  });
  std::string label(prefix);
  if (plain) return label.append(path);
  // The quote goes in front of the prefix, so the prefix ends up inside the quotes: "a/x\ny".
  label.insert(0, 1, '"');
  for (char c : path) {
    switch (c) {
      case '\a': label += "\\a"; break;
      case '\b': label += "\\b"; break;
      case '\t': label += "\\t"; break;
      case '\n': label += "\\n"; break;
      case '\v': label += "\\v"; break;
      case '\f': label += "\\f"; break;
      case '\r': label += "\\r"; break;
      case '"': label += "\\\""; break;
      case '\\': label += "\\\\"; break;
      default:
        // Example: 0x01 becomes \001, and 0xe9 in a non-UTF-8 path becomes \351.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || (!utf8 && static_cast<unsigned char>(c) >= 0x80)) {
          label += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
        } else {
          label += c;
        }
    }
  }
  label += '"';
  return label;
}

}  // namespace ombrel_cli

/*
 * Renders a name as revset source text: unchanged when revset_parser::is_identifier accepts it,
 * otherwise as a double-quoted literal whose escapes read back as the same name.
 * format_remote_symbol renders name and remote separately and joins them with @.
 */
#include "vz_lib/revset_symbol_format.h"

#include <fmt/format.h>

#include "dsl/utf8_scan.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::revset {

std::string format_symbol(std::string_view name) {
  if (revset_parser::is_identifier(name)) return std::string(name);
  std::string out = "\"";
  size_t i = 0;
  while (i < name.size()) {
    const dsl::Scalar s = dsl::decode_scalar(name, i);
    // When decode_scalar reports no length, one byte is taken and, since U+FFFD falls in no
    // escaped range, it is copied through unchanged.
    const size_t len = s.length > 0 ? static_cast<size_t>(s.length) : 1;
    const char32_t c = s.length > 0 ? s.value : 0xFFFD;
    switch (c) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // C1 controls are written as \xHH too, which reads back as U+00HH.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else {
          out.append(name.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

std::string format_remote_symbol(std::string_view name, std::string_view remote) {
  return format_symbol(name) + "@" + format_symbol(remote);
}

}  // namespace vz_lib::revset

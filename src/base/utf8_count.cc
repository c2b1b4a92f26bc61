/*
 * Counts characters by stepping by decode_utf8_at's length, one per bad unit too.
 */
#include "base/utf8_count.h"

#include "base/utf8.h"

namespace ombrel_cli {

size_t count_code_points(std::string_view bytes) {
  size_t n = 0;
  for (size_t pos = 0; pos < bytes.size(); pos += decode_utf8_at(bytes, pos).length) ++n;
  return n;
}

}  // namespace ombrel_cli

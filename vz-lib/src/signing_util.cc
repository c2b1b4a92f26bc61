/*
 * Decodes a program's stderr bytes as lossy UTF-8 and removes trailing white space.
 */
#include "signing_util.h"

#include "text_util.h"
#include "white_space.h"

namespace vz_lib {

std::string clean_error_output(std::string_view stderr_bytes) {
  const std::string text = to_lossy_utf8(stderr_bytes);
  return std::string(trim_white_space_end(text));
}

}  // namespace vz_lib

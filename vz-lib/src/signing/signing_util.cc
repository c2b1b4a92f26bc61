/*
 * Turns a child program's raw stderr bytes into lossily decoded UTF-8 text with trailing white
 * space removed.
 */
#include "signing/signing_util.h"

#include "common/white_space.h"
#include "util/text_util.h"

namespace vz_lib {

std::string clean_error_output(std::string_view stderr_bytes) {
  const std::string text = to_lossy_utf8(stderr_bytes);
  return std::string(common::trim_end(text));
}

}  // namespace vz_lib

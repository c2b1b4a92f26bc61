#include "signing/signing_util.h"

#include "util/text_util.h"
#include "util/white_space.h"

namespace vz_lib {

std::string clean_error_output(std::string_view stderr_bytes) {
  const std::string text = to_lossy_utf8(stderr_bytes);
  return std::string(trim_white_space_end(text));
}

}  // namespace vz_lib

// Paths as patch texts write them.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// `prefix` ("a/", "b/" or "") and the path. A path holding a control
// character, a quote or a backslash is written in double quotes with C
// escapes, as git does, so that a file name can never break a line of the
// patch or forge one: "a/x" or "\"a/x\\ny\"". A path that is not UTF-8 is
// quoted too, each byte from 0x80 up as a three-digit octal escape as git
// writes it ("\"a/caf\\351\""), so that the patch stays text and names the
// file's exact bytes.
std::string quote_patch_path(std::string_view prefix, std::string_view path);

}  // namespace ombrel_cli

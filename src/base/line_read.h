// One line of an answer typed at a prompt.
#pragma once

#include <cstdio>
#include <expected>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli {

// The bytes of `in` up to and including the next "\n", or up to the end of
// input (an empty text when the input has ended). Fails with the stream's
// read error.
std::expected<std::string, IoError> read_line_from(std::FILE* in);

}  // namespace ombrel_cli

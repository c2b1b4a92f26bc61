// The client's I/O failures are the lower library's (common/io_error.h): an
// error number from the operating system or a composed text, the same type
// the process runner and every file and stream helper of omb return.
#pragma once

#include "common/io_error.h"

namespace ombrel_cli {

using common::IoError;
using common::system_error_text;

}  // namespace ombrel_cli

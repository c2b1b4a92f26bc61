// The client starts its threads with the lower library's start_thread
// (common/thread_start.h): a start the kernel refuses is an IoError, and the
// feature that wanted the thread does without it.
#pragma once

#include "base/io_error.h"
#include "common/thread_start.h"

namespace ombrel_cli {

using common::start_thread;

}  // namespace ombrel_cli

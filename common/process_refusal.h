// What the process runner (common/process.h) declines to do before any
// child starts, or on a child already reaped: each refusal with its fixed
// text. Code that speaks in error codes (the engine) gets the runner's
// failures as codes that keep those texts:
//
//   process_error_code(IoError::from_os(ENOENT))           generic, 2
//   process_error_code(process_refusal(kNulByte)).message()
//       "a program argument, path or environment entry holds a NUL byte"
#pragma once

#include <system_error>

#include "common/io_error.h"

namespace common {

enum class ProcessRefusal {
  kNoProgram = 1,    // "no program to run"
  kNulByte,          // "a program argument, path or environment entry holds a NUL byte"
  kVariableName,     // "an environment variable name is empty or holds '='"
  kAlreadyWaitedFor  // "the child has already been waited for"
};

// The refusal as the runner returns it: IoError::custom with its text.
IoError process_refusal(ProcessRefusal refusal);

// The category of the refusals' codes: a code's message is its refusal's
// text, and every code compares equal to std::errc::invalid_argument.
const std::error_category& process_refusal_category();

// A failure of the runner as an error code: an operating-system error keeps
// its number (generic category), a refusal is its code of
// process_refusal_category(). Any other text, which the runner never gives,
// is std::errc::invalid_argument.
std::error_code process_error_code(const IoError& error);

}  // namespace common

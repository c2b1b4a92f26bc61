// The working copy's shared error: a failure to read or write the state a
// working copy keeps on disk.
#pragma once

#include <string>
#include <utility>

#include "vz_lib/error.h"

namespace vz_lib::working_copy {

// A prepared message naming the action (for instance "Failed to read
// checkout state") with the underlying error as cause; it displays as the
// message alone.
struct WorkingCopyStateError {
  std::string message_text;
  ErrorPtr cause_error;

  std::string message() const { return message_text; }
  ErrorPtr source() const { return cause_error; }
};

}  // namespace vz_lib::working_copy

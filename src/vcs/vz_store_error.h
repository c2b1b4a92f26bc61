// The text of an engine store error in the client's messages.
#pragma once

#include <string>

#include "vz_lib/backend.h"

namespace ombrel_cli {

// The error's own text, then the text of each of its causes after ": ", so
// that what went wrong underneath shows:
//   Error when reading object 4f0c... of type file: Corrupt object: its
//   content does not hash to its id
std::string store_error_text(const vz_lib::backend::BackendError& error);

}  // namespace ombrel_cli

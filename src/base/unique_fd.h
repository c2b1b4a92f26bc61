// The client's owned file descriptor is the lower library's
// (common/unique_fd.h), the one RAII holder of a raw descriptor.
#pragma once

#include "common/unique_fd.h"

namespace ombrel_cli {

using common::UniqueFd;

}  // namespace ombrel_cli

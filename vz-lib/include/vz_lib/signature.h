// The author or committer of a commit: a name, an email and the instant. The
// user's settings make one and the stores record it, so it stands below both.
#pragma once

#include <string>

#include "vz_lib/timestamp.h"

namespace vz_lib::backend {

// The author or committer of a commit.
struct Signature {
  std::string name;
  std::string email;
  Timestamp timestamp;
  bool operator==(const Signature&) const = default;
};

}  // namespace vz_lib::backend

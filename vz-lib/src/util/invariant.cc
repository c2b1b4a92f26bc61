#include "util/invariant.h"

#include <unistd.h>

#include <cstdlib>

namespace vz_lib {

void invariant_failed(std::string_view message) {
  // The one place the engine writes anything: the process is about to stop.
  (void)!::write(STDERR_FILENO, message.data(), message.size());
  (void)!::write(STDERR_FILENO, "\n", 1);
  std::abort();
}

}  // namespace vz_lib

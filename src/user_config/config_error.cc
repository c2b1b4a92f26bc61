#include "user_config/config_error.h"

namespace ombrel_cli::user_config {

// The client's error shows each kind in these words (error.cc): a test holds
// the two equal.
std::string ConfigError::message() const {
  switch (kind()) {
    case Kind::NoConfigDir: return std::string("Configuration error: ") + kNoConfigDirText;
    case Kind::Io: return io_error().message();
    case Kind::Json: return "JSON error: " + json_error().message();
  }
  return {};
}

}  // namespace ombrel_cli::user_config

/*
 * Builds the one line shown for each error kind, mostly a fixed prefix before the payload text; Io
 * shows the I/O error's own message.
 */
#include "vcs/vcs_error.h"

namespace ombrel_cli {

std::string VcsError::message() const {
  switch (kind_) {
    case Kind::InvalidRef: return "invalid reference: " + text_;
    case Kind::FileNotFound: return "file not found: " + text_;
    case Kind::NotAFile: return text_;
    case Kind::NotARepository: return "not a repository";
    case Kind::CommandFailed: return "command failed: " + text_;
    case Kind::Io: return "io error: " + io_.message();
    case Kind::Other: return text_;
  }
  // Reached only for a value outside the enum's kinds.
  return text_;
}

}  // namespace ombrel_cli

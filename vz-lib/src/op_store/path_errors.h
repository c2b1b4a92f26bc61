// File-system failures of the operation-log stores as error causes: the
// PathError text ("Cannot access {path}") with the I/O error beneath it.
#pragma once

#include <filesystem>
#include <system_error>

#include "vz_lib/backend.h"
#include "vz_lib/error.h"
#include "vz_lib/file_util.h"

namespace vz_lib::op_store {

inline ErrorPtr path_error(const std::filesystem::path& path, std::error_code ec) {
  return make_error(file_util::PathError{path, ec}.message(), backend::system_error(ec));
}

}  // namespace vz_lib::op_store

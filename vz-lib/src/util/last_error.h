// The error of the system call that just failed, as an error code.
#pragma once

#include <cerrno>
#include <system_error>

namespace vz_lib {

inline std::error_code last_error() noexcept { return {errno, std::generic_category()}; }

}  // namespace vz_lib

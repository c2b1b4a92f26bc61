// A broken internal invariant, which correct callers cannot produce: the
// process stops with a fixed message naming it. Input from users or files
// must never reach one.
#pragma once

#include <string_view>

namespace vz_lib {

[[noreturn]] void invariant_failed(std::string_view message);

}  // namespace vz_lib

// Compiling glob translations (vz_lib/glob.h) with RE2: bytes as Latin-1
// characters, so that one regex character is one byte of the path.
#pragma once

#include <re2/re2.h>

namespace vz_lib::glob {

// The RE2 options under which Glob::regex() has its meaning; `max_mem`
// bounds the compiled program and its automaton cache.
RE2::Options glob_re2_options(int64_t max_mem);

}  // namespace vz_lib::glob

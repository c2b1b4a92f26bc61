// Replacing a file so that readers see either the old or the new content,
// never a part of it.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli {

struct AtomicWriteOptions {
  // Mode 0600 for files holding secrets; otherwise 0644, less the umask.
  bool private_file = false;
  // Never replace a file already at `path`: the write then fails with EEXIST
  // and both files stay as they were.
  bool keep_existing = false;
};

// Writes `bytes` to a new temporary file beside `path` (named ".tmp" and a
// random suffix, created exclusively), flushes it to disk and renames it over
// `path`. The directory must exist. On any failure the temporary file is
// removed, `path` is left as it was, and the error of the failed call is
// returned.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               AtomicWriteOptions options = {});

}  // namespace ombrel_cli

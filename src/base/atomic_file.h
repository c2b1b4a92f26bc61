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
  // The directory holds only omb's own files: temporary files that earlier
  // versions of omb left there (".tmp" and eight letters or digits) are
  // removed too once a minute old.
  bool own_directory = false;
  // Write through a named temporary file even where the file system offers
  // unnamed ones: the way taken where it does not.
  bool named_temp_only = false;
};

// Writes `bytes` to a new unnamed file in the directory of `path`, flushes it
// to disk, gives it a temporary name (base/stale_temps.h) and renames that
// over `path`, so that readers see the old content or the new, and a save
// killed at any point leaves a named copy only when killed between those two
// calls. Where the file system has no unnamed files the content is written
// under the temporary name from the start. With keep_existing the new file
// is linked to `path` directly and no temporary name is made.
//
// Each save first removes the temporary files of earlier saves whose
// process is gone, and holds the lock on its own temporary file that tells
// other saves it runs (base/stale_temps.h). A save whose temporary name
// another save removed in the meantime (an earlier version's, which only
// tests process ids) writes again, a few times.
// The directory must exist. On any failure the temporary file is removed,
// `path` is left as it was, and the error of the failed call is returned.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               AtomicWriteOptions options = {});

}  // namespace ombrel_cli

// The files of a store that names each object file by a digest of its
// content (subdir/<hex>), and when they become durable.
//
// Writing an object puts its bytes in a temporary file in the object's own
// directory and renames it onto the id's name: readers see no file or the
// whole file. The data is not flushed then. An object only needs to survive
// a crash once something that outlives the process refers to it, so the
// writer of such a record first calls `sync`, which flushes every object
// file written (or found already present) since the last sync, in parallel,
// and then the directories their names were added to.
//
// An object file already present with exactly the bytes to be stored is not
// written again, only remembered for the next sync; any other file at the
// name (cut short or left with other bytes by a crash before it was synced)
// is replaced. A streamed object, whose bytes are not at hand to compare, is
// always renamed into place.
//
// Shared between threads: every operation may run concurrently. Syncs run
// one at a time, so a sync returns only once every object remembered before
// it began is durable, including those a concurrent sync took.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vz_lib/file_util.h"

namespace vz_lib::store {

class ObjectFiles {
 public:
  explicit ObjectFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // A temporary file in root/subdir for an object whose id is known only
  // once all of it is written; hand it to `persist` or drop it.
  std::expected<file_util::TempFile, std::error_code> start(std::string_view subdir) const;

  // Renames the written temporary file onto root/subdir/hex, replacing any
  // file there, and remembers it for the next sync.
  std::expected<void, std::error_code> persist(file_util::TempFile temp, std::string_view subdir,
                                               const std::string& hex) const;

  // Stores `bytes` as root/subdir/hex in one step, unless a regular file
  // there holds exactly these bytes already.
  std::expected<void, std::error_code> write(std::string_view subdir, const std::string& hex,
                                             std::string_view bytes) const;

  // Flushes the data of every object file remembered since the last sync,
  // then the directories holding them. On failure they stay remembered for
  // the next sync, and the first I/O error is returned.
  std::expected<void, std::error_code> sync() const;

 private:
  void remember(std::string_view subdir, const std::string& hex) const;

  std::filesystem::path root_;
  // Held for the whole of a sync; never taken while `mutex_` is held.
  mutable std::mutex sync_mutex_;
  mutable std::mutex mutex_;
  // Paths relative to the root, in the order written.
  mutable std::vector<std::string> unsynced_;
};

}  // namespace vz_lib::store

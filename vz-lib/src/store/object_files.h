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
// An object file that is already present with the expected length is not
// written again; one of another length (cut short by a crash before it was
// synced) is replaced.
//
// Shared between threads: every operation may run concurrently.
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

  // Names the written temporary file root/subdir/hex (unless a file of
  // `size` bytes is there already) and remembers it for the next sync.
  std::expected<void, std::error_code> persist(file_util::TempFile temp, std::string_view subdir,
                                               const std::string& hex, size_t size) const;

  // Stores `bytes` as root/subdir/hex in one step.
  std::expected<void, std::error_code> write(std::string_view subdir, const std::string& hex,
                                             std::string_view bytes) const;

  // Whether a file of `size` bytes is at root/subdir/hex; if so it is
  // remembered for the next sync like a written one.
  bool adopt_existing(std::string_view subdir, const std::string& hex, size_t size) const;

  // Flushes the data of every object file remembered since the last sync,
  // then the directories holding them. On failure they stay remembered for
  // the next sync, and the first I/O error is returned.
  std::expected<void, std::error_code> sync() const;

 private:
  void remember(std::string_view subdir, const std::string& hex) const;

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  // Paths relative to the root, in the order written.
  mutable std::vector<std::string> unsynced_;
};

}  // namespace vz_lib::store

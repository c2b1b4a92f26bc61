#include "store/object_files.h"
#include "util/last_error.h"
#include "util/worker_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace vz_lib::store {

namespace {

// Flushes the file or directory at `path` (data only for a file).
std::expected<void, std::error_code> flush(const std::filesystem::path& path, bool directory) {
  file_util::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0)));
  if (!file.is_open()) return std::unexpected(last_error());
  while ((directory ? ::fsync(file.fd()) : ::fdatasync(file.fd())) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

std::string_view subdir_of(std::string_view relative) { return relative.substr(0, relative.find('/')); }

// Whether `target` is a regular file (not a link) holding exactly `bytes`.
bool holds(const std::filesystem::path& target, std::string_view bytes) {
  file_util::File file(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.is_open()) return false;
  struct stat status;
  if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != bytes.size()) {
    return false;
  }
  auto content = file_util::read_to_end(file, bytes.size());
  return content && *content == bytes;
}

}  // namespace

std::expected<file_util::TempFile, std::error_code> ObjectFiles::start(std::string_view subdir) const {
  return file_util::TempFile::create_in(root_ / subdir);
}

std::expected<void, std::error_code> ObjectFiles::persist(file_util::TempFile temp, std::string_view subdir,
                                                          const std::string& hex) const {
  // Both names are in one directory; a present file is replaced atomically.
  const std::filesystem::path target = root_ / subdir / hex;
  if (::renameat(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  (void)std::move(temp).keep();
  remember(subdir, hex);
  return {};
}

std::expected<void, std::error_code> ObjectFiles::write(std::string_view subdir, const std::string& hex,
                                                        std::string_view bytes) const {
  // Reading a present object back costs less than writing and renaming
  // it. Its bytes may not be durable yet (another writer's, or this one's
  // before a crash): it is flushed with the next sync like a written one.
  if (holds(root_ / subdir / hex, bytes)) {
    remember(subdir, hex);
    return {};
  }
  auto temp = start(subdir);
  if (!temp) return std::unexpected(temp.error());
  if (auto written = temp->file().write_all(bytes); !written) return std::unexpected(written.error());
  return persist(std::move(*temp), subdir, hex);
}

void ObjectFiles::remember(std::string_view subdir, const std::string& hex) const {
  std::string relative;
  relative.reserve(subdir.size() + 1 + hex.size());
  relative.append(subdir).append("/").append(hex);
  std::lock_guard guard(mutex_);
  unsynced_.push_back(std::move(relative));
}

std::expected<void, std::error_code> ObjectFiles::sync() const {
  // A sync that found nothing to do must not return while another one is
  // still flushing objects remembered before it began.
  std::lock_guard sync_guard(sync_mutex_);
  std::vector<std::string> paths;
  {
    std::lock_guard guard(mutex_);
    paths.swap(unsynced_);
  }
  if (paths.empty()) return {};
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  std::mutex error_mutex;
  std::optional<std::error_code> error;
  const auto fail = [&](std::error_code code) {
    std::lock_guard guard(error_mutex);
    if (!error) error = code;
  };
  // The flushes wait on the device; running them together lets the file
  // system commit them in few journal transactions.
  worker_pool::for_each_index(paths.size(), [&](size_t i) {
    if (auto flushed = flush(root_ / paths[i], false); !flushed) fail(flushed.error());
  });
  if (!error) {
    std::vector<std::string_view> dirs;
    for (const auto& path : paths) {
      if (dirs.empty() || dirs.back() != subdir_of(path)) dirs.push_back(subdir_of(path));
    }
    for (const auto dir : dirs) {
      if (auto flushed = flush(root_ / dir, true); !flushed) {
        fail(flushed.error());
        break;
      }
    }
  }
  if (!error) return {};
  std::lock_guard guard(mutex_);
  unsynced_.insert(unsynced_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  return std::unexpected(*error);
}

}  // namespace vz_lib::store

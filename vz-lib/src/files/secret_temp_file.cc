/*
 * Creates a uniquely named file in the system temporary directory with mkstemp, writes the given
 * contents through a file_util::File that closes the descriptor, and returns an owner whose
 * destructor unlinks the path. The owner exists before the write, so a failed write still removes
 * the file.
 */
#include "files/secret_temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vz_lib/file_util.h"

namespace vz_lib {

std::expected<SecretTempFile, std::error_code> SecretTempFile::create(std::string_view prefix,
                                                                      std::string_view contents) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec);
  // mkstemp needs a template ending in six X characters and replaces them in place, so the buffer
  // must be writable.
  std::string name = (dir / prefix).native() + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // Built before writing so that an early return on a write error runs the destructor and unlinks
  // the file.
  SecretTempFile temp{std::filesystem::path(name)};
  {
    file_util::File file(fd);  // closed at the end of the block
    if (auto written = file.write_all(contents); !written) return std::unexpected(written.error());
  }
  return temp;
}

SecretTempFile::~SecretTempFile() {
  // A moved-from value holds an empty path, so only the last owner unlinks the file.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace vz_lib

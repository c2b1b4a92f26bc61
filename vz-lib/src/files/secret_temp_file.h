// A temporary file for one signing operation: signatures, signed data or
// key text handed to a signing program. Created with mkstemp in the system's
// temporary directory (exclusive, mode 0600, the name a fixed prefix and six
// random characters), written whole, closed, and removed when the value is
// dropped, on success and failure alike.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace vz_lib {

class SecretTempFile {
 public:
  // Fails with the error of creating or writing the file; a partly written
  // file is removed.
  static std::expected<SecretTempFile, std::error_code> create(std::string_view prefix, std::string_view contents);

  SecretTempFile(SecretTempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SecretTempFile& operator=(SecretTempFile&&) = delete;
  SecretTempFile(const SecretTempFile&) = delete;
  ~SecretTempFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SecretTempFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace vz_lib

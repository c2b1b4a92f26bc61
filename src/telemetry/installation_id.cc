/*
 * Finds or creates the installation id. installation_id resolves the configuration directory.
 * installation_id_at reads the id file there and keeps any accepted UUID form exactly as written;
 * otherwise it replaces the file with a new random version 4 UUID.
 */
#include "telemetry/installation_id.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "common/hex_digits.h"
#include "common/white_space.h"
#include "user_config/config.h"

namespace ombrel_cli::telemetry {
namespace {

constexpr const char* kIdFileName = "telemetry-id";

}  // namespace

bool is_uuid_text_form(std::string_view text) {
  // Thirty-two characters pass on their digits alone. Braces and the urn prefix are stripped,
  // leaving the hyphenated form for the final check. A "{" followed by 32 digits reaches that
  // check and fails it.
  if (text.size() == 32) return common::is_hex_text(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  }
  return is_hyphenated_uuid_text(text);
}

std::expected<InstallationId, IoError> installation_id_at(const std::filesystem::path& path) {
  // A file that is missing, unreadable, not accepted by check_utf8 or holding no UUID falls
  // through to a new id, which overwrites the old content.
  if (auto bytes = read_regular_file(path); bytes && !check_utf8(*bytes)) {
    const std::string_view trimmed = common::trim(*bytes);
    if (is_uuid_text_form(trimmed)) return InstallationId{std::string(trimmed), false};
  }
  std::error_code ec;
  // A failure here or in the write returns an error, so no id is handed out that was not stored.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(IoError::from_os(ec.value()));
  auto id = random_uuid_v4();
  if (!id) return std::unexpected(id.error());
  if (auto written = write_file_atomic(path, *id, {.own_directory = true}); !written) return std::unexpected(written.error());
  return InstallationId{std::move(*id), true};
}

std::expected<InstallationId, IoError> installation_id() {
  auto dir = user_config::config_dir();
  if (!dir) return std::unexpected(IoError::custom(dir.error().message()));
  return installation_id_at(*dir / kIdFileName);
}

}  // namespace ombrel_cli::telemetry

// The installation id: one UUID kept in the file "telemetry-id" of the
// configuration directory, the distinct id of every event.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace ombrel_cli::telemetry {

struct InstallationId {
  std::string id;
  bool created = false;  // written by this call
};

// True for a UUID in one of its text forms: 36 characters hyphenated
// 8-4-4-4-12, 32 hexadecimal digits, the hyphenated form in braces, or the
// hyphenated form after "urn:uuid:". Hex digits in either case.
bool is_uuid_text_form(std::string_view text);

// Reads the id from `path` (white space around it trimmed; used exactly as
// found); when the file is missing, unreadable or holds no UUID, writes a new
// id there (no line end; missing directories are created) and returns it
// with `created` set.
std::expected<InstallationId, IoError> installation_id_at(const std::filesystem::path& path);

// installation_id_at in the configuration directory; without one, a
// not-found error carrying the configuration error.
std::expected<InstallationId, IoError> installation_id();

}  // namespace ombrel_cli::telemetry

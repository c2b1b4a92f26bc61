// The error of the per-user settings file's operations (config.h): no
// configuration folder can be named, config.json could not be read or
// written, or it is not the JSON config.h describes.
//
// This mechanism sits below the client's error type; a caller that reports
// the failure converts it (OmbrelCliError::config_file) into the error of the
// same text.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "base/io_error.h"
#include "base/json_reader.h"

namespace ombrel_cli::user_config {

// What the error of kind NoConfigDir says.
inline constexpr const char* kNoConfigDirText = "could not find config directory";

class ConfigError {
 public:
  enum class Kind { NoConfigDir, Io, Json };

  // Neither $XDG_CONFIG_HOME nor a home directory names a folder.
  static ConfigError no_config_dir() { return ConfigError(std::monostate{}); }
  static ConfigError io(IoError e) { return ConfigError(std::move(e)); }
  static ConfigError json(JsonError e) { return ConfigError(std::move(e)); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // Payload access; each is valid only for its kind.
  const IoError& io_error() const { return std::get<IoError>(payload_); }
  const JsonError& json_error() const { return std::get<JsonError>(payload_); }

  // The text of the client's error it becomes: "Configuration error: could
  // not find config directory", the I/O error's text, or "JSON error: "
  // and the JSON error's text.
  std::string message() const;

 private:
  // Alternatives in the order of Kind.
  using Payload = std::variant<std::monostate, IoError, JsonError>;
  explicit ConfigError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

// The result of a fallible operation on the settings file.
template <class T = void>
using ConfigResult = std::expected<T, ConfigError>;

}  // namespace ombrel_cli::user_config

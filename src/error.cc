/*
 * Builds, reads and classifies OmbrelCliError values. Named constructors pair a kind with the
 * payload alternative that kind reads. The accessors then std::get that alternative, so a kind
 * built with another payload would throw. message(), debug() and source() give texts, while
 * exit_status() and telemetry_word() give the figures reported for a failure.
 */
#include "error.h"

#include <fmt/format.h>

namespace ombrel_cli {

// Only the pointer is stored, not a copy, so `command` must outlive the error; debug() prints an
// empty name when it is null.
OmbrelCliError OmbrelCliError::usage(const char* command, std::string message) {
  OmbrelCliError e(Kind::Usage, std::move(message));
  e.usage_command_ = command;
  return e;
}

// NoConfigDir leaves the switch and becomes a ConfigurationError with the fixed text. Io and Json
// keep their wrapped errors, so message() gives the same text the settings error gave.
OmbrelCliError OmbrelCliError::config_file(user_config::ConfigError e) {
  using K = user_config::ConfigError::Kind;
  switch (e.kind()) {
    case K::NoConfigDir: break;
    case K::Io: return io(e.io_error());
    case K::Json: return json(e.json_error());
  }
  return configuration(user_config::kNoConfigDirText);
}

// Only the four plain-text kinds besides Usage get a prefix here. Wrapped errors print their own
// message, and the two feature kinds print the Cause's message unchanged.
std::string OmbrelCliError::message() const {
  switch (kind_) {
    case Kind::GitDiffError: return cause().message;
    case Kind::VcsError: return vcs_error().message();
    case Kind::InvalidArguments: return "Invalid arguments: " + text();
    case Kind::Usage: return text();
    case Kind::InvalidConfiguration: return "Invalid configuration: " + text();
    case Kind::ConfigurationError: return "Configuration error: " + text();
    case Kind::IoError: return io_error().message();
    case Kind::Utf8Error: return utf8_failure().error.message();
    case Kind::CommandError: return text();
    case Kind::Interrupted: return "interrupted";
    case Kind::ProviderError: return cause().message;
    case Kind::JsonError: return "JSON error: " + json_error().message();
  }
  return {};
}

namespace {

const char* variant_name(OmbrelCliError::Kind k) {
  using K = OmbrelCliError::Kind;
  switch (k) {
    case K::GitDiffError: return "GitDiffError";
    case K::VcsError: return "VcsError";
    case K::InvalidArguments: return "InvalidArguments";
    case K::Usage: return "Usage";
    case K::InvalidConfiguration: return "InvalidConfiguration";
    case K::ConfigurationError: return "ConfigurationError";
    case K::IoError: return "IoError";
    case K::Utf8Error: return "Utf8Error";
    case K::CommandError: return "CommandError";
    case K::Interrupted: return "Interrupted";
    case K::ProviderError: return "ProviderError";
    case K::JsonError: return "JsonError";
  }
  return "";
}

}  // namespace

// The plain-text kinds quote their raw text without the prefix message() would add; every other
// kind quotes message(). {:?} writes the string quoted and escaped.
std::string OmbrelCliError::debug() const {
  switch (kind_) {
    case Kind::Interrupted: return "Interrupted";
    case Kind::Usage:
      return fmt::format("Usage {{ command: {:?}, message: {:?} }}", std::string(usage_command_ ? usage_command_ : ""), text());
    case Kind::InvalidArguments:
    case Kind::InvalidConfiguration:
    case Kind::ConfigurationError:
    case Kind::CommandError:
      return fmt::format("{}({:?})", variant_name(kind_), text());
    default:
      return fmt::format("{}({:?})", variant_name(kind_), message());
  }
}

// VcsError and JsonError answer with the wrapped error's own message, which for JsonError lacks
// the "JSON error: " prefix. IoError, Utf8Error and the plain-text kinds have none.
std::optional<std::string> OmbrelCliError::source() const {
  switch (kind_) {
    case Kind::GitDiffError:
    case Kind::ProviderError: return cause().source;
    case Kind::VcsError: return vcs_error().message();
    case Kind::JsonError: return json_error().message();
    // An I/O error built here never wraps another error.
    default: return std::nullopt;
  }
}

// 130 follows the shell convention of 128 plus the signal number for an interrupt (SIGINT is 2).
int OmbrelCliError::exit_status() const {
  switch (kind_) {
    case Kind::Usage: return 2;
    case Kind::Interrupted: return 130;
    default: return 1;
  }
}

const char* OmbrelCliError::telemetry_word() const {
  switch (kind_) {
    case Kind::VcsError: return "vcs";
    case Kind::InvalidArguments: return "invalid_arguments";
    case Kind::Usage: return "usage";
    case Kind::InvalidConfiguration: return "invalid_configuration";
    case Kind::ConfigurationError: return "configuration";
    case Kind::IoError: return "io";
    case Kind::Utf8Error: return "utf8";
    case Kind::CommandError: return "command";
    case Kind::Interrupted: return "interrupted";
    case Kind::JsonError: return "json";
    case Kind::GitDiffError:
    case Kind::ProviderError: return cause().telemetry_word;
  }
  return "";
}

}  // namespace ombrel_cli

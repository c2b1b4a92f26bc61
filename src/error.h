// OmbrelCliError: the one error type of the command-line client.
//
// Every handler completes with success or one of these values; the main body
// alone turns it into the error line on standard error and an exit status.
// The errors of the mechanisms below it (repository, I/O, UTF-8, JSON) travel
// inside unchanged; the settings file's error is converted where it is
// called (config_file). A feature's error (the AI commands' diff, the AI
// provider) travels as a Cause that the feature makes of it, so that this type
// stays below the features and includes none of their headers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/io_error.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "user_config/config_error.h"
#include "vcs/vcs_error.h"

namespace ombrel_cli {

class OmbrelCliError {
 public:
  // Variants in declaration order; the order is part of the contract.
  enum class Kind {
    GitDiffError,
    VcsError,
    InvalidArguments,
    Usage,
    InvalidConfiguration,
    ConfigurationError,
    IoError,
    Utf8Error,
    CommandError,
    Interrupted,
    ProviderError,
    JsonError,
  };

  // Bytes that had to be text but are not valid UTF-8.
  struct Utf8Failure {
    std::string bytes;
    ombrel_cli::Utf8Error error;
  };

  // A feature's error as this type reads it: its text, the text of its own
  // cause if it has one, and the word telemetry records for it.
  struct Cause {
    std::string message;
    std::optional<std::string> source;
    const char* telemetry_word;
  };

  // The diff the AI commands work on was empty (cli_error in
  // git_entity/diff_error.h makes it).
  static OmbrelCliError git_diff(Cause c) { return OmbrelCliError(Kind::GitDiffError, std::move(c)); }
  static OmbrelCliError vcs(ombrel_cli::VcsError e) { return OmbrelCliError(Kind::VcsError, std::move(e)); }
  static OmbrelCliError invalid_arguments(std::string t) { return OmbrelCliError(Kind::InvalidArguments, std::move(t)); }
  // `command` names a top-level command (or one of its aliases) whose help
  // follows the message; it must be a string constant of the program.
  static OmbrelCliError usage(const char* command, std::string message);
  static OmbrelCliError invalid_configuration(std::string t) { return OmbrelCliError(Kind::InvalidConfiguration, std::move(t)); }
  static OmbrelCliError configuration(std::string t) { return OmbrelCliError(Kind::ConfigurationError, std::move(t)); }
  static OmbrelCliError io(ombrel_cli::IoError e) { return OmbrelCliError(Kind::IoError, std::move(e)); }
  static OmbrelCliError utf8(std::string bytes, ombrel_cli::Utf8Error e) {
    return OmbrelCliError(Kind::Utf8Error, Utf8Failure{std::move(bytes), e});
  }
  static OmbrelCliError command(std::string t) { return OmbrelCliError(Kind::CommandError, std::move(t)); }
  static OmbrelCliError interrupted() { return OmbrelCliError(Kind::Interrupted, std::monostate{}); }
  // A call of the AI provider failed (cli_error in provider/provider_error.h
  // makes it).
  static OmbrelCliError provider(Cause c) { return OmbrelCliError(Kind::ProviderError, std::move(c)); }
  static OmbrelCliError json(ombrel_cli::JsonError e) { return OmbrelCliError(Kind::JsonError, std::move(e)); }
  // The settings file's error as the error of the same text:
  // ConfigurationError, IoError or JsonError.
  static OmbrelCliError config_file(user_config::ConfigError e);

  Kind kind() const { return kind_; }

  // The user-visible text: what follows "error:" on the error line, and the
  // "error" member wherever a failure is reported inside JSON.
  std::string message() const;
  // Variant name and payload, for diagnostics only.
  std::string debug() const;
  // The cause's text: the wrapped error for GitDiffError, VcsError and
  // JsonError; the wrapped error's own cause for IoError and ProviderError
  // (these two are transparent); none for the rest. For the two features'
  // kinds, the Cause's source.
  std::optional<std::string> source() const;

  // 2 for Usage, 130 for Interrupted, 1 for every other variant.
  int exit_status() const;
  // The word telemetry records as "error_type" for this failure.
  const char* telemetry_word() const;

  // Payload access; each is valid only for its variant.
  const char* usage_command() const { return usage_command_; }
  const std::string& text() const { return std::get<std::string>(payload_); }
  const ombrel_cli::VcsError& vcs_error() const { return std::get<ombrel_cli::VcsError>(payload_); }
  const ombrel_cli::IoError& io_error() const { return std::get<ombrel_cli::IoError>(payload_); }
  const ombrel_cli::JsonError& json_error() const { return std::get<ombrel_cli::JsonError>(payload_); }
  // For GitDiffError and ProviderError.
  const Cause& cause() const { return std::get<Cause>(payload_); }
  const Utf8Failure& utf8_failure() const { return std::get<Utf8Failure>(payload_); }

 private:
  using Payload = std::variant<std::monostate, std::string, Cause, ombrel_cli::VcsError,
                               ombrel_cli::IoError, Utf8Failure, ombrel_cli::JsonError>;
  OmbrelCliError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  const char* usage_command_ = nullptr;
};

// The result of every fallible operation of the client.
template <class T = void>
using CliResult = std::expected<T, OmbrelCliError>;

// A result of the settings file's operations as the client's result: the
// value, or the error converted (OmbrelCliError::config_file).
template <class T>
CliResult<T> cli_result(user_config::ConfigResult<T> result) {
  if (!result) return std::unexpected(OmbrelCliError::config_file(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace ombrel_cli

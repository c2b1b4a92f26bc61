// OmbrelCliError: the one error type of the command-line client.
//
// Every handler completes with success or one of these values; the main body
// alone turns it into the error line on standard error and an exit status.
// Wrapped errors (repository, diff, provider, I/O, UTF-8, JSON) travel inside
// unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "base/io_error.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "git_entity/diff_error.h"
#include "provider/provider_error.h"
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

  static OmbrelCliError git_diff(DiffError e) { return OmbrelCliError(Kind::GitDiffError, std::move(e)); }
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
  static OmbrelCliError provider(ombrel_cli::ProviderError e) { return OmbrelCliError(Kind::ProviderError, std::move(e)); }
  static OmbrelCliError json(ombrel_cli::JsonError e) { return OmbrelCliError(Kind::JsonError, std::move(e)); }

  Kind kind() const { return kind_; }

  // The user-visible text: what follows "error:" on the error line, and the
  // "error" member wherever a failure is reported inside JSON.
  std::string message() const;
  // Variant name and payload, for diagnostics only.
  std::string debug() const;
  // The cause's text: the wrapped error for GitDiffError, VcsError and
  // JsonError; the wrapped error's own cause for IoError and ProviderError
  // (these two are transparent); none for the rest.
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
  const ombrel_cli::ProviderError& provider_error() const { return std::get<ombrel_cli::ProviderError>(payload_); }
  const ombrel_cli::JsonError& json_error() const { return std::get<ombrel_cli::JsonError>(payload_); }
  const DiffError& diff_error() const { return std::get<DiffError>(payload_); }
  const Utf8Failure& utf8_failure() const { return std::get<Utf8Failure>(payload_); }

 private:
  using Payload = std::variant<std::monostate, std::string, DiffError, ombrel_cli::VcsError,
                               ombrel_cli::IoError, Utf8Failure, ombrel_cli::ProviderError,
                               ombrel_cli::JsonError>;
  OmbrelCliError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  const char* usage_command_ = nullptr;
};

// The result of every fallible operation of the client.
template <class T = void>
using CliResult = std::expected<T, OmbrelCliError>;

}  // namespace ombrel_cli

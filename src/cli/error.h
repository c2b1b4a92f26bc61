// The parser's error: what went wrong (or which display the user asked for),
// the offending word where one is known, and the finished text to print.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/io_error.h"

namespace ombrel_cli::cli {

// Every outcome of a parse that is not a match. The first three are displays
// the user asked for (or, for the third, was given because nothing was typed);
// the others are usage errors.
enum class ErrorKind {
  // -h, --help or the `help` subcommand: help on standard output, status 0.
  DisplayHelp,
  // -V or --version on the root: the version line on standard output, status 0.
  DisplayVersion,
  // A command that answers an empty command line with its help: the help on
  // standard error as a usage outcome, status 2.
  DisplayHelpOnMissingArgumentOrSubcommand,
  // A word in command position that names no subcommand (`word()` holds it).
  InvalidSubcommand,
  // An option the command does not declare, or a word no positional takes.
  UnknownArgument,
  // A value outside a closed value list.
  InvalidValue,
  // A value its value parser refused (numbers, custom parsers).
  ValueValidation,
  // An option given without its value.
  NoValue,
  // More values than an argument takes (a value given to a flag, `--x=1`).
  TooManyValues,
  // Fewer words than a positional's lower bound.
  TooFewValues,
  // An option or flag given more than once.
  ArgumentRepeated,
  ArgumentConflict,
  MissingRequiredArgument,
  MissingSubcommand,
  // An argument that is not valid UTF-8 where text is needed.
  InvalidUtf8,
  // A reader asked for a value of another type than the one stored.
  WrongType,
};

class Error {
 public:
  // An error whose whole printed text is "error: {message}\n"; for readers
  // that turn a parse result into records.
  static Error raw(ErrorKind kind, std::string message);
  // A fully rendered error or display; `rendered` is printed as it stands.
  static Error rendered(ErrorKind kind, std::string message, std::string rendered,
                        std::optional<std::string> word = std::nullopt);

  ErrorKind kind() const { return kind_; }
  // The short message without "error: " and without usage lines
  // (for displays: empty).
  const std::string& message() const { return message_; }
  // The text print() writes.
  const std::string& text() const { return rendered_; }
  // For InvalidSubcommand: the word that named no command, at any depth.
  const std::optional<std::string>& word() const { return word_; }

  // True for DisplayHelp and DisplayVersion, which go to standard output.
  bool is_display_request() const;
  bool use_stderr() const { return !is_display_request(); }
  // 0 for help and version displays the user asked for, 2 for the rest.
  int exit_code() const { return is_display_request() ? 0 : 2; }

  // Writes text() to standard output (displays) or standard error (all
  // else) and flushes it; the error of a write or flush that failed.
  std::expected<void, IoError> print() const;
  // print(), flush both streams, then end the process with exit_code().
  [[noreturn]] void exit() const;

 private:
  Error(ErrorKind kind, std::string message, std::string rendered, std::optional<std::string> word);

  ErrorKind kind_;
  std::string message_;
  std::string rendered_;
  std::optional<std::string> word_;
};

// "the following required argument was not provided: {id}", the failure of
// a reader whose parse result lacks a value that always has one.
Error missing_argument_error(const std::string& id);
// "a subcommand is required but one was not provided".
Error missing_subcommand_error();
// "the subcommand '{name}' wasn't recognized".
Error unrecognized_subcommand_error(const std::string& name);

}  // namespace ombrel_cli::cli

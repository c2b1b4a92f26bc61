/*
 * Builds parse errors and displays, and writes their rendered text to the stream the kind picks.
 * Help and version requests go to standard output with status 0; every other kind goes to standard
 * error with status 2.
 */
#include "cli/error.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "base/fd_write.h"

namespace ombrel_cli::cli {

Error::Error(ErrorKind kind, std::string message, std::string rendered, std::optional<std::string> word)
    : kind_(kind), message_(std::move(message)), rendered_(std::move(rendered)), word_(std::move(word)) {}

Error Error::raw(ErrorKind kind, std::string message) {
  // The message is kept apart from the rendered text, so message() never carries the "error: "
  // prefix or the trailing line feed.
  std::string rendered = "error: " + message + "\n";
  return Error(kind, std::move(message), std::move(rendered), std::nullopt);
}

Error Error::rendered(ErrorKind kind, std::string message, std::string rendered, std::optional<std::string> word) {
  return Error(kind, std::move(message), std::move(rendered), std::move(word));
}

bool Error::is_display_request() const {
  return kind_ == ErrorKind::DisplayHelp || kind_ == ErrorKind::DisplayVersion;
}

std::expected<void, IoError> Error::print() const {
  return write_flushed(use_stderr() ? stderr : stdout, rendered_);
}

void Error::exit() const {
  (void)print();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(exit_code());
}

Error missing_argument_error(const std::string& id) {
  return Error::raw(ErrorKind::MissingRequiredArgument, "the following required argument was not provided: " + id);
}

Error missing_subcommand_error() {
  return Error::raw(ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided");
}

Error unrecognized_subcommand_error(const std::string& name) {
  return Error::raw(ErrorKind::InvalidSubcommand, "the subcommand '" + name + "' wasn't recognized");
}

}  // namespace ombrel_cli::cli

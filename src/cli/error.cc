#include "cli/error.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace ombrel_cli::cli {

Error::Error(ErrorKind kind, std::string message, std::string rendered, std::optional<std::string> word)
    : kind_(kind), message_(std::move(message)), rendered_(std::move(rendered)), word_(std::move(word)) {}

Error Error::raw(ErrorKind kind, std::string message) {
  std::string rendered = "error: " + message + "\n";
  return Error(kind, std::move(message), std::move(rendered), std::nullopt);
}

Error Error::rendered(ErrorKind kind, std::string message, std::string rendered, std::optional<std::string> word) {
  return Error(kind, std::move(message), std::move(rendered), std::move(word));
}

bool Error::is_display_request() const {
  return kind_ == ErrorKind::DisplayHelp || kind_ == ErrorKind::DisplayVersion;
}

bool Error::print() const {
  std::FILE* out = use_stderr() ? stderr : stdout;
  bool ok = std::fwrite(rendered_.data(), 1, rendered_.size(), out) == rendered_.size();
  return std::fflush(out) == 0 && ok;
}

void Error::exit() const {
  print();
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

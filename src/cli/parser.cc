#include "cli/command.h"

namespace ombrel_cli::cli {

std::expected<ArgMatches, Error> Command::parse(std::span<const std::string> argv) const {
  (void)argv;
  return std::unexpected(Error::raw(ErrorKind::UnknownArgument, "the parser is not built yet"));
}

}  // namespace ombrel_cli::cli

#include "cli/command.h"

namespace ombrel_cli::cli {

std::string Command::render_help() const { return about_ + "\n"; }
std::string Command::render_long_help() const { return long_about_.value_or(about_) + "\n"; }
std::string Command::render_version() const { return name_ + " " + version_.value_or("") + "\n"; }

}  // namespace ombrel_cli::cli

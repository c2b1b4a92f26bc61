#include "output/json_output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace ombrel_cli {

CliResult<> print_json(const nlohmann::json& value) {
  std::string text = json_pretty(value);
  text.push_back('\n');
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  }
  return {};
}

}  // namespace ombrel_cli

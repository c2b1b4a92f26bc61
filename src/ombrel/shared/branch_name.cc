#include "ombrel/shared/branch_name.h"

#include <fmt/format.h>

#include "base/quoted_text.h"

namespace ombrel_cli::ombrel {

namespace {

constexpr std::string_view kForbiddenCharacters = " ~^:?*[\\";

bool valid_component(std::string_view component) {
  if (component.empty() || component.front() == '.') return false;
  return !component.ends_with(".lock");
}

}  // namespace

bool is_valid_branch_name(std::string_view name) {
  if (name.empty() || name == "HEAD" || name == "@") return false;
  // A leading "+" is valid to git, but makes a refspec a forced update.
  if (name.front() == '-' || name.front() == '+' || name.front() == '/') return false;
  if (name.back() == '/' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || kForbiddenCharacters.find(name[i]) != std::string_view::npos) return false;
    // git takes the C1 controls U+0080..U+009F, but echoes the name in its
    // messages, where a terminal may obey them.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    if (!valid_component(name.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

CliResult<> check_server_branch_name(std::string_view what, std::string_view name) {
  if (is_valid_branch_name(name)) return {};
  return std::unexpected(
      OmbrelCliError::command(fmt::format("{} {} is not a valid branch name", what, quoted_text(name))));
}

std::string branch_refspec(std::string_view name) { return fmt::format("refs/heads/{0}:refs/heads/{0}", name); }

}  // namespace ombrel_cli::ombrel

// ZIP archives made by tests, entry by entry and exactly as asked (any
// name, "../x" and absolute ones included; any Unix mode, symbolic links
// included), stored without compression.
//
//   std::string bytes = make_zip({{"p/skills/ombrel-cli/SKILL.md", "---\n..."},
//                                 {"p/skills/ombrel-cli/link", "target", 0120777}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel_cli::testing {

struct ZipEntry {
  std::string name;  // a directory ends with "/"
  std::string data{};
  // Recorded as made on Unix with this mode (type bits included) when set.
  std::optional<std::uint32_t> unix_mode{};
};

std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace ombrel_cli::testing

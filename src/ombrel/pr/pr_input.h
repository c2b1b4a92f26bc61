// Telling a pull-request reference from a git reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// A pull request named by the user: its number, and the repository when an
// address named it.
struct PrReference {
  std::uint64_t number = 0;
  std::optional<std::string> owner;  // present together with repo
  std::optional<std::string> repo;

  friend bool operator==(const PrReference&, const PrReference&) = default;
};

// Reads "42" or "+42" (decimal, 64-bit) as a number without repository, and
// an "http://" or "https://" address (scheme in lower case) whose first
// "pull" or "pulls" path segment is followed by such a number as that pull
// request of owner/name, the two segments before it. Anything else,
// including an address with a query glued to the number, is none.
std::optional<PrReference> parse_pr_input(std::string_view text);

}  // namespace ombrel_cli

/*
 * Parses an RFC 3339 instant and names its distance from now in the largest unit reached, rounding
 * down.
 */
#include "output/relative_time.h"

#include <fmt/format.h>

#include "base/rfc3339.h"

namespace ombrel_cli {

std::optional<std::string> relative_timestamp_at(std::string_view text, int64_t now) {
  const std::optional<Rfc3339Instant> instant = parse_rfc3339(text);
  if (!instant) return std::nullopt;
  // Both ends fit easily: RFC 3339 years stop at 9999.
  const int64_t diff = now - instant->seconds;
  if (diff == 0) return "now";
  // Takes the magnitude as -(diff + 1) + 1, so a negative diff is never negated whole.
  const uint64_t d = diff < 0 ? static_cast<uint64_t>(-(diff + 1)) + 1 : static_cast<uint64_t>(diff);

  struct Unit {
    uint64_t below;
    uint64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {60, 1, "s"},           {3600, 60, "m"},         {86400, 3600, "h"},  {604800, 86400, "d"},
      {2592000, 604800, "w"}, {31536000, 2592000, "mo"}, {UINT64_MAX, 31536000, "y"},
  };
  // Example: 700000 seconds ago is under 2592000, so 700000 / 604800 gives "1w ago"; a diff of -59
  // gives "in 59s".
  for (const Unit& unit : kUnits) {
    if (d < unit.below || unit.below == UINT64_MAX) {
      const uint64_t amount = d / unit.size;
      return diff > 0 ? fmt::format("{}{} ago", amount, unit.name) : fmt::format("in {}{}", amount, unit.name);
    }
  }
  return std::nullopt;  // not reached: the last unit takes every distance
}

}  // namespace ombrel_cli

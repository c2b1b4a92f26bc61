// Instants shown as distances from now: "now", "3d ago", "in 59s".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// The distance between the RFC 3339 date-time `text` and `now` (seconds
// since the Unix epoch), rounded down to one unit: s under a minute, m under
// an hour, h under a day, d under a week, w under 30 days, mo (30 days)
// under 365 days, else y (365 days). "{n}{unit} ago" for the past,
// "in {n}{unit}" for the future, "now" for no distance. None when `text` is
// not an RFC 3339 date-time.
std::optional<std::string> relative_timestamp_at(std::string_view text, int64_t now);

}  // namespace ombrel_cli

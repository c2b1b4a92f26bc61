// Texts the git adapter shows for commit times.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel_cli {

// "YYYY-MM-DD HH:MM:SS" of `seconds` since the Unix epoch shifted by
// `offset_minutes` east of UTC, in the proleptic Gregorian calendar (years
// zero-padded to at least four digits; instants before 1970 fall on their own
// day). The offset itself is not shown.
std::string commit_date_text(std::int64_t seconds, int offset_minutes);

// How long ago something happened, from its age in seconds: "in the future",
// "{n} seconds ago", "1 minute ago", "{n} minutes ago", ... up to years.
// Weeks run to 4 (28..29 days stay "4 weeks ago"), months count 30 days and
// run to 12 (360..364 days stay "12 months ago"), years count 365 days.
std::string when_text(std::int64_t age_seconds);

}  // namespace ombrel_cli

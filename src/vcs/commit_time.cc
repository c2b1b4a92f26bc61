/*
 * Turns raw commit times into display text: a wall-clock date from epoch seconds and an offset,
 * built on the shared calendar helpers, and a coarse relative age picked from a fixed table of
 * units.
 */
#include "vcs/commit_time.h"

#include <fmt/format.h>

#include "common/calendar.h"

namespace ombrel_cli {
namespace {

using common::calendar::civil_from_days;
using common::calendar::CivilDate;
using common::calendar::floor_div;

}  // namespace

std::string commit_date_text(std::int64_t seconds, int offset_minutes) {
  const std::int64_t local = seconds + static_cast<std::int64_t>(offset_minutes) * 60;
  // Floor division keeps in_day within 0..86399 for instants before the epoch: local -1 gives days
  // -1 and in_day 86399, so it shows as 23:59:59 of the day before.
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t in_day = local - days * 86400;
  const CivilDate d = civil_from_days(days);
  // A negative year keeps its sign ahead of the padding, so year -5 reads -0005.
  const std::string year = d.year < 0 ? fmt::format("-{:04}", -d.year) : fmt::format("{:04}", d.year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year, d.month, d.day, in_day / 3600,
                     (in_day / 60) % 60, in_day % 60);
}

std::string when_text(std::int64_t age) {
  if (age < 0) return "in the future";
  if (age < 60) return fmt::format("{} seconds ago", age);
  struct Row {
    std::int64_t below;  // first age that no longer belongs to this row
    std::int64_t unit_seconds;
    const char* singular;
    const char* plural;
  };
  static constexpr Row kRows[] = {
      {3600, 60, "minute", "minutes"},
      {86400, 3600, "hour", "hours"},
      {604800, 86400, "day", "days"},
      {2592000, 604800, "week", "weeks"},      // 28 and 29 days stay "4 weeks ago"
      {31536000, 2592000, "month", "months"},  // 360 to 364 days stay "12 months ago"
  };
  // Rows are tried in order and the first whose bound is above the age picks the unit; the count
  // truncates, so 2591999 gives 2591999 / 604800 = 4 weeks.
  for (const Row& row : kRows) {
    if (age < row.below) {
      const std::int64_t n = age / row.unit_seconds;
      return fmt::format("{} {} ago", n, n == 1 ? row.singular : row.plural);
    }
  }
  const std::int64_t years = age / 31536000;
  return fmt::format("{} {} ago", years, years == 1 ? "year" : "years");
}

}  // namespace ombrel_cli

#include "vcs/commit_time.h"

#include <fmt/format.h>

namespace ombrel_cli {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a Gregorian date, by 400-year eras.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                 // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                               // [0, 11]
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string commit_date_text(std::int64_t seconds, int offset_minutes) {
  const std::int64_t local = seconds + static_cast<std::int64_t>(offset_minutes) * 60;
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t in_day = local - days * 86400;
  const CivilDate d = civil_from_days(days);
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

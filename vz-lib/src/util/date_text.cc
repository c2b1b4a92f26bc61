// Free-form date texts: absolute dates in a few standard forms, named days
// and relative offsets, read against a given current time.
#include <time.h>

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "common/calendar.h"
#include "vz_lib/time_util.h"

namespace vz_lib::time_util {

namespace {

// This is the number of seconds in a day. Wall times count every day as exactly this long, so a
// day number times kDay plus the seconds of the clock is a wall time.
constexpr int64_t kDay = 86400;
using Error = DatePatternParseError;

Error date_error() { return {Error::Kind::kParseError, "date could not be parsed from input"}; }
Error time_error() { return {Error::Kind::kParseError, "time could not be parsed from input"}; }

using common::calendar::civil_from_days;
using common::calendar::CivilDate;
using common::calendar::days_from_civil;
using common::calendar::days_in_month;
using common::calendar::floor_div;

// The offset from UTC in seconds of the local zone at instant `t`.
std::optional<int64_t> local_offset(int64_t t) {
  // tm_gmtoff is the local zone's offset from UTC in seconds at t, daylight saving included. A
  // localtime_r failure gives nullopt.
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return std::nullopt;
  return tm.tm_gmtoff;
}

// The clock's reading, in seconds as if it were UTC, at instant `t`.
std::optional<int64_t> to_wall(int64_t t, const DatePatternContext& c) {
  // A fixed offset in the context takes the place of the local zone: with +60 minutes, t = 0 reads
  // as wall 3600.
  if (c.fixed_offset_minutes) return t + int64_t{*c.fixed_offset_minutes} * 60;
  const auto off = local_offset(t);
  if (!off) return std::nullopt;
  return t + *off;
}

// The instant at which the clock reads `wall`; in a gap or an overlap the
// earlier of the two readings.
std::optional<int64_t> from_wall(int64_t wall, const DatePatternContext& c) {
  // The candidate offsets are those one day before and one day after wall, which covers one zone
  // transition near it.
  if (c.fixed_offset_minutes) return wall - int64_t{*c.fixed_offset_minutes} * 60;
  const auto before = local_offset(wall - kDay);
  const auto after = local_offset(wall + kDay);
  if (!before || !after) return std::nullopt;
  std::optional<int64_t> best;
  for (const int64_t off : {*before, *after}) {
    const int64_t t = wall - off;
    // A candidate is kept only if the zone really has that offset at t. In an overlap both pass
    // and the smaller t wins.
    if (local_offset(t) == off && (!best || t < *best)) best = t;
  }
  if (best) return best;
  // In a gap neither candidate passes. For example, in a zone going from +1h to +2h at 01:00 UTC,
  // wall 02:30 fails both checks and gives 00:30 UTC.
  return std::min(wall - *before, wall - *after);
}

// A cursor over the lower-cased text.
struct Scanner {
  std::string s;
  size_t pos = 0;

  bool done() const { return pos >= s.size(); }
  void skip_spaces() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool eat(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Digits: between min and max of them.
  std::optional<int64_t> number(size_t min, size_t max) {
    // Reading stops after max digits even if more follow, and pos is reset when fewer than min
    // were read; number(2, 2) on "123" gives 12 and leaves "3".
    const size_t start = pos;
    while (pos < s.size() && pos - start < max && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos - start < min) {
      pos = start;
      return std::nullopt;
    }
    int64_t v = 0;
    std::from_chars(s.data() + start, s.data() + pos, v);
    return v;
  }
  // Only letters are taken, so the word may be empty and pos then stays where it was.
  std::string word() {
    const size_t start = pos;
    while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
    return s.substr(start, pos - start);
  }
};

struct Clock {
  int64_t seconds = 0;  // of the day
  int64_t nanos = 0;
};

// HH:MM[:SS[.fraction]]
std::optional<Clock> read_clock(Scanner& sc) {
  // Hours take one or two digits and minutes exactly two, so "9:05" passes and "9:5" does not.
  const auto h = sc.number(1, 2);
  if (!h || !sc.eat(':')) return std::nullopt;
  const auto m = sc.number(2, 2);
  if (!m) return std::nullopt;
  int64_t sec = 0;
  int64_t nanos = 0;
  if (sc.eat(':')) {
    const auto s = sc.number(2, 2);
    if (!s) return std::nullopt;
    sec = *s;
    if (sc.eat('.')) {
      const size_t start = sc.pos;
      const auto frac = sc.number(1, 9);
      if (!frac) return std::nullopt;
      // The fraction is scaled to nanoseconds by its digit count: ".5" reads 5 and becomes
      // 500000000. Digits after the ninth are skipped and have no effect.
      nanos = *frac;
      for (size_t n = sc.pos - start; n < 9; ++n) nanos *= 10;
      while (!sc.done() && std::isdigit(static_cast<unsigned char>(sc.s[sc.pos]))) ++sc.pos;
    }
  }
  // A leap second of 60 is accepted and counted as 59.
  if (*h > 23 || *m > 59 || sec > 60) return std::nullopt;
  return Clock{*h * 3600 + *m * 60 + std::min<int64_t>(sec, 59), nanos};
}

// Z, +HH:MM, +HHMM, -HH:MM, -HHMM; GMT and UT too when `names`.
std::optional<int64_t> read_zone(Scanner& sc, bool names) {
  // The text was lower-cased, so the zone letter Z is matched as 'z'.
  if (sc.eat('z')) return 0;
  if (names) {
    const size_t start = sc.pos;
    const std::string w = sc.word();
    if (w == "gmt" || w == "ut" || w == "utc") return 0;
    // A word that is not a zone name is given back, so a numeric offset can still follow.
    sc.pos = start;
  }
  int sign = 0;
  if (sc.eat('+')) {
    sign = 1;
  } else if (sc.eat('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto h = sc.number(2, 2);
  if (!h) return std::nullopt;
  // The colon is optional, so "+05:30" and "+0530" both give 19800.
  sc.eat(':');
  const auto m = sc.number(2, 2);
  if (!m || *h > 23 || *m > 59) return std::nullopt;
  return sign * (*h * 3600 + *m * 60);
}

std::optional<unsigned> month_number(std::string_view w) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters are compared, so "mar" and "march" both give 3.
  if (w.size() < 3) return std::nullopt;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (w.substr(0, 3) == kMonths[i]) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

std::optional<int> weekday_number(std::string_view w) {
  static constexpr std::array<std::string_view, 7> kDays = {"sunday",   "monday", "tuesday", "wednesday",
                                                            "thursday", "friday", "saturday"};
  for (size_t i = 0; i < kDays.size(); ++i) {
    // A weekday matches only in full or as exactly three letters: "thu" and "thursday" give 4,
    // while "thurs" gives nothing.
    if (w == kDays[i] || (w.size() == 3 && kDays[i].substr(0, 3) == w)) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Nanoseconds are cut down to whole milliseconds; the parsers here never pass a negative nanos.
backend::MillisSinceEpoch millis(int64_t seconds, int64_t nanos) { return {seconds * 1000 + nanos / 1000000}; }

// Day numbers are checked against the month's length in that year, so 2023-02-29 is rejected and
// 2024-02-29 is accepted.
bool valid_date(int64_t y, int64_t m, int64_t d) { return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, static_cast<unsigned>(m)); }

// YYYY-MM-DD[(T| )HH:MM[:SS[.f]][zone]]
std::optional<std::expected<backend::MillisSinceEpoch, Error>> read_iso(Scanner sc, const DatePatternContext& c) {
  const auto y = sc.number(4, 4);
  if (!y || !sc.eat('-')) return std::nullopt;
  const auto m = sc.number(1, 2);
  if (!m || !sc.eat('-')) return std::nullopt;
  const auto d = sc.number(1, 2);
  if (!d || !valid_date(*y, *m, *d)) return std::nullopt;
  Clock clock;
  std::optional<int64_t> zone;
  // After the date there must be either 't' or one or more spaces, and then a clock; anything else
  // means the text is not in ISO form.
  if (!sc.done()) {
    if (!sc.eat('t')) {
      if (!sc.eat(' ')) return std::nullopt;
      sc.skip_spaces();
    }
    const auto read = read_clock(sc);
    if (!read) return std::nullopt;
    clock = *read;
    sc.skip_spaces();
    if (!sc.done()) {
      // Zone names are not read here, so "utc" after an ISO time makes the ISO reader give up.
      zone = read_zone(sc, false);
      if (!zone || !sc.done()) return std::nullopt;
    }
  }
  const int64_t wall = days_from_civil(*y, *m, *d) * kDay + clock.seconds;
  // An explicit zone is subtracted, so 12:00+02:00 is 10:00 UTC. Without one, the context's zone
  // decides through from_wall.
  if (zone) return millis(wall - *zone, clock.nanos);
  const auto t = from_wall(wall, c);
  // An error is returned instead of nullopt, so no other reader tries the text.
  if (!t) return std::unexpected(date_error());
  return millis(*t, clock.nanos);
}

// [Day,] D Mon YYYY HH:MM[:SS] zone
std::optional<backend::MillisSinceEpoch> read_rfc2822(Scanner sc) {
  const size_t start = sc.pos;
  const std::string first = sc.word();
  if (!first.empty()) {
    // A leading word must be a weekday followed by a comma. The weekday is not compared with the
    // date that follows.
    if (!weekday_number(first) || !sc.eat(',')) return std::nullopt;
    sc.skip_spaces();
  } else {
    sc.pos = start;
  }
  const auto d = sc.number(1, 2);
  if (!d) return std::nullopt;
  sc.skip_spaces();
  const auto m = month_number(sc.word());
  if (!m) return std::nullopt;
  sc.skip_spaces();
  const auto y = sc.number(4, 4);
  if (!y || !valid_date(*y, *m, *d)) return std::nullopt;
  sc.skip_spaces();
  const auto clock = read_clock(sc);
  if (!clock) return std::nullopt;
  sc.skip_spaces();
  // This form requires a zone, and the names GMT, UT and UTC are accepted here.
  const auto zone = read_zone(sc, true);
  if (!zone || !sc.done()) return std::nullopt;
  return millis(days_from_civil(*y, *m, *d) * kDay + clock->seconds - *zone, clock->nanos);
}

// Moves a wall time by whole months, clamping the day of the month.
int64_t add_months(int64_t wall, int64_t months) {
  // floor_div keeps times before 1970 on the right day: wall -1 is day -1 at 86399 seconds.
  const int64_t day = floor_div(wall, kDay);
  const int64_t rest = wall - day * kDay;
  const CivilDate cv = civil_from_days(day);
  const int64_t index = cv.year * 12 + (cv.month - 1) + months;
  const int64_t y = floor_div(index, 12);
  const unsigned m = static_cast<unsigned>(index - y * 12 + 1);
  // Months are counted as year*12 + month-1, and the day is clamped to the new month's length:
  // 2023-01-31 plus one month gives 2023-02-28.
  const unsigned d = std::min(cv.day, days_in_month(y, m));
  return days_from_civil(y, m, d) * kDay + rest;
}

std::optional<int64_t> unit_seconds(std::string w, int64_t* months) {
  // A trailing s is dropped, so "hours" matches "hour", while "s" alone is kept as it is.
  if (w.size() > 1 && w.back() == 's') w.pop_back();
  *months = 0;
  if (w == "second" || w == "sec") return 1;
  if (w == "minute" || w == "min") return 60;
  if (w == "hour") return 3600;
  if (w == "day") return kDay;
  if (w == "week") return 7 * kDay;
  // Months and years have no fixed length in seconds, so these units give 0 seconds and report a
  // count of months instead.
  if (w == "month") {
    *months = 1;
    return 0;
  }
  if (w == "year") {
    *months = 12;
    return 0;
  }
  return std::nullopt;
}

// N UNIT ago, in N UNIT.
std::optional<std::expected<backend::MillisSinceEpoch, Error>> read_relative(Scanner sc, const DatePatternContext& c) {
  // Without "in" the offset points back and the text must end in "ago". With "in" it points
  // forward, and a trailing "ago" fails the end check.
  int sign = -1;
  const size_t start = sc.pos;
  if (sc.word() == "in") {
    sign = 1;
    sc.skip_spaces();
  } else {
    sc.pos = start;
  }
  // At most nine digits are read, so even 999999999 weeks in milliseconds, about 6e17, fits in
  // int64.
  const auto n = sc.number(1, 9);
  if (!n) return std::nullopt;
  sc.skip_spaces();
  int64_t months = 0;
  const auto unit = unit_seconds(sc.word(), &months);
  if (!unit) return std::nullopt;
  sc.skip_spaces();
  if (sign < 0) {
    if (sc.word() != "ago") return std::nullopt;
    sc.skip_spaces();
  }
  if (!sc.done()) return std::nullopt;
  const int64_t now_ms = c.now.value;
  const int64_t now_s = floor_div(now_ms, 1000);
  const int64_t sub_ms = now_ms - now_s * 1000;
  // Fixed units move now in milliseconds directly: "2 hours ago" is now minus 7200000, with the
  // sub-second part kept.
  if (months == 0) return backend::MillisSinceEpoch{now_ms + sign * *n * *unit * 1000};
  const auto wall = to_wall(now_s, c);
  if (!wall) return std::unexpected(date_error());
  // Month offsets are applied to the wall reading and then turned back into an instant in the same
  // zone: 2024-03-31 10:00 and "1 month ago" give 2024-02-29 10:00 local, with now's milliseconds
  // added back.
  const auto t = from_wall(add_months(*wall, sign * *n * months), c);
  if (!t) return std::unexpected(date_error());
  return backend::MillisSinceEpoch{*t * 1000 + sub_ms};
}

// today, yesterday, tomorrow, [last|next] WEEKDAY, each with an optional clock.
std::optional<std::expected<backend::MillisSinceEpoch, Error>> read_named_day(Scanner sc, const DatePatternContext& c) {
  // "Today" is the day of the wall clock in the context's zone, not the UTC day.
  const auto wall_now = to_wall(floor_div(c.now.value, 1000), c);
  if (!wall_now) return std::unexpected(date_error());
  const int64_t today = floor_div(*wall_now, kDay);
  std::string w = sc.word();
  int64_t day;
  if (w == "today") {
    day = today;
  } else if (w == "yesterday") {
    day = today - 1;
  } else if (w == "tomorrow") {
    day = today + 1;
  } else {
    int direction = 1;
    if (w == "last" || w == "next") {
      direction = w == "last" ? -1 : 1;
      sc.skip_spaces();
      w = sc.word();
    }
    const auto wd = weekday_number(w);
    if (!wd) return std::nullopt;
    // Weekday 0 is Sunday. The double modulo keeps days before 1970 in range: day -5 gives ((-1 %
    // 7) + 7) % 7 = 6, a Saturday.
    const int64_t today_wd = ((today + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    // A bare weekday or "next" means the first such day strictly after today, and "last" the one
    // strictly before. On a Wednesday, "friday" is +2, "wednesday" +7, "last friday" -5 and "last
    // wednesday" -7.
    int64_t delta = (*wd - today_wd + 7) % 7;
    if (direction > 0) {
      if (delta == 0) delta = 7;
    } else {
      delta = delta == 0 ? -7 : delta - 7;
    }
    day = today + delta;
  }
  sc.skip_spaces();
  Clock clock;
  if (!sc.done()) {
    const auto read = read_clock(sc);
    sc.skip_spaces();
    // Once a named day has matched, trailing text that is not a clock gives a time error instead
    // of nullopt.
    if (!read || !sc.done()) return std::unexpected(time_error());
    clock = *read;
  }
  // Without a clock the named day starts at midnight in the context's zone.
  const auto t = from_wall(day * kDay + clock.seconds, c);
  if (!t) return std::unexpected(date_error());
  return millis(*t, clock.nanos);
}

}  // namespace

std::expected<backend::MillisSinceEpoch, DatePatternParseError> parse_date_text(std::string_view text,
                                                                                const DatePatternContext& context) {
  Scanner sc;
  // Only ASCII letters are lower-cased, and every reader compares against lower-case words.
  sc.s = common::ascii_lowercase(text);
  // The end first, so that a text of spaces only leaves the position at 0.
  while (!sc.s.empty() && sc.s.back() == ' ') sc.s.pop_back();
  sc.skip_spaces();
  // Only "now" with nothing else, apart from surrounding spaces, gives the context's current time
  // unchanged.
  if (sc.s.substr(sc.pos) == "now") return context.now;
  // The readers are tried in this order. Each gives nullopt when the text is not in its form, and
  // the first that recognises the text decides the result, even when that result is an error.
  if (auto r = read_iso(sc, context)) return *r;
  if (auto r = read_rfc2822(sc)) return *r;
  if (auto r = read_relative(sc, context)) return *r;
  if (auto r = read_named_day(sc, context)) return *r;
  return std::unexpected(date_error());
}

}  // namespace vz_lib::time_util

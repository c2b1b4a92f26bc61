/*
 * Parses a strict RFC 3339 date-time into seconds and nanoseconds since the epoch. The first 19
 * bytes are checked at fixed positions, then an optional fraction and a required zone are read,
 * and the whole text must be used. The calendar helpers turn the local date into seconds, and the
 * offset is subtracted.
 */
#include "base/rfc3339.h"

#include "common/calendar.h"

namespace ombrel_cli {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, size_t pos, size_t count) {
  // Too few bytes left to hold `count` digits counts as failure, so callers may pass any position.
  if (pos + count > s.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<Rfc3339Instant> parse_rfc3339(std::string_view s) {
  // Fixed part: "YYYY-MM-DDThh:mm:ss" is 19 bytes.
  const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // The second's digits succeeding means `s` has at least 19 bytes, so the separator indexes below
  // stay in range.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > static_cast<int>(common::calendar::days_in_month(*year, static_cast<unsigned>(*month)))) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  size_t pos = 19;
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t first = pos;
    // Each fraction digit is worth a tenth of the one before. In ".5", 5 times 100000000 gives
    // 500000000 ns. After nine digits the integer division leaves `scale` at 0, so later digits
    // are read but add nothing.
    uint32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += static_cast<uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A dot with no digits after it, as in "05.Z", is refused.
    if (pos == first) return std::nullopt;
  }

  if (pos >= s.size()) return std::nullopt;
  int offset_seconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    // The minutes' digits succeeding means `pos + 6` is within `s`, so `s[pos + 3]` is in range.
    const auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // With "+01:00" the offset is 3600, and subtracting it at the end turns local 04:04:05 into
    // 03:04:05 UTC.
    offset_seconds = (*oh * 60 + *om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  int sec = *second;
  if (sec == 60) {
    sec = 59;
    nanos = 999999999;
  }
  const int64_t local = common::calendar::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 + *hour * 3600 + *minute * 60 + sec;
  return Rfc3339Instant{local - offset_seconds, nanos};
}

}  // namespace ombrel_cli

// Strict RFC 3339 date-time texts, as platform answers and CI logs carry them.
//
// The accepted form, and nothing else:
//   YYYY-MM-DD T hh:mm:ss [.fraction] ( Z | +hh:mm | -hh:mm )
// where "T" and "Z" may also be written "t" and "z", the fraction has one or
// more digits (any number; digits beyond nanoseconds are dropped), the date
// must exist in the proleptic Gregorian calendar, and the second may be 60
// (a leap second). No white space anywhere, no date without a time, no time
// without an offset.
//   2024-01-02T03:04:05Z          1704164645 s
//   2024-01-02t04:04:05.5+01:00   1704164645 s + 500000000 ns
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel_cli {

// One instant: whole seconds since the Unix epoch (negative before 1970) and
// the nanoseconds past that second.
struct Rfc3339Instant {
  int64_t seconds = 0;
  uint32_t nanos = 0;

  friend bool operator==(const Rfc3339Instant&, const Rfc3339Instant&) = default;
};

// The instant `text` names, or none when it is not an RFC 3339 date-time.
// A leap second (second 60) names the last moment of its minute: second 59
// with 999999999 nanoseconds, so it never sorts after the following minute.
std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text);

}  // namespace ombrel_cli

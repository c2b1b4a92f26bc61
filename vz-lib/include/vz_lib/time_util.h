// Date patterns of the revision-set language: a comparison with an instant,
// and the error of reading one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vz_lib/error.h"
#include "vz_lib/timestamp.h"

namespace vz_lib::time_util {

// The error of reading a date pattern.
// kInvalidKind: "Invalid date pattern kind `{word}:`"; kParseError: the
// date parser's own text.
struct DatePatternParseError {
  enum class Kind { kInvalidKind, kParseError };
  Kind kind;
  std::string text;  // the kind word, or the parser's message

  std::string message() const;
  ErrorPtr source() const { return nullptr; }
};

struct DatePatternContext;

// A comparison with an instant: at or after it (0), or strictly before it (1).
struct DatePattern {
  enum class Kind { kAtOrAfter = 0, kBefore = 1 };
  Kind kind;
  backend::MillisSinceEpoch instant;

  // "after" gives kAtOrAfter, "before" kBefore; other words kInvalidKind.
  static std::expected<DatePattern, DatePatternParseError> from_kind(std::string_view kind,
                                                                     backend::MillisSinceEpoch instant);
  // The date text is read first (its error wins), then the kind word.
  static std::expected<DatePattern, DatePatternParseError> from_text(std::string_view kind, std::string_view text,
                                                                     const DatePatternContext& context);
  bool matches(backend::MillisSinceEpoch t) const {
    return kind == Kind::kAtOrAfter ? t >= instant : t < instant;
  }
};

// The current time against which date patterns are read: in the system's
// local time zone, or at a fixed offset from UTC.
struct DatePatternContext {
  backend::MillisSinceEpoch now;
  std::optional<int> fixed_offset_minutes;  // none: the local time zone
};

// Reads a date text against the context's current time. Accepted, case
// ignored: "now"; RFC 3339 ("2024-01-02T03:04:05+01:00", fraction and "Z"
// allowed, a space for the "T"); "YYYY-MM-DD" with an optional "HH:MM" or
// "HH:MM:SS" (local time); RFC 2822 ("Tue, 1 Jul 2003 10:52:37 +0200");
// "today", "yesterday", "tomorrow", a weekday with an optional "last" or
// "next" (a bare weekday is the next one), each optionally followed by
// "HH:MM[:SS]"; "N UNIT ago" and "in N UNIT" with seconds, minutes, hours,
// days, weeks, months or years (a month or year step keeps the day of the
// month where it exists, else takes the month's last day). Local times go
// through the time-zone database; a time in a gap or an overlap of the
// clock is its earlier instant. Errors: "date could not be parsed from
// input", or "time could not be parsed from input" after a named day.
std::expected<backend::MillisSinceEpoch, DatePatternParseError> parse_date_text(std::string_view text,
                                                                                const DatePatternContext& context);

}  // namespace vz_lib::time_util

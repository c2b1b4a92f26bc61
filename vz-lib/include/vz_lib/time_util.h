// Date patterns of the revision-set language: a comparison with an instant,
// and the error of reading one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vz_lib/backend.h"

namespace vz_lib::time_util {

// The error of reading a date pattern.
// kInvalidKind: "Invalid date pattern kind `{word}:`"; kParseError: the
// date parser's own text.
struct DatePatternParseError {
  enum class Kind { kInvalidKind, kParseError };
  Kind kind;
  std::string text;  // the kind word, or the parser's message

  std::string message() const;
};

// A comparison with an instant: at or after it (0), or strictly before it (1).
struct DatePattern {
  enum class Kind { kAtOrAfter = 0, kBefore = 1 };
  Kind kind;
  backend::MillisSinceEpoch instant;

  // "after" gives kAtOrAfter, "before" kBefore; other words kInvalidKind.
  static std::expected<DatePattern, DatePatternParseError> from_kind(std::string_view kind,
                                                                     backend::MillisSinceEpoch instant);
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

}  // namespace vz_lib::time_util

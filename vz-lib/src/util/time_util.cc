/*
 * Builds date patterns that match instants at or after, or before, a parsed point in time, and
 * turns their parse errors into messages.
 */
#include "vz_lib/time_util.h"

#include <fmt/format.h>

namespace vz_lib::time_util {

std::string DatePatternParseError::message() const {
  // Only an unknown kind gets a message built here; any other error already carries its message as
  // text.
  if (kind == Kind::kInvalidKind) return fmt::format("Invalid date pattern kind `{}:`", text);
  return text;
}

std::expected<DatePattern, DatePatternParseError> DatePattern::from_kind(std::string_view kind,
                                                                         backend::MillisSinceEpoch instant) {
  if (kind == "after") return DatePattern{Kind::kAtOrAfter, instant};
  if (kind == "before") return DatePattern{Kind::kBefore, instant};
  // The unknown kind is kept as text so that message() can name it.
  return std::unexpected(DatePatternParseError{DatePatternParseError::Kind::kInvalidKind, std::string(kind)});
}

std::expected<DatePattern, DatePatternParseError> DatePattern::from_text(std::string_view kind, std::string_view text,
                                                                         const DatePatternContext& context) {
  auto instant = parse_date_text(text, context);
  // The text is parsed before the kind is checked, so a bad text paired with a bad kind reports
  // the text's error.
  if (!instant) return std::unexpected(std::move(instant.error()));
  return from_kind(kind, *instant);
}

}  // namespace vz_lib::time_util

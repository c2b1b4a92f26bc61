/*
 * Turns a commit's raw fields into display text: short ids, the first line of a description, the
 * picker label built from those two, the author line and a UTC date limited to four-digit years.
 */
#include "vcs/vz_commit_text.h"

#include <fmt/format.h>

#include "vcs/commit_time.h"

namespace ombrel_cli {
namespace {

// 0000-01-01 00:00:00 and 9999-12-31 23:59:59 UTC, in seconds.
constexpr std::int64_t kFirstSecond = -62'167'219'200;
constexpr std::int64_t kLastSecond = 253'402'300'799;

}  // namespace

// substr clamps the count, so an id shorter than kVzShortIdLength comes back whole and an empty
// one stays empty.
std::string vz_short_id(std::string_view hex) { return std::string(hex.substr(0, kVzShortIdLength)); }

std::string vz_summary(std::string_view description) {
  const std::size_t newline = description.find('\n');
  if (newline == std::string_view::npos) return std::string(description);
  std::string_view line = description.substr(0, newline);
  // Only one carriage return is dropped, so "Fix\r\r\nmore" gives "Fix\r"; a "\r" with no "\n"
  // after it is kept, because the early return above handles that text.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

std::string vz_commit_label(std::string_view change_hex, std::string_view commit_hex,
                            std::string_view description) {
  return fmt::format("{} {} {}", vz_short_id(change_hex), vz_short_id(commit_hex), vz_summary(description));
}

std::string vz_author_text(std::string_view name, std::string_view email) {
  return fmt::format("{} <{}>", name, email);
}

std::string vz_date_text(std::int64_t millis) {
  // Whole seconds, rounded down also before the epoch.
  std::int64_t seconds = millis / 1000;
  // Division truncates toward zero: -1 ms gives 0 with remainder -1, so the count moves to -1,
  // which is 1969-12-31 23:59:59.
  if (millis % 1000 < 0) --seconds;
  // Both int64 extremes land outside the bounds here, so commit_date_text only ever sees years
  // 0000 to 9999.
  if (seconds < kFirstSecond || seconds > kLastSecond) return {};
  return commit_date_text(seconds, 0);
}

}  // namespace ombrel_cli

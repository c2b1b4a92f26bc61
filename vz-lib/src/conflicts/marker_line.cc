/*
 * Recognizes conflict marker lines, writes them, and picks a marker length longer than any
 * marker-like run in the merged terms. A marker kind is an index into one character table, which
 * both marker_char and scan_marker_line use. The config decoder maps the style words, in enum
 * order, to ConflictMarkerStyle.
 */
#include <algorithm>
#include <array>
#include <limits>

#include "vz_lib/conflict_markers.h"

namespace vz_lib::conflicts {
namespace {

// The order must match ConflictMarkerKind, because a kind is cast to and from its index here.
constexpr std::array<char, 8> kMarkerChars = {'<', '>', '%', '\\', '+', '-', '|', '='};

// Vertical tab is not included, so "<<<<<<<\v" is not a marker line.
bool ends_run(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

char marker_char(ConflictMarkerKind kind) { return kMarkerChars[static_cast<size_t>(kind)]; }

std::optional<MarkerLine> scan_marker_line(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const auto it = std::find(kMarkerChars.begin(), kMarkerChars.end(), line[0]);
  if (it == kMarkerChars.end()) return std::nullopt;
  size_t len = 1;
  while (len < line.size() && line[len] == line[0]) ++len;
  // The run must reach the line's end or stop at white space: "<<<<<<<<x" is no marker, "|||" is
  // one of length 3.
  if (len < line.size() && !ends_run(line[len])) return std::nullopt;
  return MarkerLine{static_cast<ConflictMarkerKind>(it - kMarkerChars.begin()), len};
}

size_t choose_materialized_conflict_marker_len(const Merge<std::string>& terms) {
  size_t longest = 0;
  for (const std::string& term : terms) {
    std::string_view rest = term;
    while (!rest.empty()) {
      const size_t lf = rest.find('\n');
      const size_t end = lf == std::string_view::npos ? rest.size() : lf + 1;
      // Each line is scanned with its LF, which ends the run like other white space.
      if (const auto marker = scan_marker_line(rest.substr(0, end))) longest = std::max(longest, marker->len);
      rest.remove_prefix(end);
    }
  }
  // Saturates instead of overflowing near the size_t maximum.
  const size_t len = longest > std::numeric_limits<size_t>::max() - MARKER_LEN_MARGIN
                         ? std::numeric_limits<size_t>::max()
                         : longest + MARKER_LEN_MARGIN;
  // As the tests show, a 7-character run gives 11 and a 3-character run gives 7, the minimum.
  return std::max(len, MIN_MARKER_LEN);
}

void write_conflict_marker(std::string& out, char c, size_t len, std::string_view text) {
  // The text follows after one space only when it is non-empty; no line end is written here.
  out.append(len, c);
  if (!text.empty()) {
    out += ' ';
    out += text;
  }
}

}  // namespace vz_lib::conflicts

namespace vz_lib::config {

std::expected<conflicts::ConflictMarkerStyle, std::string> ConfigDecode<conflicts::ConflictMarkerStyle>::decode(
    const ConfigItem& value) {
  // Position in this list is the enum value, so the order must match ConflictMarkerStyle.
  static constexpr std::array<std::string_view, 4> kWords = {"diff", "diff-experimental", "snapshot", "git"};
  auto index = decode_enum_index(value, kWords);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<conflicts::ConflictMarkerStyle>(*index);
}

}  // namespace vz_lib::config

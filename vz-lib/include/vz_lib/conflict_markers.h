// The text of a conflicted file: every unresolved region of a file merge
// spelled out between conflict marker lines, written in one of four styles
// and parsed back after a person or a tool may have edited it.
//
// A marker line is a run of one marker character of length L (the same for
// the whole file), then, when it has text, a space and the text, then the
// file's line ending E (LF, or CR LF when every term's first line ends so).
// For example, a two-sided region in the "diff" style:
//
//   <<<<<<< conflict 1 of 1
//   %%%%%%% diff from: base
//   \\\\\\\        to: side #1
//    a
//   -b
//   +B
//   +++++++ side #2
//   x
//   >>>>>>> conflict 1 of 1 ends
//
// and in the "git" style:
//
//   <<<<<<< side #1
//   a
//   B
//   ||||||| base
//   a
//   b
//   =======
//   x
//   >>>>>>> side #2
//
// When a term of a region does not end with LF, E is appended to every term
// of that region, such terms' labels get " (no terminating newline)", and
// the closing marker line has no line ending; the parser undoes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vz_lib/config.h"
#include "vz_lib/conflict_labels.h"
#include "vz_lib/diff.h"
#include "vz_lib/merge.h"
#include "vz_lib/merge_options.h"

namespace vz_lib::conflicts {

using merge::Merge;

// The kinds of marker lines, by their character.
enum class ConflictMarkerKind : uint8_t {
  kRegionStart,  // '<' opens a region
  kRegionEnd,    // '>' closes it
  kDiffFrom,     // '%' opens a diff section; its text names the base
  kDiffTo,       // '\' names the side of a diff section; no content
  kSide,         // '+' opens a snapshot of a side
  kBase,         // '-' opens a snapshot of a base
  kGitBase,      // '|' git layout: opens the base
  kGitDivider,   // '=' git layout: opens the second side
};
char marker_char(ConflictMarkerKind kind);

struct MarkerLine {
  ConflictMarkerKind kind;
  size_t len;  // the length of the run
  friend bool operator==(const MarkerLine&, const MarkerLine&) = default;
};

// A line (through its LF, or the bytes after the last LF) is marker-like
// when it starts with a marker character whose run reaches the line's end or
// is followed by a space, tab, LF, form feed or CR; any length counts.
std::optional<MarkerLine> scan_marker_line(std::string_view line);

// The least marker length chosen, and how much longer than the longest
// marker-like run in the contents a chosen length is.
inline constexpr size_t MIN_MARKER_LEN = 7;
inline constexpr size_t MARKER_LEN_MARGIN = 4;

// The marker length for these contents: the longest marker-like run over
// every line of every term plus MARKER_LEN_MARGIN, at least MIN_MARKER_LEN.
size_t choose_materialized_conflict_marker_len(const Merge<std::string>& terms);

// The layout of engine-written conflicts; settings texts "diff" (the
// default), "diff-experimental", "snapshot" and "git".
enum class ConflictMarkerStyle : uint8_t { kDiff, kDiffExperimental, kSnapshot, kGit };

struct ConflictMarkerOptions {
  ConflictMarkerStyle style = ConflictMarkerStyle::kDiff;
  std::optional<size_t> marker_len;  // none: chosen from the contents
  tree_merge::MergeOptions merge_options;
};

// One term of a region while it is written.
struct HunkTerm {
  std::string contents;
  std::string label;
  friend bool operator==(const HunkTerm&, const HunkTerm&) = default;
};

// The merged file: resolved text where the terms merge (merge_hunks under
// the options' merge options), conflict regions where they do not. A merge
// that resolves is returned as it is.
std::string materialize_merge_result_to_bytes(const Merge<std::string>& terms,
                                              const conflict_labels::ConflictLabels& labels,
                                              const ConflictMarkerOptions& options);

// Appends the run of `len` copies of `c` and, for a non-empty text, a space
// and the text; no line ending.
void write_conflict_marker(std::string& out, char c, size_t len, std::string_view text);
// The lines of a diff section: " " before each line of a matching hunk, "-"
// before each base line and "+" before each side line of a different one.
void write_diff_hunks(std::span<const diff::DiffHunk> hunks, std::string& out);
// The region's terms with their labels: the labels' own where not empty,
// else "base" (one base) or "base #{}", and "side #{}", counted from 1.
Merge<HunkTerm> build_hunk_sides(const Merge<std::string>& region, const conflict_labels::ConflictLabels& labels);
// One region in the engine layout of `style` ("git" takes the "snapshot"
// layout), between the "conflict {} of {}" marker lines; `closing_eol` is
// written after the closing marker line.
void materialize_vz_style_conflict(const Merge<HunkTerm>& terms, std::string_view region_text,
                                   ConflictMarkerStyle style, size_t marker_len, std::string_view eol,
                                   std::string_view closing_eol, std::string& out);

// Reads text with conflict markers of at least `marker_len` back into hunks:
// text outside accepted regions (never empty) and, for each region with
// `side_count` sides in either layout, its terms in merge order. None for an
// empty input or when no region was accepted. Regions that do not parse or
// have another number of sides stay text.
std::optional<std::vector<Merge<std::string>>> parse_conflict(std::string_view input, size_t side_count,
                                                              size_t marker_len);
// The terms of one region's body (the lines between its marker lines), the
// layout chosen by its first line; an invalid body gives one empty term.
Merge<std::string> parse_region_body(std::string_view body, size_t marker_len);

}  // namespace vz_lib::conflicts

namespace vz_lib::config {

template <>
struct ConfigDecode<conflicts::ConflictMarkerStyle> {
  static std::expected<conflicts::ConflictMarkerStyle, std::string> decode(const ConfigItem& value);
};

}  // namespace vz_lib::config

/*
 * Parses text with conflict markers back into merge hunks. parse_conflict reads the input line by
 * line with Lines, pairs each region-start marker line with the next region-end marker line, and
 * hands the text between them to parse_valid_region_body. That function picks one of two layouts
 * by the body's first line: the git layout of side, base and other side, or the engine layout of
 * snapshot and diff sections. A region that fails to parse, or has a different side count than
 * requested, stays in the surrounding resolved text. A marker line counts only when its run is at
 * least marker_len long.
 */
#include "vz_lib/conflict_markers.h"

namespace vz_lib::conflicts {
namespace {

// The input cut into lines, each through its LF (the last one possibly
// without).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The next line and its start offset, or none at the end.
  std::optional<std::pair<size_t, std::string_view>> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const size_t lf = text_.find('\n', pos_);
    // A last line without LF runs to the end of the text, so every byte belongs to exactly one
    // line and the offsets stay exact for parse_conflict's substr calls.
    const size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
    const size_t start = std::exchange(pos_, end);
    return std::make_pair(start, text_.substr(start, end - start));
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The kind of a marker line of at least `marker_len`, or none.
std::optional<ConflictMarkerKind> marker_of(std::string_view line, size_t marker_len) {
  const auto marker = scan_marker_line(line);
  // A run shorter than marker_len is treated as text, as the "shorter markers are text" test case
  // checks.
  if (!marker || marker->len < marker_len) return std::nullopt;
  return marker->kind;
}

// An invalid body: no terms.
std::optional<Merge<std::string>> invalid_region() { return std::nullopt; }

// A diff marker opens a new base and a new side, both filled from one diff. A base marker opens a
// new base and a side marker opens a new side, each filled verbatim until the next marker. The
// "diff then side" test shows bases [a b] and sides [a B, x] becoming the terms a B, a b, x.
std::optional<Merge<std::string>> parse_engine_region(std::string_view body, size_t marker_len) {
  enum class State { kNone, kDiff, kBase, kSide } state = State::kNone;
  std::vector<std::string> bases;
  std::vector<std::string> sides;
  Lines lines(body);
  while (auto next = lines.next()) {
    const std::string_view line = next->second;
    const auto kind = marker_of(line, marker_len);
    if (kind == ConflictMarkerKind::kDiffFrom) {
      bases.emplace_back();
      sides.emplace_back();
      state = State::kDiff;
      continue;
    }
    if (kind == ConflictMarkerKind::kBase) {
      bases.emplace_back();
      state = State::kBase;
      continue;
    }
    if (kind == ConflictMarkerKind::kSide) {
      sides.emplace_back();
      state = State::kSide;
      continue;
    }
    // Diff-to lines carry no content and may repeat, so they leave the state as it is.
    if (kind == ConflictMarkerKind::kDiffTo) continue;
    switch (state) {
      case State::kNone:
        // Text before any section marker belongs to no term.
        return invalid_region();
      case State::kBase:
        bases.back() += line;
        break;
      case State::kSide:
        sides.back() += line;
        break;
      case State::kDiff:
        // A '-' line belongs to the base only, a '+' line to the side only and a ' ' line to both,
        // each without its prefix.
        if (line.starts_with('-')) {
          bases.back() += line.substr(1);
        } else if (line.starts_with('+')) {
          sides.back() += line.substr(1);
        } else if (line.starts_with(' ')) {
          bases.back() += line.substr(1);
          sides.back() += line.substr(1);
        } else if (line == "\n" || line == "\r\n") {
          bases.back() += line;
          sides.back() += line;
        } else {
          return invalid_region();
        }
        break;
    }
  }
  // For example, two diffs and no snapshot give two bases and two sides, which is rejected.
  if (sides.size() != bases.size() + 1) return invalid_region();
  return Merge<std::string>::from_removes_adds(std::move(bases), std::move(sides));
}

std::optional<Merge<std::string>> parse_git_region(std::string_view body, size_t marker_len) {
  // The enumerator values 0, 1 and 2 double as indexes into parts, so their order must match the
  // term order: side, base, other side.
  enum class State { kSide1, kBase, kSide2 } state = State::kSide1;
  std::string parts[3];
  Lines lines(body);
  while (auto next = lines.next()) {
    const std::string_view line = next->second;
    const auto kind = marker_of(line, marker_len);
    if (kind == ConflictMarkerKind::kGitBase) {
      // A base marker is valid only once, and only before the divider.
      if (state != State::kSide1) return invalid_region();
      state = State::kBase;
      continue;
    }
    if (kind == ConflictMarkerKind::kGitDivider) {
      if (state != State::kBase) return invalid_region();
      state = State::kSide2;
      continue;
    }
    parts[static_cast<size_t>(state)] += line;
  }
  // A body without both a base marker and a divider, such as a two-way region, is invalid.
  if (state != State::kSide2) return invalid_region();
  return Merge<std::string>::from_vec({std::move(parts[0]), std::move(parts[1]), std::move(parts[2])});
}

// The region's terms, the layout chosen by the body's first line, or none
// for an invalid body.
std::optional<Merge<std::string>> parse_valid_region_body(std::string_view body, size_t marker_len) {
  // A body with no lines is judged by an empty line.
  const auto kind = marker_of(Lines(body).next().value_or(std::make_pair(0, std::string_view())).second, marker_len);
  // A git body begins with side text, or with the base marker when the first side is empty, so
  // either no marker or a git base marker chooses the git layout.
  if (!kind || kind == ConflictMarkerKind::kGitBase) return parse_git_region(body, marker_len);
  switch (*kind) {
    case ConflictMarkerKind::kDiffFrom:
    case ConflictMarkerKind::kBase:
    case ConflictMarkerKind::kSide:
      return parse_engine_region(body, marker_len);
    // Any other marker in first place, such as a diff-to line, makes the body invalid.
    default:
      return invalid_region();
  }
}

}  // namespace

Merge<std::string> parse_region_body(std::string_view body, size_t marker_len) {
  // An invalid body becomes a resolved empty string instead of an error.
  return parse_valid_region_body(body, marker_len).value_or(Merge<std::string>::resolved(std::string()));
}

std::optional<std::vector<Merge<std::string>>> parse_conflict(std::string_view input, size_t side_count,
                                                              size_t marker_len) {
  if (input.empty()) return std::nullopt;
  struct StartLine {
    size_t start;
    size_t end;
    bool crlf;
  };
  std::vector<Merge<std::string>> hunks;
  bool accepted = false;
  size_t resolved_start = 0;
  std::optional<StartLine> region_start;
  Lines lines(input);
  while (auto next = lines.next()) {
    const auto [pos, line] = *next;
    const auto kind = marker_of(line, marker_len);
    if (kind == ConflictMarkerKind::kRegionStart) {
      // A later start line before any end replaces this one, which leaves the earlier start in the
      // resolved text. The start line's ending is kept for trimming an unterminated region below.
      region_start = StartLine{pos, pos + line.size(), line.ends_with("\r\n")};
      continue;
    }
    // An end line with no pending start is plain text.
    if (kind != ConflictMarkerKind::kRegionEnd || !region_start) continue;
    const StartLine start = *std::exchange(region_start, std::nullopt);
    // An invalid body is rejected whatever the side count: accepting it as
    // one empty side would drop the region's text.
    auto parsed = parse_valid_region_body(input.substr(start.end, pos - start.end), marker_len);
    // A rejected region's start has already been cleared, so its lines become part of the next
    // resolved hunk.
    if (!parsed || parsed->num_sides() != side_count) continue;
    Merge<std::string> region = std::move(*parsed);
    // Text since the last accepted region goes out as one resolved hunk only when it is non-empty,
    // so adjacent regions get no empty hunk between them.
    if (start.start > resolved_start) {
      hunks.push_back(Merge<std::string>::resolved(std::string(input.substr(resolved_start, start.start - resolved_start))));
    }
    if (!line.ends_with('\n')) {
      // The writer added a line ending to every term of a region whose last
      // line had none; the CR of that ending only when it wrote CR LF.
      region = region.map([&](const std::string& term) {
        std::string out = term;
        if (out.ends_with('\n')) {
          out.pop_back();
          // Example: with a CR LF start line, the terms L CR LF and R CR CR LF become L and R CR;
          // with an LF start line, L CR LF becomes L CR.
          if (start.crlf && out.ends_with('\r')) out.pop_back();
        }
        return out;
      });
    }
    hunks.push_back(std::move(region));
    // The end line itself is consumed, so resolved text resumes after it.
    resolved_start = pos + line.size();
    accepted = true;
  }
  // Input with markers but no accepted region gives none, the same as input without markers.
  if (!accepted) return std::nullopt;
  if (resolved_start < input.size()) {
    hunks.push_back(Merge<std::string>::resolved(std::string(input.substr(resolved_start))));
  }
  return hunks;
}

}  // namespace vz_lib::conflicts

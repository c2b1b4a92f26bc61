/*
 * Renders a merge of file contents as text with conflict markers.
 * materialize_merge_result_to_bytes merges the terms into hunks and returns resolved text
 * unchanged. Otherwise it picks one marker length and one line ending for the whole file, then
 * numbers the unresolved hunks. It labels each hunk's terms, applies the missing-newline rule, and
 * writes each region in git's three-marker layout when the style is git and the region has three
 * terms. Every other region goes through materialize_vz_style_conflict, which writes the diff,
 * diff-experimental or snapshot layout.
 */
#include <fmt/format.h>

#include "vz_lib/conflict_markers.h"
#include "vz_lib/files.h"

namespace vz_lib::conflicts {
namespace {

using conflict_labels::ConflictLabels;
using diff::ContentDiff;
using diff::DiffHunk;
using diff::DiffHunkKind;

constexpr std::string_view kNoTerminatingNewline = " (no terminating newline)";

// CR LF when every term with a line feed ends its first line with CR LF;
// LF otherwise, also when no term has a line feed.
std::string_view choose_eol(const Merge<std::string>& terms) {
  bool any = false;
  for (const std::string& term : terms) {
    const size_t lf = term.find('\n');
    if (lf == std::string::npos) continue;
    any = true;
    // A bare LF, including one at position 0, settles on LF at once.
    if (lf == 0 || term[lf - 1] != '\r') return "\n";
  }
  return any ? "\r\n" : "\n";
}

bool lacks_final_lf(const std::string& text) { return !text.empty() && text.back() != '\n'; }

// Applies the missing-newline rule to a region; whether it applied.
bool add_missing_newlines(Merge<HunkTerm>& terms, std::string_view eol) {
  bool applies = false;
  for (const HunkTerm& t : terms) applies = applies || lacks_final_lf(t.contents);
  if (!applies) return false;
  // Once the rule applies, every term gets a line end, even terms already ending in LF: {"b", "",
  // "c\n"} becomes "b\n", "\n" and "c\n\n". The caller then writes the closing marker without one.
  terms = terms.map([&](const HunkTerm& t) {
    HunkTerm out = t;
    if (lacks_final_lf(t.contents)) out.label += kNoTerminatingNewline;
    out.contents += eol;
    return out;
  });
  return true;
}

void write_marker_line(std::string& out, ConflictMarkerKind kind, size_t len, std::string_view text,
                       std::string_view eol) {
  write_conflict_marker(out, marker_char(kind), len, text);
  out += eol;
}

std::vector<DiffHunk> line_hunks(std::string_view base, std::string_view side) {
  const std::string_view inputs[] = {base, side};
  // A two-way line diff from the base to the side.
  return ContentDiff::by_line(inputs).collect_hunks();
}

// Adds the bytes of both base and side text in differing hunks. Base "a\nb\n" to "x\n" costs 4 + 2
// = 6.
size_t change_size(const std::vector<DiffHunk>& hunks) {
  size_t size = 0;
  for (const DiffHunk& h : hunks) {
    if (h.kind != DiffHunkKind::kDifferent) continue;
    for (const std::string_view s : h.contents) size += s.size();
  }
  return size;
}

void write_git_conflict(const Merge<HunkTerm>& terms, size_t len, std::string_view eol,
                        std::string_view closing_eol, std::string& out) {
  // Needs exactly three terms: side 1, base, side 2. The divider carries no label.
  write_marker_line(out, ConflictMarkerKind::kRegionStart, len, terms[0].label, eol);
  out += terms[0].contents;
  write_marker_line(out, ConflictMarkerKind::kGitBase, len, terms[1].label, eol);
  out += terms[1].contents;
  write_marker_line(out, ConflictMarkerKind::kGitDivider, len, "", eol);
  out += terms[2].contents;
  write_marker_line(out, ConflictMarkerKind::kRegionEnd, len, terms[2].label, closing_eol);
}

}  // namespace

void write_diff_hunks(std::span<const DiffHunk> hunks, std::string& out) {
  auto write_lines = [&](char prefix, std::string_view text) {
    while (!text.empty()) {
      const size_t lf = text.find('\n');
      const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
      out += prefix;
      // A last line without LF still gets its prefix but no line end.
      out += text.substr(0, end);
      text.remove_prefix(end);
    }
  };
  for (const DiffHunk& hunk : hunks) {
    if (hunk.kind == DiffHunkKind::kMatching) {
      write_lines(' ', hunk.contents[0]);
    } else {
      write_lines('-', hunk.contents[0]);
      write_lines('+', hunk.contents[1]);
    }
  }
}

Merge<HunkTerm> build_hunk_sides(const Merge<std::string>& region, const ConflictLabels& labels) {
  // Terms alternate side, base, and so on, so a merge of 2n+1 terms has n bases.
  const size_t num_bases = region.size() / 2;
  std::vector<HunkTerm> terms;
  terms.reserve(region.size());
  for (size_t pos = 0; pos < region.size(); ++pos) {
    const size_t i = pos / 2;
    std::string label;
    // A given label wins; otherwise a default is built from the term's position.
    if (const auto given = labels.get(pos)) {
      label = std::string(*given);
    } else if (pos % 2 == 1) {
      // With one base it is just "base", else "base #i", numbered like the sides.
      label = num_bases == 1 ? std::string("base") : fmt::format("base #{}", i + 1);
    } else {
      label = fmt::format("side #{}", i + 1);
    }
    terms.push_back({region[pos], std::move(label)});
  }
  return Merge<HunkTerm>::from_vec(std::move(terms));
}

void materialize_vz_style_conflict(const Merge<HunkTerm>& terms, std::string_view region_text,
                                   ConflictMarkerStyle style, size_t marker_len, std::string_view eol,
                                   std::string_view closing_eol, std::string& out) {
  // Side i and base i are counted from 1 by the lambdas; with n sides there are n - 1 bases.
  const auto sides = terms.adds();
  const auto bases = terms.removes();
  const size_t n = sides.size();
  auto side_snapshot = [&](size_t s) {  // s counted from 1
    write_marker_line(out, ConflictMarkerKind::kSide, marker_len, sides[s - 1].label, eol);
    out += sides[s - 1].contents;
  };
  auto base_snapshot = [&](size_t b) {
    write_marker_line(out, ConflictMarkerKind::kBase, marker_len, bases[b - 1].label, eol);
    out += bases[b - 1].contents;
  };
  auto diff_section = [&](size_t b, size_t s, const std::vector<DiffHunk>& hunks) {
    write_marker_line(out, ConflictMarkerKind::kDiffFrom, marker_len,
                      fmt::format("diff from: {}", bases[b - 1].label), eol);
    write_marker_line(out, ConflictMarkerKind::kDiffTo, marker_len,
                      fmt::format("       to: {}", sides[s - 1].label), eol);
    write_diff_hunks(hunks, out);
  };

  write_marker_line(out, ConflictMarkerKind::kRegionStart, marker_len, region_text, eol);
  // shift 0 means base i is diffed against side i; 1 means against side i + 1, because an earlier
  // side has already been written as a snapshot.
  size_t shift = 0;
  // Every style but diff starts with side 1 as a snapshot, so the git style falls to snapshots and
  // bases here.
  if (style != ConflictMarkerStyle::kDiff) {
    side_snapshot(1);
    shift = 1;
  }
  if (style == ConflictMarkerStyle::kDiff || style == ConflictMarkerStyle::kDiffExperimental) {
    for (size_t i = 1; i < n; ++i) {
      const size_t s = i + shift;
      const auto d1 = line_hunks(bases[i - 1].contents, sides[s - 1].contents);
      if (shift == 0) {
        const auto d2 = line_hunks(bases[i - 1].contents, sides[i].contents);
        // Only in plain diff style, and only until the first shift. Ties keep the diff on side i.
        // Example: for ("x\n", "a\nb\n", "a\nB\n") the cost to side 1 is 6 and to side 2 is 4, so
        // side 1 becomes a snapshot.
        if (change_size(d2) < change_size(d1)) {
          side_snapshot(i);
          diff_section(i, i + 1, d2);
          shift = 1;
          continue;
        }
      }
      diff_section(i, s, d1);
    }
  } else {
    for (size_t i = 1; i < n; ++i) {
      base_snapshot(i);
      side_snapshot(i + 1);
    }
  }
  // Without a shift no diff covered the last side, so it is written as a snapshot.
  if (shift == 0) side_snapshot(n);
  write_marker_line(out, ConflictMarkerKind::kRegionEnd, marker_len, fmt::format("{} ends", region_text),
                    closing_eol);
}

std::string materialize_merge_result_to_bytes(const Merge<std::string>& terms, const ConflictLabels& labels,
                                              const ConflictMarkerOptions& options) {
  files::MergeResult merged = files::merge_hunks(terms, options.merge_options);
  if (merged.is_resolved()) return merged.resolved_text();
  // An explicit length is used as it is, also below the minimum.
  const size_t len = options.marker_len ? *options.marker_len : choose_materialized_conflict_marker_len(terms);
  const std::string_view eol = choose_eol(terms);
  size_t num_conflicts = 0;
  // Counted first so each region's text reads "conflict k of total".
  for (const auto& hunk : merged.hunks()) num_conflicts += hunk.is_resolved() ? 0 : 1;

  std::string out;
  size_t k = 0;
  for (const auto& hunk : merged.hunks()) {
    if (hunk.is_resolved()) {
      out += hunk.first();
      continue;
    }
    ++k;
    const std::string region_text = fmt::format("conflict {} of {}", k, num_conflicts);
    Merge<HunkTerm> region = build_hunk_sides(hunk, labels);
    const bool no_final_newline = add_missing_newlines(region, eol);
    // When the rule applied, every term already ends in a line end, so the closing marker gets
    // none.
    const std::string_view closing_eol = no_final_newline ? std::string_view() : eol;
    // A git region with more than three terms is written through the vz layout instead.
    if (options.style == ConflictMarkerStyle::kGit && region.size() == 3) {
      write_git_conflict(region, len, eol, closing_eol, out);
    } else {
      materialize_vz_style_conflict(region, region_text, options.style, len, eol, closing_eol, out);
    }
  }
  return out;
}

}  // namespace vz_lib::conflicts

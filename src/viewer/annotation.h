// Review notes: the records, their Markdown export, the time label and the
// editor a note is written in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "term/text_area.h"
#include "viewer/search.h"

namespace ombrel_cli {

using WallTime = std::chrono::system_clock::time_point;

// What a note is attached to: the whole file, or lines of one side
// (numbers from 1, start <= end).
struct FileTarget {
  friend bool operator==(const FileTarget&, const FileTarget&) = default;
};
struct LineRangeTarget {
  Side side = Side::New;
  std::size_t start_line = 1;
  std::size_t end_line = 1;
  friend bool operator==(const LineRangeTarget&, const LineRangeTarget&) = default;
};
using AnnotationTarget = std::variant<FileTarget, LineRangeTarget>;

struct Annotation {
  std::string path;
  std::string text;  // may hold several lines
  WallTime created_at{};
  AnnotationTarget target;
  std::uint64_t id = 0;  // unique within one viewer run, never reused

  // Local wall-clock "%H:%M" of a time.
  static std::string format_time(WallTime time);

  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// The notes as Markdown, in list order: "# {title}\n\n" when there is a
// title, then per note (separated by "---\n\n") its heading ("**{path}**",
// "**{path}** line {n} ({LEFT|RIGHT})" or "**{path}** lines {a}-{b}
// ({side})"), a blank line, the text and a blank line; trailing white space
// of the whole is removed.
std::string format_annotations_for_export(const std::optional<std::string>& title,
                                          std::span<const Annotation> annotations);

// The inline editor of one note.
struct AnnotationEditor {
  term::TextArea text_area;
  std::optional<std::uint64_t> editing_id;
  std::optional<WallTime> created_at;
  std::string path;
  AnnotationTarget target;
  bool is_existing = false;

  // A new note: one empty line.
  AnnotationEditor(std::string path, AnnotationTarget target);
  // Turns a new editor into one changing note `id`: its text (split at line
  // feeds; a final one adds no line) with the cursor after the last
  // character.
  void with_existing(std::uint64_t id, std::string_view text, WallTime created);

  // The lines joined with "\n".
  std::string text() const;
  // True when the text is empty or white space only.
  static bool is_empty(std::span<const std::string> lines);
};

}  // namespace ombrel_cli

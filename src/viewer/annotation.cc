/*
 * Implements the notes' time label, their Markdown export, and the editor's conversion between a
 * note's text and its lines. with_existing splits stored text into lines for the TextArea, and
 * text() joins them back with "\n". A note without a final line feed therefore survives the round
 * trip unchanged.
 */
#include "viewer/annotation.h"

#include <ctime>

#include <fmt/format.h>

#include "common/white_space.h"

namespace ombrel_cli {

std::string Annotation::format_time(WallTime time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "--:--";
  char buf[8];
  // strftime returns 0 when the result does not fit; "HH:MM" plus its terminator needs six of the
  // eight bytes. Both failures give "--:--".
  if (std::strftime(buf, sizeof buf, "%H:%M", &local) == 0) return "--:--";
  return buf;
}

namespace {

std::string_view side_word(Side side) { return side == Side::Old ? "LEFT" : "RIGHT"; }

}  // namespace

std::string format_annotations_for_export(const std::optional<std::string>& title,
                                          std::span<const Annotation> annotations) {
  std::string out;
  if (title) fmt::format_to(std::back_inserter(out), "# {}\n\n", *title);
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    const Annotation& a = annotations[i];
    // The separator goes before every note but the first, so none leads or trails the output.
    if (i > 0) out += "---\n\n";
    if (const auto* range = std::get_if<LineRangeTarget>(&a.target)) {
      if (range->start_line == range->end_line) {
        fmt::format_to(std::back_inserter(out), "**{}** line {} ({})\n\n", a.path, range->start_line,
                       side_word(range->side));
      } else {
        fmt::format_to(std::back_inserter(out), "**{}** lines {}-{} ({})\n\n", a.path, range->start_line,
                       range->end_line, side_word(range->side));
      }
    } else {
      fmt::format_to(std::back_inserter(out), "**{}**\n\n", a.path);
    }
    out += a.text;
    out += "\n\n";
  }
  // Only the end of the whole output is trimmed. The last note loses its trailing blanks and the
  // final "\n\n", while earlier notes keep theirs.
  out.resize(common::trim_end(out).size());
  return out;
}

AnnotationEditor::AnnotationEditor(std::string p, AnnotationTarget t) : path(std::move(p)), target(t) {}

void AnnotationEditor::with_existing(std::uint64_t id, std::string_view text, WallTime created) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The loop stops when start reaches the end, so a final line feed adds no empty line. "a\n\nb"
  // still keeps its empty middle line.
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  text_area = term::TextArea(std::move(lines));
  text_area.move_to_end();
  editing_id = id;
  created_at = created;
  is_existing = true;
}

std::string AnnotationEditor::text() const {
  std::string out;
  const auto& lines = text_area.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// An empty span counts as empty.
bool AnnotationEditor::is_empty(std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    if (!common::is_blank(line)) return false;
  }
  return true;
}

}  // namespace ombrel_cli

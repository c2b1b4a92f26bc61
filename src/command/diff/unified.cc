#include "command/diff/unified.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "command/diff/line_diff.h"
#include "diff_text/unified_hunks.h"

namespace ombrel_cli {
namespace {

// The line diff's runs with each changed block (its deletions and
// insertions) as one changed run.
std::vector<LineRun> block_runs(const std::vector<DiffRun>& diff) {
  std::vector<LineRun> runs;
  for (const DiffRun& run : diff) {
    const bool changed = run.kind != DiffOpKind::Equal;
    if (runs.empty() || runs.back().changed != changed) runs.push_back({changed, 0, 0});
    LineRun& into = runs.back();
    if (run.kind != DiffOpKind::Insert) into.old_lines += run.length;
    if (run.kind != DiffOpKind::Delete) into.new_lines += run.length;
  }
  return runs;
}

void append_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  append_utf8_lossy(out, line);
  // Only a line feed ends a line here: a last line ending in a lone "\r"
  // has no line feed either, and must say so to be applied byte for byte.
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

void append_unified_file(std::string& out, const FileDiff& file) {
  const std::string a = quote_patch_path("a/", stored_path(file));
  const std::string b = quote_patch_path("b/", stored_path(file));
  out += fmt::format("diff --git {} {}\n", a, b);
  if (file.is_binary) {
    out += fmt::format("Binary files {} and {} differ\n", a, b);
    return;
  }
  std::string_view old_label = a;
  std::string_view new_label = b;
  if (file.status == FileStatus::Added) {
    out += "new file mode 100644\n";
    old_label = "/dev/null";
  } else if (file.status == FileStatus::Deleted) {
    out += "deleted file mode 100644\n";
    new_label = "/dev/null";
  }

  // Diffed as bytes, so that a change in bytes that are not UTF-8 (which
  // decode alike) shows; each line is decoded as it is written.
  const std::vector<std::string_view> old_lines = split_lines_lf(old_compared(file));
  const std::vector<std::string_view> new_lines = split_lines_lf(new_compared(file));
  const std::vector<LineRun> runs = block_runs(diff_texts(old_lines, new_lines));
  if (std::none_of(runs.begin(), runs.end(), [](const LineRun& run) { return run.changed; })) return;
  out += fmt::format("--- {}\n+++ {}\n", old_label, new_label);

  // Where each run starts on each side.
  std::vector<std::size_t> old_begin(runs.size() + 1, 0);
  std::vector<std::size_t> new_begin(runs.size() + 1, 0);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    old_begin[k + 1] = old_begin[k] + runs[k].old_lines;
    new_begin[k + 1] = new_begin[k] + runs[k].new_lines;
  }
  append_hunks(out, runs, HunkHeaderStyle::kShort,
               [&](char mark, std::size_t run, HunkSide side, std::size_t from, std::size_t count) {
                 const bool old_side = side == HunkSide::kOld;
                 const std::vector<std::string_view>& lines = old_side ? old_lines : new_lines;
                 const std::size_t at = (old_side ? old_begin : new_begin)[run] + from;
                 for (std::size_t i = at; i < at + count; ++i) append_line(out, mark, lines[i]);
               });
  if (!out.empty() && out.back() != '\n') out += '\n';
}

std::string render_unified(std::span<const FileDiff> files) {
  std::string out;
  for (const FileDiff& file : files) append_unified_file(out, file);
  return out;
}

}  // namespace ombrel_cli

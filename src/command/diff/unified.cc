#include "command/diff/unified.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "command/diff/line_diff.h"

namespace ombrel_cli {
namespace {

// A changed block: old lines [old_begin, old_end) replaced by new lines
// [new_begin, new_end).
struct Block {
  std::size_t old_begin, old_end, new_begin, new_end;
};

std::vector<Block> changed_blocks(const std::vector<DiffRun>& runs) {
  std::vector<Block> blocks;
  bool in_block = false;
  for (const DiffRun& run : runs) {
    if (run.kind == DiffOpKind::Equal) {
      in_block = false;
      continue;
    }
    if (!in_block) {
      blocks.push_back({run.old_start, run.old_start, run.new_start, run.new_start});
      in_block = true;
    }
    Block& b = blocks.back();
    if (run.kind == DiffOpKind::Delete) b.old_end = run.old_start + run.length;
    if (run.kind == DiffOpKind::Insert) b.new_end = run.new_start + run.length;
  }
  return blocks;
}

// "s+1" for one line, "s,0" for none, "s+1,n" otherwise (s 0-based).
std::string range_text(std::size_t start, std::size_t count) {
  if (count == 1) return fmt::format("{}", start + 1);
  if (count == 0) return fmt::format("{},0", start);
  return fmt::format("{},{}", start + 1, count);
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
  const std::vector<Block> blocks = changed_blocks(diff_texts(old_lines, new_lines));
  if (blocks.empty()) return;
  out += fmt::format("--- {}\n+++ {}\n", old_label, new_label);

  constexpr std::size_t kContext = kUnifiedContextLines;
  std::size_t first = 0;
  while (first < blocks.size()) {
    // Blocks whose unchanged gap is at most twice the context share a hunk.
    std::size_t last = first;
    while (last + 1 < blocks.size() &&
           blocks[last + 1].old_begin - blocks[last].old_end <= 2 * kContext) {
      ++last;
    }
    const Block& head = blocks[first];
    const Block& tail = blocks[last];
    const std::size_t lead = std::min(kContext, head.old_begin);
    const std::size_t trail = std::min(kContext, old_lines.size() - tail.old_end);
    const std::size_t old_start = head.old_begin - lead;
    const std::size_t new_start = head.new_begin - lead;
    out += fmt::format("@@ -{} +{} @@\n", range_text(old_start, tail.old_end + trail - old_start),
                       range_text(new_start, tail.new_end + trail - new_start));
    std::size_t at = old_start;  // next old line to write as context
    for (std::size_t k = first; k <= last; ++k) {
      const Block& block = blocks[k];
      for (; at < block.old_begin; ++at) append_line(out, ' ', old_lines[at]);
      for (std::size_t i = block.old_begin; i < block.old_end; ++i) append_line(out, '-', old_lines[i]);
      for (std::size_t i = block.new_begin; i < block.new_end; ++i) append_line(out, '+', new_lines[i]);
      at = block.old_end;
    }
    for (; at < tail.old_end + trail; ++at) append_line(out, ' ', old_lines[at]);
    first = last + 1;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
}

std::string render_unified(std::span<const FileDiff> files) {
  std::string out;
  for (const FileDiff& file : files) append_unified_file(out, file);
  return out;
}

}  // namespace ombrel_cli

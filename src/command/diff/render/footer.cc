/*
 * Builds the viewer's one-row status line as styled spans on the bar background. In order it shows
 * an optional hunk position and search, the path, an optional viewed mark and review label, the
 * added and removed counts, and an optional watching notice.
 */
#include "command/diff/render/footer.h"

#include <fmt/format.h>

#include "command/diff/render/path_display.h"
#include "command/diff/theme.h"
#include "term/widgets.h"

namespace ombrel_cli::render {

void render_footer(term::Buffer& buf, const term::Rect& area, const FooterInfo& info) {
  const Theme& t = theme::get();
  std::vector<term::Span> spans;
  const auto muted = term::Style::fg_only(t.text_muted);
  if (info.current_hunk && info.hunk_count > 0) {
    // current_hunk is zero-based, so hunk 0 of 5 shows as "hunk 1/5".
    spans.push_back({fmt::format(" hunk {}/{} ", *info.current_hunk + 1, info.hunk_count), muted});
  }
  if (info.search != nullptr && !info.search->query.empty()) {
    const std::size_t n = info.search->matches.size();
    // With no current match the position shows as 0, as in "[0/3]".
    const std::size_t at = info.search->current_match ? *info.search->current_match + 1 : 0;
    spans.push_back({fmt::format(" /{} [{}/{}] ", info.search->query, at, n), term::Style::fg_only(t.footer_notice)});
  }
  // Paths over 40 bytes are shortened by truncate_path.
  spans.push_back({" " + truncate_path(info.path, 40) + " ", term::Style::fg_only(t.text_primary)});
  if (info.viewed_files != nullptr && info.viewed_files->contains(info.current_file)) {
    spans.push_back({"✓ viewed ", term::Style::fg_only(t.viewed)});
  }
  if (!info.review_label.empty()) spans.push_back({std::string(info.review_label) + " ", muted});
  spans.push_back({fmt::format("+{}", info.added_rows), term::Style::fg_only(t.count_added)});
  spans.push_back({fmt::format(" -{} ", info.removed_rows), term::Style::fg_only(t.count_removed)});
  if (info.watching) spans.push_back({"watching ", term::Style::fg_only(t.footer_notice)});
  term::Paragraph p;
  p.lines.emplace_back(std::move(spans));
  p.style.bg = t.bar_bg;
  p.render(buf, area);
}

}  // namespace ombrel_cli::render

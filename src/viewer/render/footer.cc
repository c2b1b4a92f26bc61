/*
 * Builds the viewer's one-row status line from a FooterContext that is borrowed for one frame.
 * While the search takes input, render_footer draws only the search prompt. Otherwise it joins
 * left_group's spans, a run of padding spaces and right_group's spans into one paragraph. The
 * padding is the area width minus the display widths of both groups, saturating at zero, so when
 * the groups do not fit, the right group follows the left directly and the paragraph cuts it at
 * the area's edge.
 */
#include "viewer/render/footer.h"

#include <fmt/format.h>

#include "base/io_error.h"
#include "base/saturating.h"
#include "command/diff/theme.h"
#include "term/widgets.h"
#include "viewer/render/path_display.h"

namespace ombrel_cli::render {
namespace {

using term::Span;
using term::Style;

std::vector<Span> left_group(const FooterContext& ctx, const Theme& t, bool searching) {
  const Style on_bg{.bg = t.background};
  const Style badge{.fg = t.bar_accent, .bg = t.bar_bg};
  auto fg = [&](const term::Color& c) { return Style{.fg = c, .bg = t.background}; };
  // The path budget comes from ctx.width, not from the drawn area. Width 100 gives min(40, 50) =
  // 40 bytes, or min(20, 40) = 20 with a search query. A width of 60 or less gives 0, which
  // truncate_path answers with its shortest form.
  const std::size_t budget = searching ? std::min<std::size_t>(saturating_sub(ctx.width, 80), 40)
                                       : std::min<std::size_t>(saturating_sub(ctx.width, 60), 50);
  const bool viewed = ctx.viewed_files != nullptr && ctx.viewed_files->contains(ctx.file_index);
  std::vector<Span> out{{" ", on_bg}};
  if (const PrInfo* pr = ctx.pull_request) {
    // Owners are compared only when the head owner is known. Equal owners give bare refs, a
    // missing head owner qualifies only the base, and a different owner qualifies both, e.g.
    // "acme:main" and "fork:fix".
    const bool same_owner = pr->head_repo_owner && *pr->head_repo_owner == pr->base_repo_owner;
    out.push_back({same_owner ? fmt::format(" {} ", pr->base_ref) : fmt::format(" {}:{} ", pr->base_repo_owner, pr->base_ref),
                   badge});
    out.push_back({" <- ", fg(t.text_muted)});
    out.push_back({pr->head_repo_owner && !same_owner ? fmt::format(" {}:{} ", *pr->head_repo_owner, pr->head_ref)
                                                      : fmt::format(" {} ", pr->head_ref),
                   badge});
  } else {
    out.push_back({fmt::format(" {} ", ctx.label), badge});
  }
  out.push_back({" ", on_bg});
  out.push_back({truncate_path(ctx.path, budget), fg(t.text_secondary)});
  // When the file is not viewed, this is an empty span and adds no width.
  out.push_back({viewed ? " ✓" : "", fg(t.viewed)});
  if (!searching) {
    out.push_back({" ", on_bg});
    out.push_back({fmt::format("+{}", ctx.added_lines), fg(t.count_added)});
    out.push_back({" ", on_bg});
    out.push_back({fmt::format("-{}", ctx.removed_lines), fg(t.count_removed)});
  }
  // Neither watch text appears with a pull request, and " watching" takes precedence over the
  // notice.
  if (!ctx.pull_request && ctx.watching) out.push_back({" watching", fg(t.footer_notice)});
  if (!ctx.pull_request && !ctx.watching && !ctx.watch_off_notice.empty()) {
    out.push_back({fmt::format(" {}", ctx.watch_off_notice), fg(t.footer_notice)});
  }
  return out;
}

std::vector<Span> right_group(const FooterContext& ctx, const Theme& t) {
  const Style muted{.fg = t.text_muted, .bg = t.background};
  if (ctx.search != nullptr && !ctx.search->query.empty()) {
    const SearchState& s = *ctx.search;
    // current_match is zero-based, so match 1 of 4 shows "[2/4]"; with no current match the
    // position shown is 0.
    const std::size_t at = s.current_match ? *s.current_match + 1 : 0;
    const std::string position = s.matches.empty() ? fmt::format("[0/0] /{} ", s.query)
                                                   : fmt::format("[{}/{}] /{} ", at, s.matches.size(), s.query);
    return {{position, Style{.fg = t.annotation, .bg = t.background}}, {" n/N navigate ", muted}};
  }
  // Only a count of exactly 1 is singular; 0 still reads "(0 hunks)".
  const char* word = ctx.hunk_count == 1 ? "hunk" : "hunks";
  const std::string hunks = ctx.current_hunk ? fmt::format("({}/{} {}) ", *ctx.current_hunk + 1, ctx.hunk_count, word)
                                             : fmt::format("({} {}) ", ctx.hunk_count, word);
  return {{hunks, muted}, {" ? help ", muted}};
}

std::size_t width_of(const std::vector<Span>& spans) { return term::Line(spans).width(); }

}  // namespace

std::string watch_off_notice(const WatchSetupError& failure) {
  switch (failure.kind) {
    case WatchSetupError::Kind::NoThread: return std::string(kWatchThreadFailed);
    case WatchSetupError::Kind::NoDescriptor: return std::string(kWatchFilesFailed) + system_error_text(failure.os_error);
    // Unavailable falls out of the switch to an empty notice, so the footer says nothing about
    // watch mode.
    case WatchSetupError::Kind::Unavailable: break;
  }
  return {};
}

void render_footer(term::Buffer& buf, const term::Rect& area, const FooterContext& ctx) {
  const Theme& t = theme::get();
  std::vector<Span> spans;
  if (ctx.search != nullptr && ctx.search->input_active) {
    const std::string& query = ctx.search->query;
    // The fill counts query bytes plus the two cells for "/" and "_". A query longer than the row
    // leaves no fill, and the paragraph cuts the text at the area's edge.
    spans = {{"/", Style{.fg = t.annotation, .bg = t.background}},
             {query, Style{.fg = t.text_primary, .bg = t.background}},
             {"_", Style{.fg = t.text_muted, .bg = t.background}},
             {std::string(saturating_sub(area.width, 2 + query.size()), ' '), Style{.bg = t.background}}};
  } else {
    const bool searching = ctx.search != nullptr && !ctx.search->query.empty();
    spans = left_group(ctx, t, searching);
    std::vector<Span> right = right_group(ctx, t);
    const std::size_t used = width_of(spans) + width_of(right);
    spans.push_back({std::string(saturating_sub(area.width, used), ' '), Style{.bg = t.background}});
    for (Span& s : right) spans.push_back(std::move(s));
  }
  term::Paragraph p;
  p.lines.emplace_back(std::move(spans));
  p.style.bg = t.background;
  p.render(buf, area);
}

}  // namespace ombrel_cli::render

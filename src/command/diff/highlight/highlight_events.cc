/*
 * Turns a tree-sitter parse and a highlight query into a flat event stream in which highlights
 * nest properly. Matches from the cursor are filtered by the query's text predicates, mapped to
 * highlight indices and collected as byte ranges. The ranges are then sorted outer-first, and
 * several captures on one node collapse to the one with the highest pattern index. A stack of open
 * end offsets then emits Source, Start and End events, so that each byte of the source falls in
 * exactly one Source range, in order.
 */
#include "command/diff/highlight/highlight_events.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>

namespace ombrel_cli::highlight {
namespace {

// Owns the query cursor, so that it is freed on every return path.
struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

// One highlighted capture: its node's range and identity, the pattern that
// captured it and the highlight.
struct Capture {
  // Byte offsets. end is clamped to the source length and is always greater than start.
  uint32_t start;
  uint32_t end;
  // Only compared for equality and ordering, to group one node's captures.
  const void* node_id;
  uint32_t pattern;
  uint8_t highlight;
};

}  // namespace

std::optional<std::vector<HighlightEvent>> highlight_events(const LanguageConfig& config, std::string_view source) {
  TreePtr tree = parse(config.language(), source);
  if (!tree) return std::nullopt;
  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), config.query().get(), ts_tree_root_node(tree.get()));

  std::vector<Capture> captures;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (!config.query().satisfied(match, source)) continue;
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const TSQueryCapture& c = match.captures[i];
      const std::optional<uint8_t> h = config.highlight_of(c.index);
      if (!h) continue;
      // Clamping to the source size keeps later Source ranges inside the text. A node that is
      // empty after clamping is dropped.
      const uint32_t start = ts_node_start_byte(c.node), end = std::min<uint32_t>(ts_node_end_byte(c.node), source.size());
      if (start >= end) continue;
      captures.push_back(Capture{start, end, c.node.id, match.pattern_index, *h});
    }
  }
  // Outer ranges first; one node's captures together, in pattern order.
  std::sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    // Pointer order is arbitrary. It only keeps equal-range captures of one node next to each
    // other, so the loop below can find the group.
    if (a.node_id != b.node_id) return std::less<const void*>()(a.node_id, b.node_id);
    return a.pattern < b.pattern;
  });

  std::vector<HighlightEvent> events;
  // Each capture yields at most a Source before it, a Start and an End, plus one trailing Source.
  events.reserve(captures.size() * 3 + 1);
  // End offsets of the open highlights, innermost last. Each pushed end is clipped to the current
  // top, so the stack never grows later towards its top.
  std::vector<uint32_t> open_ends;
  uint32_t pos = 0;
  // Emits the not-yet-covered text up to `to`. pos only grows, so Source ranges never overlap.
  const auto source_to = [&](uint32_t to) {
    if (to > pos) {
      events.push_back(HighlightEvent{HighlightEvent::Kind::Source, 0, pos, to});
      pos = to;
    }
  };
  // Closes every open highlight that ends at or before limit, innermost first, and emits the text
  // inside each before its End.
  const auto close_to = [&](uint32_t limit) {
    while (!open_ends.empty() && open_ends.back() <= limit) {
      source_to(open_ends.back());
      events.push_back(HighlightEvent{HighlightEvent::Kind::End});
      open_ends.pop_back();
    }
  };
  // Example: captures A [0,5) and B [3,5) give Start A, Source 0–3, Start B, Source 3–5, End, End.
  for (size_t i = 0; i < captures.size();) {
    // The node's last pattern counts.
    size_t j = i;
    while (j + 1 < captures.size() && captures[j + 1].node_id == captures[i].node_id &&
           captures[j + 1].start == captures[i].start && captures[j + 1].end == captures[i].end) {
      ++j;
    }
    // By the sort, the group's last entry has the highest pattern index.
    const Capture& c = captures[j];
    i = j + 1;
    close_to(c.start);
    source_to(c.start);
    // Clipped to the enclosing highlight. An outer node [0,10) with an inner one spanning 8 to 12
    // gives the inner an end of 10.
    const uint32_t end = open_ends.empty() ? c.end : std::min(c.end, open_ends.back());
    if (end <= c.start) continue;
    events.push_back(HighlightEvent{HighlightEvent::Kind::Start, c.highlight});
    open_ends.push_back(end);
  }
  // Closes everything still open. Any text after the last highlight then becomes a final Source.
  close_to(UINT32_MAX);
  source_to(static_cast<uint32_t>(source.size()));
  return events;
}

}  // namespace ombrel_cli::highlight

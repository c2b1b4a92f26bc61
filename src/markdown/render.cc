/*
 * Turns Markdown into styled terminal text. cmark-gfm parses the text, and Walker turns each
 * node's enter and exit events into calls on a MarkdownTextBuilder. The builder holds the current
 * style, a stack of saved styles, the list and quote state and the finished lines. RowWriter then
 * wraps those lines into rows. Each save_style is matched by a restore_style, either on the same
 * node's exit or, for leaf blocks, within its enter. render_in_parts parses one top-level part at
 * a time but keeps one builder across all parts, so state between blocks behaves as if the whole
 * text were one tree.
 */
#include "markdown/render.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "markdown/document.h"
#include "markdown/terminal_layout.h"
#include "markdown/text_builder.h"
#include "markdown/top_level_parts.h"

namespace ombrel_cli::markdown {

namespace {

// A rule's width is the layout width clamped to [3, 80]: width 120 gives 80 dashes, width 20 gives
// 20, and width 1 gives 3.
constexpr size_t kMaxRuleWidth = 80;
constexpr size_t kMinRuleWidth = 3;

// Extension nodes (tables, strikethrough, task items) have no fixed core type to switch on, so
// they are recognised by their type string; a null type string matches nothing.
bool has_type_name(cmark_node* node, const char* name) {
  const char* type = cmark_node_get_type_string(node);
  return type != nullptr && std::strcmp(type, name) == 0;
}

// A node without a literal yields an empty string, which push_text and push_span then ignore.
std::string literal_of(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal != nullptr ? literal : "";
}

// The last destination of a stack, removed; empty when there is none.
std::string pop(std::vector<std::string>& destinations) {
  if (destinations.empty()) return {};
  std::string last = std::move(destinations.back());
  destinations.pop_back();
  return last;
}

// A link or image without a destination yields an empty string, so "[a]()" still renders "a ()".
std::string url_of(cmark_node* node) {
  const char* url = cmark_node_get_url(node);
  return url != nullptr ? url : "";
}

// Walks the parsed document once and fills the builder.
class Walker {
 public:
  // c_ is a copy of the builder's palette, made once per walk.
  Walker(const MarkdownDocument& document, MarkdownTextBuilder& builder)
      : document_(document), b_(builder), c_(builder.colors()) {}

  // Enter events open a node and exit events close it; for leaf nodes the iterator gives only the
  // enter event, so their whole output is produced in enter.
  void run() {
    cmark_iter* iter = cmark_iter_new(document_.root());
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else if (ev == CMARK_EVENT_EXIT) {
        exit(node);
      }
    }
    // The iterator is freed before the document, which owns the tree it walks.
    cmark_iter_free(iter);
  }

 private:
  // A style built from scratch rather than from the current one, so inline code inside strong text
  // loses the bold ("**b `c`**" renders "b " bold, then "c" only in the code colour).
  Style fresh(uint8_t color, uint8_t attributes = 0) const { return Style{color, attributes}; }

  // Starts a table row on a line of its own and resets the cell count, so the first cell of the
  // row gets no separator before it.
  void start_row() {
    b_.end_line();
    b_.table_cells() = 0;
    b_.push_span("\u2502 ", fresh(c_.muted));
  }

  // Leaf blocks (code, HTML, rules) arrive as one event.
  void enter(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        break;
      case CMARK_NODE_HEADING: {
        // Pending text is ended first so the heading starts its own line. Levels 1-2 take the
        // primary colour, 3-4 the link colour and 5-6 the accent colour; level 3 is therefore bold
        // in the link colour.
        b_.end_line();
        b_.save_style();
        const int level = cmark_node_get_heading_level(node);
        const uint8_t color = level <= 2 ? c_.primary : level <= 4 ? c_.link : c_.accent;
        b_.style() = b_.style().with_color(color).with(kBold);
        break;
      }
      case CMARK_NODE_BLOCK_QUOTE:
        // The line is ended before the depth rises, so the new depth's prefix applies only to
        // lines inside the quote; push_span writes one prefix per level when a line begins.
        b_.end_line();
        ++b_.quote_depth();
        b_.save_style();
        b_.style() = b_.style().with_color(c_.muted).with(kItalic);
        break;
      case CMARK_NODE_CODE_BLOCK:
        b_.end_line();
        b_.save_style();
        // The code colour is laid over the current style, so a code block keeps enclosing
        // attributes such as a quote's italic. For "a  \n\n  b\n", push_text gives "a  ", an empty
        // line and "  b"; the trailing line feed leaves nothing pending.
        b_.style() = b_.style().with_color(c_.code);
        b_.push_text(literal_of(node), b_.style());
        b_.end_line();
        b_.restore_style();
        b_.finish_block();
        break;
      case CMARK_NODE_HTML_BLOCK:
        b_.end_line();
        b_.save_style();
        b_.style() = b_.style().with_color(c_.code);
        // HTML block text is written in the muted colour alone, whatever the current style.
        b_.push_text(literal_of(node), fresh(c_.muted));
        b_.end_line();
        b_.restore_style();
        b_.finish_block();
        break;
      case CMARK_NODE_THEMATIC_BREAK: {
        b_.end_line();
        const size_t count = std::min(std::max(b_.width(), kMinRuleWidth), kMaxRuleWidth);
        std::string rule;
        for (size_t i = 0; i < count; ++i) rule.append("\u2500");
        b_.push_span(rule, fresh(c_.muted));
        b_.finish_block();
        break;
      }
      case CMARK_NODE_LIST:
        // An ordered list numbers its items from its start number, negatives raised to 0, so "3)
        // a" begins at 3; a bullet list gets a state with no number.
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST) {
          b_.lists().push_back(ListState{static_cast<uint64_t>(std::max(0, cmark_node_get_list_start(node)))});
        } else {
          b_.lists().push_back(ListState{});
        }
        break;
      case CMARK_NODE_ITEM:
        enter_item(node);
        break;
      // The definition is introduced by its label, "[note] ", in underlined link colour; the text
      // that follows is muted and italic until the definition exits.
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        b_.end_line();
        b_.save_style();
        b_.style() = b_.style().with_color(c_.muted).with(kItalic);
        b_.push_span(fmt::format("[{}] ", document_.footnote_label(node)), fresh(c_.link, kUnderlined));
        break;
      case CMARK_NODE_TEXT:
        b_.push_text(literal_of(node), b_.style());
        break;
      case CMARK_NODE_CODE:
        b_.push_text(literal_of(node), fresh(c_.code));
        break;
      case CMARK_NODE_HTML_INLINE:
        b_.push_text(literal_of(node), fresh(c_.muted));
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        b_.push_span(fmt::format("[{}]", document_.footnote_label(node)), fresh(c_.link, kUnderlined));
        break;
      case CMARK_NODE_SOFTBREAK:
        // A soft break joins the two source lines with a space in the current style, so "one\ntwo"
        // renders as "one two".
        b_.push_span(" ", b_.style());
        break;
      case CMARK_NODE_LINEBREAK:
        // A hard break ends the line even when nothing is pending, unlike end_line.
        b_.break_line();
        break;
      case CMARK_NODE_EMPH:
        b_.save_style();
        b_.style() = b_.style().with(kItalic);
        break;
      case CMARK_NODE_STRONG:
        b_.save_style();
        b_.style() = b_.style().with(kBold);
        break;
      case CMARK_NODE_LINK:
        // Destinations are kept on a stack so that a link and an image nested in it each get their
        // own destination back on exit.
        b_.link_destinations().push_back(url_of(node));
        b_.save_style();
        b_.style() = b_.style().with_color(c_.link).with(kUnderlined);
        break;
      case CMARK_NODE_IMAGE:
        b_.image_destinations().push_back(url_of(node));
        // The "[image: " opener is muted; the alt text that follows is in link style, and exit
        // closes it with "] (destination)".
        b_.push_span("[image: ", fresh(c_.muted));
        b_.save_style();
        b_.style() = b_.style().with_color(c_.link).with(kUnderlined);
        break;
      default:
        enter_extension(node);
        break;
    }
  }

  // Starts each item on a new line and builds its marker. Each enclosing list beyond the outermost
  // adds two spaces. An ordered list writes its number and then advances it; any other list writes
  // a bullet. The third level of "- a\n  - b\n    1. c" gets "    1. ". Task items get "[x] " or
  // "[ ] " after the marker.
  void enter_item(cmark_node* node) {
    b_.end_line();
    std::string marker;
    for (size_t i = 1; i < b_.lists().size(); ++i) marker.append("  ");
    if (!b_.lists().empty() && b_.lists().back().next_number) {
      marker.append(fmt::format("{}. ", (*b_.lists().back().next_number)++));
    } else {
      marker.append("\u2022 ");
    }
    b_.push_span(marker, fresh(c_.accent));
    if (has_type_name(node, "tasklist")) {
      b_.push_span(cmark_gfm_extensions_get_tasklist_item_checked(node) ? "[x] " : "[ ] ", fresh(c_.accent));
    }
  }

  void enter_extension(cmark_node* node) {
    if (has_type_name(node, "table")) {
      b_.end_line();
      // While in_table is set, a paragraph's exit ends only its line and adds no blank row.
      b_.in_table() = true;
    } else if (has_type_name(node, "table_header")) {
      b_.save_style();
      b_.style() = b_.style().with_color(c_.primary).with(kBold);
      // The header row is bold in the primary colour until the header exits.
      start_row();
    } else if (has_type_name(node, "table_row")) {
      start_row();
    } else if (has_type_name(node, "table_cell")) {
      // The first cell of a row writes no separator; each later cell starts with " │ ", so "| a |
      // bb |" becomes "│ a │ bb" before the row end is added.
      if (b_.table_cells() == 0) {
        b_.table_cells() = 1;
      } else {
        b_.push_span(" \u2502 ", fresh(c_.muted));
        ++b_.table_cells();
      }
    } else if (has_type_name(node, "strikethrough")) {
      b_.save_style();
      b_.style() = b_.style().with(kCrossedOut);
    }
  }

  void exit(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        // Inside a list, table or quote, a paragraph only ends its line, so a loose list looks
        // tight. At the top level, finish_block adds the one blank row that separates blocks.
        if (!b_.lists().empty() || b_.in_table() || b_.quote_depth() > 0) {
          b_.end_line();
        } else {
          b_.finish_block();
        }
        break;
      case CMARK_NODE_HEADING:
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        // The style is restored before finish_block so that the blank row and following text carry
        // the enclosing style.
        b_.restore_style();
        b_.finish_block();
        break;
      case CMARK_NODE_BLOCK_QUOTE: {
        b_.end_line();
        b_.restore_style();
        const size_t before = b_.quote_depth();
        // The depth is lowered only when above zero. A blank row follows only the outermost quote,
        // so in "> a\n> > b" the inner quote's exit adds none.
        if (before > 0) --b_.quote_depth();
        if (before <= 1) b_.blank_line_if_needed();
        break;
      }
      case CMARK_NODE_LIST:
        // Only the outermost list's exit adds a blank row; nested lists run straight into the next
        // item.
        if (!b_.lists().empty()) b_.lists().pop_back();
        if (b_.lists().empty()) b_.blank_line_if_needed();
        break;
      case CMARK_NODE_ITEM:
        b_.end_line();
        break;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
        b_.restore_style();
        break;
      case CMARK_NODE_LINK:
        b_.restore_style();
        b_.push_span(fmt::format(" ({})", pop(b_.link_destinations())), fresh(c_.link, kUnderlined));
        break;
      case CMARK_NODE_IMAGE:
        b_.restore_style();
        b_.push_span(fmt::format("] ({})", pop(b_.image_destinations())), fresh(c_.link, kUnderlined));
        break;
      default:
        exit_extension(node);
        break;
    }
  }

  void exit_extension(cmark_node* node) {
    if (has_type_name(node, "table")) {
      // Leaving the table clears the flag, so later paragraphs end their blocks normally; a blank
      // row follows the table.
      b_.in_table() = false;
      b_.blank_line_if_needed();
    } else if (has_type_name(node, "table_header")) {
      // finish_table_row appends the row's closing border and ends the line, and does nothing when
      // no cell wrote text.
      b_.finish_table_row();
      b_.restore_style();
    } else if (has_type_name(node, "table_row")) {
      b_.finish_table_row();
    } else if (has_type_name(node, "strikethrough")) {
      b_.restore_style();
    }
  }

  // document_ gives footnote labels; b_ is the builder shared with every other part's walker.
  const MarkdownDocument& document_;
  MarkdownTextBuilder& b_;
  const MarkdownColors c_;
};

}  // namespace

// Same as render_in_parts with parts of at least kRenderPartBytes.
std::string render(std::string_view text, size_t width, bool light_background) {
  return render_in_parts(text, width, light_background, kRenderPartBytes);
}

std::string render_in_parts(std::string_view text, size_t width, bool light_background, size_t part_bytes) {
  MarkdownTextBuilder builder(width, MarkdownColors::for_background(light_background));
  // The RowWriter wraps lines as they arrive, so rendered rows accumulate as text rather than as
  // lines.
  RowWriter rows(width);
  // One part's parsed tree at a time, its lines written as they are done:
  // one builder walks the parts as it would walk the blocks of one tree.
  for (std::string_view part : top_level_parts(text, part_bytes)) {
    {
      // The document lives only inside this block, so each part's parse tree is freed before its
      // lines are written and before the next part is parsed.
      const MarkdownDocument document(part);
      Walker(document, builder).run();
    }
    // The builder keeps its last finished line. blank_line_if_needed looks at that line, so
    // keeping it lets the next part decide on a separating blank row exactly as one tree would.
    for (Line& line : builder.take_finished_lines(/*all=*/false)) rows.add(std::move(line));
  }
  // all=true ends the pending line and hands over every remaining line, including the one kept
  // back.
  for (Line& line : builder.take_finished_lines(/*all=*/true)) rows.add(std::move(line));
  return rows.finish();
}

}  // namespace ombrel_cli::markdown

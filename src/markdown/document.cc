#include "markdown/document.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "common/ascii_case.h"

namespace ombrel_cli::markdown {

namespace {

constexpr std::array<const char*, 3> kExtensions = {"table", "strikethrough", "tasklist"};
constexpr std::array<std::string_view, 5> kAlertKinds = {"note", "tip", "important", "warning", "caution"};

// "[!KIND]" with one of the alert kinds, in any case.
bool is_alert_marker(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.starts_with("[!") || !text.ends_with("]")) return false;
  const std::string_view kind = text.substr(2, text.size() - 3);
  for (std::string_view k : kAlertKinds) {
    if (common::equals_ignoring_ascii_case(kind, k)) return true;
  }
  return false;
}

// Removes the marker line of an alert quote: the text nodes of its first
// paragraph up to the first line break, when they spell an alert marker.
void strip_alert_marker(cmark_node* quote) {
  cmark_node* paragraph = cmark_node_first_child(quote);
  if (paragraph == nullptr || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return;
  std::string first_line;
  std::vector<cmark_node*> marker_nodes;
  cmark_node* node = cmark_node_first_child(paragraph);
  for (; node != nullptr; node = cmark_node_next(node)) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) break;
    if (type != CMARK_NODE_TEXT) return;
    first_line += cmark_node_get_literal(node);
    marker_nodes.push_back(node);
  }
  if (!is_alert_marker(first_line)) return;
  if (node != nullptr) marker_nodes.push_back(node);  // the line break after the marker
  for (cmark_node* n : marker_nodes) cmark_node_free(n);
  if (cmark_node_first_child(paragraph) == nullptr) cmark_node_free(paragraph);
}

void strip_alert_markers(cmark_node* root) {
  std::vector<cmark_node*> quotes;
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_BLOCK_QUOTE) quotes.push_back(node);
  }
  cmark_iter_free(iter);
  for (cmark_node* quote : quotes) strip_alert_marker(quote);
}

// The parser gathers footnote definitions at the end of the document; this
// puts each one back before the first block that was written after it.
void restore_footnote_order(cmark_node* root) {
  std::vector<cmark_node*> definitions;
  for (cmark_node* n = cmark_node_first_child(root); n != nullptr; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) definitions.push_back(n);
  }
  for (cmark_node* definition : definitions) {
    const int line = cmark_node_get_start_line(definition);
    for (cmark_node* n = cmark_node_first_child(root); n != nullptr; n = cmark_node_next(n)) {
      if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) continue;
      if (cmark_node_get_start_line(n) > line) {
        cmark_node_insert_before(n, definition);
        break;
      }
    }
  }
}

// Byte offsets at which the source's lines start (line 1 at index 0); a
// line ends at LF, CR or CRLF, as the parser counts them.
std::vector<size_t> line_starts(std::string_view text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

}  // namespace

struct MarkdownDocument::Labels {
  // Footnote number (as the parser writes it) to label.
  std::map<std::string, std::string, std::less<>> by_number;
  // Definition node to label.
  std::map<cmark_node*, std::string> definitions;
};

MarkdownDocument::MarkdownDocument(std::string_view text) : source_(text), labels_(std::make_unique<Labels>()) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  parser_ = cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8);
  for (const char* name : kExtensions) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser_, extension);
    }
  }
  cmark_parser_feed(parser_, source_.data(), source_.size());
  root_ = cmark_parser_finish(parser_);

  // Labels first: references know where they were written, and the parser
  // numbers definitions in the order it appended them to the document.
  const std::vector<size_t> starts = line_starts(source_);
  cmark_iter* iter = cmark_iter_new(root_);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_FOOTNOTE_REFERENCE) continue;
    const int line = cmark_node_get_start_line(node), column = cmark_node_get_start_column(node);
    const int end_line = cmark_node_get_end_line(node), end_column = cmark_node_get_end_column(node);
    if (line != end_line || line < 1 || static_cast<size_t>(line) > starts.size() || column < 1 ||
        end_column < column) {
      continue;
    }
    const size_t from = starts[line - 1] + static_cast<size_t>(column - 1);
    const size_t length = static_cast<size_t>(end_column - column + 1);
    if (from + length > source_.size()) continue;
    const std::string_view written = std::string_view(source_).substr(from, length);
    if (written.size() < 4 || !written.starts_with("[^") || !written.ends_with("]")) continue;
    labels_->by_number.try_emplace(cmark_node_get_literal(node), written.substr(2, written.size() - 3));
  }
  cmark_iter_free(iter);
  size_t number = 0;
  for (cmark_node* n = cmark_node_first_child(root_); n != nullptr; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) != CMARK_NODE_FOOTNOTE_DEFINITION) continue;
    const auto it = labels_->by_number.find(std::to_string(++number));
    labels_->definitions[n] = it != labels_->by_number.end() ? it->second : std::to_string(number);
  }

  restore_footnote_order(root_);
  strip_alert_markers(root_);
}

MarkdownDocument::~MarkdownDocument() {
  if (root_ != nullptr) cmark_node_free(root_);
  if (parser_ != nullptr) cmark_parser_free(parser_);
}

std::string MarkdownDocument::footnote_label(cmark_node* node) const {
  if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION) {
    const auto it = labels_->definitions.find(node);
    return it != labels_->definitions.end() ? it->second : std::string();
  }
  const char* number = cmark_node_get_literal(node);
  if (number == nullptr) return {};
  const auto it = labels_->by_number.find(number);
  return it != labels_->by_number.end() ? it->second : std::string(number);
}

}  // namespace ombrel_cli::markdown

/*
 * Finds enclosing-scope lines with tree-sitter. A fixed table maps file extensions to grammars,
 * and each grammar's scope query is built from its list of node kinds and compiled once per table
 * row on first use. ScopeIndex parses one text, runs that query, and keeps each multi-line capture
 * as a start and end row, sorted by start row. The text of each start line is stored once per
 * distinct row. lines_at then answers any top line from those rows without parsing again.
 */
#include "command/diff/context.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "command/diff/expand_tabs.h"

namespace ombrel_cli {
namespace {

using highlight::Grammar;

// The node kinds that count as scopes; each becomes one "(kind) @context" pattern, so Rust gets 12
// patterns.
constexpr std::string_view kRustKinds[] = {"function_item",      "impl_item",       "struct_item",
                                           "enum_item",          "trait_item",      "mod_item",
                                           "match_expression",   "for_expression",  "while_expression",
                                           "loop_expression",    "if_expression",   "closure_expression"};
// Shared by the TypeScript and Tsx grammars.
constexpr std::string_view kTypeScriptKinds[] = {
    "function_declaration", "method_definition", "class_declaration", "interface_declaration", "for_statement",
    "for_in_statement",     "while_statement",   "do_statement",      "if_statement",          "switch_statement",
    "try_statement",        "arrow_function",    "function_expression"};
constexpr std::string_view kJavaScriptKinds[] = {
    "function_declaration", "method_definition", "class_declaration", "for_statement",  "for_in_statement",
    "while_statement",      "do_statement",      "if_statement",      "switch_statement", "try_statement",
    "arrow_function",       "function_expression"};
constexpr std::string_view kPythonKinds[] = {"function_definition", "class_definition", "for_statement",
                                             "while_statement",     "if_statement",     "try_statement",
                                             "with_statement",      "match_statement"};
constexpr std::string_view kGoKinds[] = {"function_declaration",         "method_declaration", "type_declaration",
                                         "for_statement",                "if_statement",
                                         "expression_switch_statement",  "type_switch_statement",
                                         "select_statement"};
constexpr std::string_view kCSharpKinds[] = {
    "namespace_declaration", "class_declaration",     "struct_declaration", "interface_declaration",
    "enum_declaration",      "record_declaration",    "method_declaration", "constructor_declaration",
    "property_declaration",  "for_statement",         "foreach_statement",  "while_statement",
    "do_statement",          "if_statement",          "switch_statement",   "try_statement",
    "using_statement",       "lock_statement"};

struct Row {
  std::string_view extension;
  Grammar grammar;
};

// Lookup is by exact extension, first match wins. jsx reuses the JavaScript grammar, and tsx has
// its own grammar but the TypeScript kinds.
constexpr Row kRows[] = {{"rs", Grammar::Rust},         {"ts", Grammar::TypeScript}, {"tsx", Grammar::Tsx},
                         {"js", Grammar::JavaScript},   {"jsx", Grammar::JavaScript}, {"py", Grammar::Python},
                         {"go", Grammar::Go},           {"cs", Grammar::CSharp}};

// Lets unique_ptr free the query cursor through ts_query_cursor_delete.
struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

// One row's context, compiled when a file of its extension is first
// asked for: a run touches only the grammars of the languages it meets.
struct LazyContext {
  std::once_flag once;
  // Stays empty when compiling failed; call_once does not run again, so a failed row keeps
  // answering nullptr.
  std::optional<LanguageContext> context;
};

// One static slot per table row. call_once makes concurrent first requests compile the row only
// once, while the other callers wait for it.
const LanguageContext* context_of_row(std::size_t row) {
  static LazyContext lazy[std::size(kRows)];
  LazyContext& slot = lazy[row];
  std::call_once(slot.once, [&] {
    const Grammar g = kRows[row].grammar;
    auto query = highlight::CompiledQuery::compile(highlight::language_of(g), scope_query_text(g));
    if (query) slot.context.emplace(LanguageContext{g, std::move(*query)});
  });
  return slot.context ? &*slot.context : nullptr;
}

// A path without an extension, or with one that is not in the table, gets nullptr.
const LanguageContext* context_for_path(std::string_view path) {
  const auto ext = highlight::extension_of(path);
  if (!ext) return nullptr;
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    if (kRows[row].extension == *ext) return context_of_row(row);
  }
  return nullptr;
}

// The lines of `text` split at "\n" (a final line feed starts no line),
// each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    // For "a\r\nb\n" this yields "a" and "b": the loop stops once start reaches the text's size,
    // so the final line feed adds no empty line.
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

// A grammar outside the switch keeps an empty span, so its query text is empty.
std::string scope_query_text(Grammar g) {
  std::span<const std::string_view> kinds;
  switch (g) {
    case Grammar::Rust: kinds = kRustKinds; break;
    case Grammar::TypeScript:
    case Grammar::Tsx: kinds = kTypeScriptKinds; break;
    case Grammar::JavaScript: kinds = kJavaScriptKinds; break;
    case Grammar::Python: kinds = kPythonKinds; break;
    case Grammar::Go: kinds = kGoKinds; break;
    case Grammar::CSharp: kinds = kCSharpKinds; break;
    default: break;
  }
  std::string text;
  for (std::string_view kind : kinds) {
    text += '(';
    text += kind;
    text += ") @context\n";
  }
  return text;
}

// Goes through every row, so the first call compiles every grammar.
std::vector<std::pair<std::string_view, const LanguageContext*>> language_contexts() {
  std::vector<std::pair<std::string_view, const LanguageContext*>> out;
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    if (const LanguageContext* context = context_of_row(row)) out.emplace_back(kRows[row].extension, context);
  }
  return out;
}

ScopeIndex::ScopeIndex(std::string_view text, std::string_view path) {
  const LanguageContext* context = context_for_path(path);
  // An unknown extension, a failed compile or an empty text leaves the index without scopes.
  if (context == nullptr || text.empty()) return;
  highlight::TreePtr tree = highlight::parse(highlight::language_of(context->grammar), text);
  if (!tree) return;
  const std::vector<std::string_view> lines = split_lines(text);
  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), context->query.get(), ts_tree_root_node(tree.get()));
  std::vector<Scope> scopes;
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  TSQueryMatch match;
  // Each match of a "(kind) @context" pattern carries its captured node, one per match here.
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const TSNode node = match.captures[i].node;
      const uint32_t start = ts_node_start_point(node).row;
      const TSPoint end_point = ts_node_end_point(node);
      // The row of the last character: a node that ends just after a line
      // feed ends on the row before.
      uint32_t end = end_point.row;
      // For example, a node that starts on row 2 and ends at column 0 of row 6 has its last
      // character on row 5. The end > start test keeps end from dropping below start, and the byte
      // test leaves empty nodes alone.
      if (end_point.column == 0 && end > start && ts_node_end_byte(node) > ts_node_start_byte(node)) --end;
      // The bound on start also guards the index into lines used below.
      if (start >= lines.size() || end <= start) continue;  // a one-line scope never encloses a later line
      scopes.push_back(Scope{start, end, 0});
    }
  }
  // stable_sort keeps the query's order among scopes that start on the same row, so the first one
  // found there stays first.
  std::stable_sort(scopes.begin(), scopes.end(),
                   [](const Scope& a, const Scope& b) { return a.start_row < b.start_row; });
  // The text of each start row, kept once.
  for (Scope& s : scopes) {
    // A new text is stored only when the start row differs from the previous kept scope; scopes on
    // the same row share one entry.
    if (line_texts_.empty() || scopes_.empty() || scopes_.back().start_row != s.start_row) {
      line_texts_.emplace_back(lines[s.start_row]);
    }
    s.text_index = static_cast<uint32_t>(line_texts_.size() - 1);
    scopes_.push_back(s);
  }
}

std::vector<ContextLine> ScopeIndex::lines_at(size_t top_line, size_t max_lines, unsigned tab_width) const {
  std::vector<ContextLine> out;
  if (top_line == 0) return out;
  std::optional<uint32_t> last_row;
  for (const Scope& s : scopes_) {
    if (s.start_row >= top_line) break;  // sorted by start
    if (s.end_row < top_line) continue;
    // last_row starts empty, and comparing it with a row is false, so the first qualifying scope
    // is always listed.
    if (last_row == s.start_row) continue;  // one line per text line
    // The cap is checked before adding, so it keeps the outermost max_lines lines, and a cap of 0
    // lists none.
    if (out.size() == max_lines) break;
    last_row = s.start_row;
    out.push_back(ContextLine{s.start_row + 1, expand_tabs(line_texts_[s.text_index], tab_width)});
  }
  return out;
}

std::vector<ContextLine> compute_context_lines(std::string_view text, std::string_view path, size_t top_line,
                                               size_t max_lines, bool enabled, unsigned tab_width) {
  if (!enabled || top_line == 0 || text.empty()) return {};
  return ScopeIndex(text, path).lines_at(top_line, max_lines, tab_width);
}

}  // namespace ombrel_cli

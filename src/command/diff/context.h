// Enclosing-scope lines: the first line of each syntactic scope (function,
// class, loop, ...) that encloses the top of the view, outermost first.
//
// LANGUAGE_CONTEXTS gives, for rs, ts, tsx, js, jsx, py, go and cs, a
// grammar and a scope query capturing the scope nodes as @context. A
// ScopeIndex parses one side's text once; a frame then costs a lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/highlight/tree_sitter_util.h"

namespace ombrel_cli {

struct ContextLine {
  uint32_t number = 0;  // 1-based line of the scope's first line
  std::string text;     // that line with tabs expanded

  friend bool operator==(const ContextLine&, const ContextLine&) = default;
};

// One grammar and its compiled scope query. Immutable.
struct LanguageContext {
  highlight::Grammar grammar;
  highlight::CompiledQuery query;
};

// The scope query of a grammar: one pattern per scope node kind, "(kind)
// @context", one per line. Go captures expression_switch_statement and
// type_switch_statement (its grammar has no switch_statement).
std::string scope_query_text(highlight::Grammar g);

// The process-wide (extension, LanguageContext) list in the order rs, ts,
// tsx, js, jsx, py, go, cs; a row whose query does not compile is left out.
// Each row is compiled once, when a file of its extension first needs it
// (this list needs them all), safely from several threads.
std::vector<std::pair<std::string_view, const LanguageContext*>> language_contexts();

// The scopes of one side's text, found with one parse.
class ScopeIndex {
 public:
  // No scopes.
  ScopeIndex() = default;
  // Parses `text` as the language of the extension of `path`; no scopes for
  // an unknown extension, a refused grammar or a failed parse.
  ScopeIndex(std::string_view text, std::string_view path);

  // The scope lines above `top_line` (0-based line at the top of the view):
  // scopes that start above it and end on it or below (a scope ends on the
  // row of its last character), outermost first, one per text line (the
  // first scope found on a line), at most `max_lines` of them, tabs
  // expanded to `tab_width`. Empty for top line 0.
  std::vector<ContextLine> lines_at(size_t top_line, size_t max_lines, unsigned tab_width) const;

  size_t scope_count() const { return scopes_.size(); }

 private:
  struct Scope {
    uint32_t start_row;
    uint32_t end_row;
    uint32_t text_index;  // into line_texts_
  };
  std::vector<Scope> scopes_;  // by start row, the query's order kept within a row
  std::vector<std::string> line_texts_;
};

// The Part's one-shot form: empty when the switch is off, the top line is
// 0 or the text is empty; else ScopeIndex(text, path).lines_at(...).
std::vector<ContextLine> compute_context_lines(std::string_view text, std::string_view path, size_t top_line,
                                               size_t max_lines, bool enabled, unsigned tab_width);

}  // namespace ombrel_cli

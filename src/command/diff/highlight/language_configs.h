// The highlight configurations: for 20 file extensions a grammar and its
// compiled highlight query, with the query's captures mapped onto the
// recognised highlight names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/diff/highlight/tree_sitter_util.h"

namespace ombrel_cli::highlight {

// The recognised highlight names; a highlight index is a position here.
inline constexpr std::array<std::string_view, 27> kHighlightNames = {
    "attribute",        "comment",        "constant",         "constant.builtin",
    "constructor",      "function",       "function.builtin", "function.method",
    "function.macro",   "keyword",        "label",            "module",
    "number",           "operator",       "property",         "punctuation",
    "punctuation.bracket", "punctuation.delimiter", "string",  "string.special",
    "tag",              "type",           "type.builtin",     "variable",
    "variable.builtin", "variable.parameter", "variable.member"};

// The highlight a capture name gives: the capture is split at "."; a
// recognised name matches when each of its dot-separated parts is among the
// capture's parts; the match with most parts wins, the earlier name on a
// tie. "string.special.symbol" gives "string.special", "comment.doc"
// gives "comment", "embedded" gives none.
std::optional<uint8_t> highlight_of_capture(std::string_view capture_name);

// One language's highlight configuration. Immutable.
class LanguageConfig {
 public:
  LanguageConfig(Grammar grammar, std::string_view language_name, CompiledQuery query);

  Grammar grammar() const { return grammar_; }
  const TSLanguage* language() const { return language_of(grammar_); }
  std::string_view language_name() const { return language_name_; }
  const CompiledQuery& query() const { return query_; }
  // The highlight of each capture of the query, by capture index.
  std::optional<uint8_t> highlight_of(uint32_t capture_index) const { return highlights_[capture_index]; }

 private:
  Grammar grammar_;
  std::string language_name_;
  CompiledQuery query_;
  std::vector<std::optional<uint8_t>> highlights_;
};

// The highlight query text of a grammar (kept as text resources beside this
// code, one .scm file per grammar).
std::string_view highlight_query_text(Grammar g);

// The (extension, configuration) rows, in this order: ts, tsx, js, jsx, rs,
// json, py, go, css, html, toml, sh, bash, md, mdx, cs, rb, ex, exs, zig. A
// row whose query does not compile is left out. Each grammar's
// configuration is built once, on first use, safely from several threads,
// and is read-only afterwards.
std::vector<std::pair<std::string_view, const LanguageConfig*>> configs();

// The configuration of the first row whose extension equals the path's
// exactly (case-sensitive); none when there is none.
const LanguageConfig* config_for_path(std::string_view path);

}  // namespace ombrel_cli::highlight

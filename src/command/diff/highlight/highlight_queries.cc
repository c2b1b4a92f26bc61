/*
 * Maps each grammar to its highlight query text. The constants come from the included resource
 * file, which is pulled into an anonymous namespace so that they stay local to this file.
 */
#include <string_view>

#include "command/diff/highlight/language_configs.h"

namespace ombrel_cli::highlight {
namespace {
#include "command/diff/highlight/highlight_queries.inc"
}  // namespace

std::string_view highlight_query_text(Grammar g) {
  switch (g) {
    case Grammar::TypeScript: return kQuery_typescript;
    case Grammar::Tsx: return kQuery_tsx;
    case Grammar::JavaScript: return kQuery_javascript;
    case Grammar::Rust: return kQuery_rust;
    case Grammar::Json: return kQuery_json;
    case Grammar::Python: return kQuery_python;
    case Grammar::Go: return kQuery_go;
    case Grammar::Css: return kQuery_css;
    case Grammar::Html: return kQuery_html;
    case Grammar::Toml: return kQuery_toml;
    case Grammar::Bash: return kQuery_bash;
    case Grammar::Markdown: return kQuery_markdown;
    case Grammar::CSharp: return kQuery_c_sharp;
    case Grammar::Ruby: return kQuery_ruby;
    case Grammar::Elixir: return kQuery_elixir;
    case Grammar::Zig: return kQuery_zig;
  }
  // Reached only for a Grammar value that names no enumerator, which gets empty text.
  return {};
}

}  // namespace ombrel_cli::highlight

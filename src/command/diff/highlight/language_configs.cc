/*
 * Holds the extension table and builds each grammar's LanguageConfig lazily. There is one slot per
 * grammar, shared by every extension mapped to it: jsx reuses JavaScript, and sh and bash share
 * Bash. Building a config compiles the grammar's query and stores, per capture index, the result
 * of highlight_of_capture, so matching needs only an array lookup. configs and config_for_path
 * both go through config_of_row.
 */
#include "command/diff/highlight/language_configs.h"

#include <tree_sitter/api.h>

#include <mutex>

#include "common/text_split.h"

namespace ombrel_cli::highlight {
namespace {

struct Row {
  std::string_view extension;
  Grammar grammar;
  std::string_view language_name;
};

constexpr Row kRows[] = {
    {"ts", Grammar::TypeScript, "typescript"}, {"tsx", Grammar::Tsx, "tsx"},
    {"js", Grammar::JavaScript, "javascript"}, {"jsx", Grammar::JavaScript, "javascript"},
    {"rs", Grammar::Rust, "rust"},             {"json", Grammar::Json, "json"},
    {"py", Grammar::Python, "python"},         {"go", Grammar::Go, "go"},
    {"css", Grammar::Css, "css"},              {"html", Grammar::Html, "html"},
    {"toml", Grammar::Toml, "toml"},           {"sh", Grammar::Bash, "bash"},
    {"bash", Grammar::Bash, "bash"},           {"md", Grammar::Markdown, "markdown"},
    {"mdx", Grammar::Markdown, "markdown"},    {"cs", Grammar::CSharp, "c_sharp"},
    {"rb", Grammar::Ruby, "ruby"},             {"ex", Grammar::Elixir, "elixir"},
    {"exs", Grammar::Elixir, "elixir"},        {"zig", Grammar::Zig, "zig"},
};

// Slot count. It depends on Zig being the last enumerator.
constexpr size_t kGrammars = static_cast<size_t>(Grammar::Zig) + 1;

// One configuration per grammar, compiled when a file of it is first asked
// for: a query takes milliseconds to compile, so a run pays only for the
// languages it meets.
struct LazyConfig {
  std::once_flag once;
  std::optional<LanguageConfig> config;
};

const LanguageConfig* config_of_row(const Row& row) {
  // call_once runs each slot's compile once, even with concurrent callers. Later calls return once
  // the flag is set.
  static LazyConfig lazy[kGrammars];
  LazyConfig& slot = lazy[static_cast<size_t>(row.grammar)];
  std::call_once(slot.once, [&] {
    auto query = CompiledQuery::compile(language_of(row.grammar), highlight_query_text(row.grammar));
    // A failed compile leaves config empty for good, because call_once does not rerun a callable
    // that returned normally.
    if (query) slot.config.emplace(row.grammar, row.language_name, std::move(*query));
  });
  return slot.config ? &*slot.config : nullptr;  // none: the grammar's files stay uncoloured
}

}  // namespace

std::optional<uint8_t> highlight_of_capture(std::string_view capture_name) {
  // Example: "string.special.symbol" splits into string, special and symbol. Both "string" (one
  // part) and "string.special" (two parts) match, so index 19, string.special, wins.
  const std::vector<std::string_view> parts = common::split_all(capture_name, ".");
  std::optional<uint8_t> best;
  size_t best_parts = 0;
  for (size_t i = 0; i < kHighlightNames.size(); ++i) {
    const std::vector<std::string_view> wanted = common::split_all(kHighlightNames[i], ".");
    bool all = true;
    for (std::string_view w : wanted) {
      bool found = false;
      // Order is ignored: "special.string" would also give string.special.
      for (std::string_view p : parts) found = found || p == w;
      all = all && found;
    }
    // The strict > keeps the earlier name on a tie.
    if (all && wanted.size() > best_parts) {
      best = static_cast<uint8_t>(i);
      best_parts = wanted.size();
    }
  }
  return best;
}

LanguageConfig::LanguageConfig(Grammar grammar, std::string_view language_name, CompiledQuery query)
    : grammar_(grammar), language_name_(language_name), query_(std::move(query)) {
  // One entry per capture index, so highlight_of indexes directly with a match's capture index.
  const uint32_t captures = ts_query_capture_count(query_.get());
  highlights_.reserve(captures);
  for (uint32_t i = 0; i < captures; ++i) highlights_.push_back(highlight_of_capture(query_.capture_name(i)));
}

std::vector<std::pair<std::string_view, const LanguageConfig*>> configs() {
  std::vector<std::pair<std::string_view, const LanguageConfig*>> out;
  for (const Row& row : kRows) {
    // Rows whose grammar failed to compile are skipped, so positions in the result need not line
    // up with kRows.
    if (const LanguageConfig* config = config_of_row(row)) out.emplace_back(row.extension, config);
  }
  return out;
}

const LanguageConfig* config_for_path(std::string_view path) {
  const std::optional<std::string_view> ext = extension_of(path);
  if (!ext) return nullptr;
  for (const Row& row : kRows) {
    if (row.extension == *ext) return config_of_row(row);
  }
  return nullptr;
}

}  // namespace ombrel_cli::highlight

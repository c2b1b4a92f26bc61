#include "command/diff/highlight/language_configs.h"

#include <tree_sitter/api.h>

namespace ombrel_cli::highlight {
namespace {

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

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

std::vector<std::pair<std::string, LanguageConfig>> build_configs() {
  std::vector<std::pair<std::string, LanguageConfig>> out;
  for (const Row& row : kRows) {
    auto query = CompiledQuery::compile(language_of(row.grammar), highlight_query_text(row.grammar));
    if (!query) continue;  // the row's files stay uncoloured
    out.emplace_back(std::string(row.extension), LanguageConfig(row.grammar, row.language_name, std::move(*query)));
  }
  return out;
}

}  // namespace

std::optional<uint8_t> highlight_of_capture(std::string_view capture_name) {
  const std::vector<std::string_view> parts = split_dots(capture_name);
  std::optional<uint8_t> best;
  size_t best_parts = 0;
  for (size_t i = 0; i < kHighlightNames.size(); ++i) {
    const std::vector<std::string_view> wanted = split_dots(kHighlightNames[i]);
    bool all = true;
    for (std::string_view w : wanted) {
      bool found = false;
      for (std::string_view p : parts) found = found || p == w;
      all = all && found;
    }
    if (all && wanted.size() > best_parts) {
      best = static_cast<uint8_t>(i);
      best_parts = wanted.size();
    }
  }
  return best;
}

LanguageConfig::LanguageConfig(Grammar grammar, std::string_view language_name, CompiledQuery query)
    : grammar_(grammar), language_name_(language_name), query_(std::move(query)) {
  const uint32_t captures = ts_query_capture_count(query_.get());
  highlights_.reserve(captures);
  for (uint32_t i = 0; i < captures; ++i) highlights_.push_back(highlight_of_capture(query_.capture_name(i)));
}

const std::vector<std::pair<std::string, LanguageConfig>>& configs() {
  static const std::vector<std::pair<std::string, LanguageConfig>> kConfigs = build_configs();
  return kConfigs;
}

const LanguageConfig* config_for_path(std::string_view path) {
  const std::optional<std::string_view> ext = extension_of(path);
  if (!ext) return nullptr;
  for (const auto& [extension, config] : configs()) {
    if (extension == *ext) return &config;
  }
  return nullptr;
}

}  // namespace ombrel_cli::highlight

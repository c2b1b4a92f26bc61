/*
 * Wraps the tree-sitter C API. It maps Grammar values to the grammar entry points, parses whole
 * strings into owned trees, and compiles highlight queries together with their text predicates.
 * compile walks each pattern's predicate steps once and stores Predicate records by pattern index.
 * satisfied then replays them for a match against the source text, using RE2 for #match?.
 * extension_of is the path helper that picks the language.
 */
#include "command/diff/highlight/tree_sitter_util.h"

#include <re2/re2.h>
#include <tree_sitter/api.h>

#include "base/utf8.h"

extern "C" {
// Grammar entry points supplied at link time. Each returns that grammar's language definition.
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_toml();
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_markdown();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_elixir();
const TSLanguage* tree_sitter_zig();
}

namespace ombrel_cli::highlight {

void TreeDeleter::operator()(TSTree* t) const { ts_tree_delete(t); }
void QueryDeleter::operator()(TSQuery* q) const { ts_query_delete(q); }

struct CompiledQuery::Predicate {
  enum class Kind { Match, Eq, AnyOf };
  Kind kind;
  bool negated;
  // Capture index whose nodes are tested.
  uint32_t capture;
  std::optional<uint32_t> other_capture;  // #eq? @a @b
  // String arguments in order: for Match the single regex, for Eq the compared string, for AnyOf
  // the allowed texts.
  std::vector<std::string> values;
  // Compiled at query compile time, and only for Match.
  std::shared_ptr<re2::RE2> regex;
};

namespace {

struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};

// Empty when the node's range does not lie within source, so a tree from other or shorter text
// cannot index past the end.
std::string_view node_text(TSNode node, std::string_view source) {
  const uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  if (start > end || end > source.size()) return {};
  return source.substr(start, end - start);
}

}  // namespace

const TSLanguage* language_of(Grammar g) {
  switch (g) {
    case Grammar::TypeScript: return tree_sitter_typescript();
    case Grammar::Tsx: return tree_sitter_tsx();
    case Grammar::JavaScript: return tree_sitter_javascript();
    case Grammar::Rust: return tree_sitter_rust();
    case Grammar::Json: return tree_sitter_json();
    case Grammar::Python: return tree_sitter_python();
    case Grammar::Go: return tree_sitter_go();
    case Grammar::Css: return tree_sitter_css();
    case Grammar::Html: return tree_sitter_html();
    case Grammar::Toml: return tree_sitter_toml();
    case Grammar::Bash: return tree_sitter_bash();
    case Grammar::Markdown: return tree_sitter_markdown();
    case Grammar::CSharp: return tree_sitter_c_sharp();
    case Grammar::Ruby: return tree_sitter_ruby();
    case Grammar::Elixir: return tree_sitter_elixir();
    case Grammar::Zig: return tree_sitter_zig();
  }
  return nullptr;
}

TreePtr parse(const TSLanguage* language, std::string_view source) {
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // Setting the language fails for a grammar version the runtime does not accept. The parse length
  // is 32-bit, so larger sources are refused.
  if (!parser || !ts_parser_set_language(parser.get(), language)) return nullptr;
  if (source.size() > UINT32_MAX) return nullptr;
  // No old tree is passed, so each call is a full parse. The parser is freed on return, while the
  // tree lives on.
  return TreePtr(ts_parser_parse_string(parser.get(), nullptr, source.data(), static_cast<uint32_t>(source.size())));
}

CompiledQuery::CompiledQuery(CompiledQuery&&) noexcept = default;
CompiledQuery& CompiledQuery::operator=(CompiledQuery&&) noexcept = default;
CompiledQuery::~CompiledQuery() = default;

std::optional<CompiledQuery> CompiledQuery::compile(const TSLanguage* language, std::string_view text) {
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  // error_offset and error are not reported. Any failure just gives none.
  QueryPtr query(ts_query_new(language, text.data(), static_cast<uint32_t>(text.size()), &error_offset, &error));
  if (!query) return std::nullopt;
  CompiledQuery out;
  const uint32_t patterns = ts_query_pattern_count(query.get());
  // One predicate list per pattern, even an empty one, so satisfied can index by pattern_index.
  out.predicates_.resize(patterns);
  for (uint32_t p = 0; p < patterns; ++p) {
    uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query.get(), p, &count);
    uint32_t i = 0;
    while (i < count) {
      // One predicate: a string (its name), arguments, then a Done step.
      uint32_t end = i;
      while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      // Example: (#eq? @name "self") is the steps String, Capture, String, Done. end − i is 3, the
      // smallest shape accepted: name, capture, one argument.
      if (end > i && steps[i].type == TSQueryPredicateStepTypeString) {
        uint32_t len = 0;
        const char* name_chars = ts_query_string_value_for_id(query.get(), steps[i].value_id, &len);
        const std::string_view name(name_chars, len);
        std::optional<Predicate> pred;
        // A "not-" prefix flips the result. #not-match? is Match with negated set.
        const bool negated = name.starts_with("not-");
        const std::string_view base = negated ? name.substr(4) : name;
        if ((base == "match?" || base == "eq?" || base == "any-of?") && end - i >= 3 &&
            steps[i + 1].type == TSQueryPredicateStepTypeCapture) {
          Predicate pr{};
          pr.kind = base == "match?" ? Predicate::Kind::Match : base == "eq?" ? Predicate::Kind::Eq : Predicate::Kind::AnyOf;
          pr.negated = negated;
          pr.capture = steps[i + 1].value_id;
          // A further capture becomes other_capture (the last one, if there are several), and
          // strings become values.
          for (uint32_t k = i + 2; k < end; ++k) {
            if (steps[k].type == TSQueryPredicateStepTypeCapture) {
              pr.other_capture = steps[k].value_id;
            } else {
              uint32_t vlen = 0;
              const char* v = ts_query_string_value_for_id(query.get(), steps[k].value_id, &vlen);
              pr.values.emplace_back(v, vlen);
            }
          }
          if (pr.kind == Predicate::Kind::Match) {
            // A #match? must carry exactly one pattern. A regex that RE2 rejects fails the whole
            // query rather than being dropped.
            if (pr.values.size() != 1) return std::nullopt;
            re2::RE2::Options options;
            options.set_log_errors(false);
            pr.regex = std::make_shared<re2::RE2>(pr.values[0], options);
            if (!pr.regex->ok()) return std::nullopt;
          }
          pred = std::move(pr);
        }
        // Predicates with other names or shapes are not stored, so they never block a match.
        if (pred) out.predicates_[p].push_back(std::move(*pred));
      }
      // Steps over the Done step to the next predicate.
      i = end + 1;
    }
  }
  out.query_ = std::move(query);
  return out;
}

uint32_t CompiledQuery::pattern_count() const { return ts_query_pattern_count(query_.get()); }

std::string_view CompiledQuery::capture_name(uint32_t index) const {
  uint32_t len = 0;
  const char* name = ts_query_capture_name_for_id(query_.get(), index, &len);
  return std::string_view(name, len);
}

bool CompiledQuery::satisfied(const TSQueryMatch& match, std::string_view source) const {
  // A pattern index past the stored lists has no predicates and passes.
  if (match.pattern_index >= predicates_.size()) return true;
  for (const Predicate& pred : predicates_[match.pattern_index]) {
    std::optional<std::string_view> other;
    if (pred.other_capture) {
      // If the other capture occurs several times, its last node's text is used. If it is absent,
      // Eq falls back to the string value.
      for (uint16_t c = 0; c < match.capture_count; ++c) {
        if (match.captures[c].index == *pred.other_capture) other = node_text(match.captures[c].node, source);
      }
    }
    // Every node of the tested capture must pass. A match without that capture passes this
    // predicate.
    for (uint16_t c = 0; c < match.capture_count; ++c) {
      if (match.captures[c].index != pred.capture) continue;
      const std::string_view text = node_text(match.captures[c].node, source);
      bool holds = false;
      switch (pred.kind) {
        case Predicate::Kind::Match:
          // PartialMatch searches anywhere in the text, so a whole-text test needs anchors in the
          // regex.
          holds = re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pred.regex);
          break;
        case Predicate::Kind::Eq:
          holds = other ? text == *other : (!pred.values.empty() && text == pred.values[0]);
          break;
        case Predicate::Kind::AnyOf:
          for (const std::string& v : pred.values) holds = holds || text == v;
          break;
      }
      // One test covers both cases: a plain predicate fails when it does not hold, and a negated
      // one fails when it does.
      if (holds == pred.negated) return false;
    }
  }
  return true;
}

std::optional<std::string_view> extension_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // dot == 0 rejects dot files such as ".bashrc". "x." passes here and yields an empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (check_utf8(ext)) return std::nullopt;
  return ext;
}

}  // namespace ombrel_cli::highlight

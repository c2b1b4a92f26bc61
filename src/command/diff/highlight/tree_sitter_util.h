// Owning handles of tree-sitter objects, the grammars this program knows,
// and queries with the text predicates tree-sitter leaves to its users.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tree-sitter C types, declared here so that this header does not need
// the runtime's headers (only the .cc files that call it include them).
extern "C" {
struct TSLanguage;
struct TSTree;
struct TSQuery;
struct TSQueryMatch;
}

namespace ombrel_cli::highlight {

enum class Grammar : uint8_t {
  TypeScript,
  Tsx,
  JavaScript,
  Rust,
  Json,
  Python,
  Go,
  Css,
  Html,
  Toml,
  Bash,
  Markdown,  // the block grammar
  CSharp,
  Ruby,
  Elixir,
  Zig,
};

const TSLanguage* language_of(Grammar g);

struct TreeDeleter {
  void operator()(TSTree* t) const;
};
struct QueryDeleter {
  void operator()(TSQuery* q) const;
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;
using QueryPtr = std::unique_ptr<TSQuery, QueryDeleter>;

// A tree of `source` in `language`; none when the parser refuses the
// grammar's version (this runtime takes 13 to 15) or yields no tree.
TreePtr parse(const TSLanguage* language, std::string_view source);

// A compiled query and the text predicates of its patterns: #match? and
// #not-match? (RE2, searched anywhere in the node's text), #eq? and
// #not-eq? (against a string or another capture), #any-of? and
// #not-any-of?. Other predicates (#set! and the like) carry no meaning here.
class CompiledQuery {
 public:
  // None when `text` does not compile against `language`.
  static std::optional<CompiledQuery> compile(const TSLanguage* language, std::string_view text);
  CompiledQuery(CompiledQuery&&) noexcept;
  CompiledQuery& operator=(CompiledQuery&&) noexcept;
  ~CompiledQuery();

  const TSQuery* get() const { return query_.get(); }
  uint32_t pattern_count() const;
  std::string_view capture_name(uint32_t index) const;

  // Whether the match's captures pass its pattern's text predicates.
  bool satisfied(const TSQueryMatch& match, std::string_view source) const;

 private:
  struct Predicate;
  CompiledQuery() = default;

  QueryPtr query_;
  std::vector<std::vector<Predicate>> predicates_;  // by pattern
};

// The extension of a path's file name: the text after its last dot, when
// that dot is not the name's first character and the text is UTF-8. None
// for ".bashrc", "Makefile" and a name that is "." or "..".
std::optional<std::string_view> extension_of(std::string_view path);

}  // namespace ombrel_cli::highlight

// Resolution of parsed file-set trees into file-set expressions.
#include <array>

#include "dsl/alias_unwrap.h"
#include "vz_lib/error_value.h"
#include "vz_lib/fileset.h"

namespace vz_lib::fileset {
namespace {

using fileset_parser::ExpressionNode;
using fileset_parser::FilesetParseError;
using fileset_parser::FilesetParseErrorKind;
using fileset_parser::FunctionCallNode;
using Resolved = std::expected<FilesetExpression, FilesetParseError>;
using PatternResult = std::expected<FilePattern, FilePatternParseError>;
using Converter = repo_path::RepoPathUiConverter;

// Runs `step` on the node beneath its alias wrappers; what it raises there
// (warnings and the error) is wrapped once per alias, innermost first.
template <typename Step>
Resolved catch_aliases(FilesetDiagnostics& diagnostics, const ExpressionNode& node, Step&& step) {
  // When there are no aliases, `step` writes straight into the caller's diagnostics. Otherwise it
  // writes into a separate set so each warning can be wrapped before being passed on.
  const auto where = dsl::unwrap_aliases(node);
  if (where.aliases.empty()) return step(diagnostics, node);
  FilesetDiagnostics inner;
  Resolved result = step(inner, *where.node);
  for (auto& warning : inner.take()) {
    diagnostics.add(dsl::wrap_in_aliases(std::move(warning), where));
  }
  if (!result) return std::unexpected(dsl::wrap_in_aliases(std::move(result.error()), where));
  return result;
}

// --- Pattern kinds ---

enum class Base { kCwd, kRoot };
enum class Shape { kFile, kPrefix, kFileGlob, kPrefixGlob };
// One prefix word before ':' decides whether the text is read from the working directory or the
// root, whether it names a file, a prefix or a glob, and whether matching ignores case.
struct PatternKind {
  std::string_view word;
  Base base;
  Shape shape;
  bool case_insensitive;
};
// Searched linearly for an exact word. Unprefixed words behave like their cwd- forms, for example
// "file" and "cwd-file".
constexpr std::array<PatternKind, 17> kPatternKinds = {{
    {"cwd", Base::kCwd, Shape::kPrefix, false},
    {"file", Base::kCwd, Shape::kFile, false},
    {"cwd-file", Base::kCwd, Shape::kFile, false},
    {"root", Base::kRoot, Shape::kPrefix, false},
    {"root-file", Base::kRoot, Shape::kFile, false},
    {"glob", Base::kCwd, Shape::kFileGlob, false},
    {"cwd-glob", Base::kCwd, Shape::kFileGlob, false},
    {"glob-i", Base::kCwd, Shape::kFileGlob, true},
    {"cwd-glob-i", Base::kCwd, Shape::kFileGlob, true},
    {"root-glob", Base::kRoot, Shape::kFileGlob, false},
    {"root-glob-i", Base::kRoot, Shape::kFileGlob, true},
    {"prefix-glob", Base::kCwd, Shape::kPrefixGlob, false},
    {"cwd-prefix-glob", Base::kCwd, Shape::kPrefixGlob, false},
    {"prefix-glob-i", Base::kCwd, Shape::kPrefixGlob, true},
    {"cwd-prefix-glob-i", Base::kCwd, Shape::kPrefixGlob, true},
    {"root-prefix-glob", Base::kRoot, Shape::kPrefixGlob, false},
    {"root-prefix-glob-i", Base::kRoot, Shape::kPrefixGlob, true},
}};

// A cwd base goes through the converter, whose errors carry a file-system cause. A root base is
// parsed as a repo-relative path directly, so in "sub", root-file:x gives "x".
std::expected<RepoPathBuf, FilePatternParseError> to_repo_path(const Converter& converter,
                                                               Base base, std::string_view text) {
  if (base == Base::kCwd) {
    auto path = converter.parse_file_path(text);
    if (!path) return std::unexpected(FilePatternParseError{std::move(path.error())});
    return std::move(*path);
  }
  auto path = RepoPathBuf::from_relative_path(std::filesystem::path(std::string(text)));
  if (!path) return std::unexpected(FilePatternParseError{std::move(path.error())});
  return std::move(*path);
}

PatternResult build_pattern(const Converter& converter, const PatternKind& kind,
                            std::string_view value) {
  // File and prefix kinds take the whole value as a path with no glob handling.
  if (kind.shape == Shape::kFile || kind.shape == Shape::kPrefix) {
    auto path = to_repo_path(converter, kind.base, value);
    if (!path) return std::unexpected(std::move(path.error()));
    return kind.shape == Shape::kFile ? FilePattern::file_path(std::move(*path))
                                      : FilePattern::prefix_path(std::move(*path));
  }
  const auto [dir_text, glob_text] =
      kind.case_insensitive ? split_glob_path_i(value) : split_glob_path(value);
  auto dir = to_repo_path(converter, kind.base, dir_text);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // When the split leaves an empty glob, the glob constructors return a plain path, so glob:a.rs
  // becomes FilePath("sub/a.rs").
  return kind.shape == Shape::kFileGlob
             ? FilePattern::file_glob_at(std::move(*dir), glob_text, kind.case_insensitive)
             : FilePattern::prefix_glob_at(std::move(*dir), glob_text, kind.case_insensitive);
}

PatternResult pattern_of_kind(const Converter& converter, std::string_view word,
                              std::string_view value) {
  for (const PatternKind& kind : kPatternKinds) {
    if (kind.word == word) return build_pattern(converter, kind, value);
  }
  // An unknown word is rendered as "Invalid file pattern kind `word:`".
  return std::unexpected(FilePatternParseError{FilePatternParseError::InvalidKind{std::string(word)}});
}

// Any pattern error becomes an "Invalid file pattern" error at the node's span, with the pattern
// error attached as its source.
Resolved pattern_expression(PatternResult pattern, const dsl_util::Span& span) {
  if (!pattern) {
    return std::unexpected(
        FilesetParseError::with_span(FilesetParseErrorKind::expression("Invalid file pattern"), span)
            .with_source(to_error_ptr(std::move(pattern.error()))));
  }
  return FilesetExpression::pattern(std::move(*pattern));
}

// --- Built-in functions ---

using BuiltinFunction = Resolved (*)(FilesetDiagnostics&, const Converter&, const FunctionCallNode&);

Resolved builtin_all(FilesetDiagnostics&, const Converter&, const FunctionCallNode& call) {
  if (auto ok = call.expect_no_arguments(); !ok) {
    return std::unexpected(FilesetParseError::from(ok.error()));
  }
  return FilesetExpression::all();
}

Resolved builtin_none(FilesetDiagnostics&, const Converter&, const FunctionCallNode& call) {
  if (auto ok = call.expect_no_arguments(); !ok) {
    return std::unexpected(FilesetParseError::from(ok.error()));
  }
  return FilesetExpression::none();
}

// Serves both for dispatch and, through builtin_function_names, as the candidate list for
// suggestions.
constexpr std::array<std::pair<std::string_view, BuiltinFunction>, 2> kBuiltinFunctions = {{
    {"all", builtin_all},
    {"none", builtin_none},
}};

// --- The resolver proper ---

Resolved resolve(FilesetDiagnostics& diagnostics, const Converter& converter,
                 const ExpressionNode& node);

// Every child is resolved through here so that alias wrappers are peeled and errors are attributed
// to each alias.
Resolved resolve_caught(FilesetDiagnostics& diagnostics, const Converter& converter,
                        const ExpressionNode& node) {
  return catch_aliases(diagnostics, node, [&](FilesetDiagnostics& d, const ExpressionNode& n) {
    return resolve(d, converter, n);
  });
}

Resolved resolve(FilesetDiagnostics& diagnostics, const Converter& converter,
                 const ExpressionNode& node) {
  using namespace fileset_parser;
  const auto& v = node.kind.v;
  if (const auto text = dsl::literal_text(node)) {
    const auto [dir_text, glob_text] = split_glob_path(*text);
    auto dir = to_repo_path(converter, Base::kCwd, dir_text);
    if (!dir) return pattern_expression(std::unexpected(std::move(dir.error())), node.span);
    return pattern_expression(FilePattern::prefix_glob_at(std::move(*dir), glob_text, false),
                              node.span);
  }
  if (const auto* p = std::get_if<Pattern>(&v)) {
    // The value must be a string literal; "file:f()" fails here with "Expected string".
    auto value = dsl::expect_string_literal<FilesetParseError>("string", p->pattern->value);
    if (!value) return std::unexpected(std::move(value.error()));
    return pattern_expression(pattern_of_kind(converter, p->pattern->name, *value), node.span);
  }
  if (const auto* u = std::get_if<Unary>(&v)) {
    auto operand = resolve_caught(diagnostics, converter, *u->operand);
    if (!operand) return operand;
    // ~x is everything minus x.
    return FilesetExpression::difference(FilesetExpression::all(), std::move(*operand));
  }
  if (const auto* b = std::get_if<Binary>(&v)) {
    auto left = resolve_caught(diagnostics, converter, *b->left);
    if (!left) return left;
    auto right = resolve_caught(diagnostics, converter, *b->right);
    if (!right) return right;
    // Any operator other than kIntersection resolves to a difference.
    return b->op == BinaryOp::kIntersection
               ? FilesetExpression::intersection(std::move(*left), std::move(*right))
               : FilesetExpression::difference(std::move(*left), std::move(*right));
  }
  if (const auto* u = std::get_if<UnionAll>(&v)) {
    std::vector<FilesetExpression> items;
    // Items are resolved left to right, and the first failure discards the rest.
    for (const auto& item : u->nodes) {
      auto resolved = resolve_caught(diagnostics, converter, item);
      if (!resolved) return resolved;
      items.push_back(std::move(*resolved));
    }
    // union_all collapses an empty or single-item list.
    return FilesetExpression::union_all(std::move(items));
  }
  if (const auto* f = std::get_if<FunctionCall>(&v)) {
    const FunctionCallNode& call = *f->call;
    for (const auto& [name, function] : kBuiltinFunctions) {
      if (name == call.name) return function(diagnostics, converter, call);
    }
    // An unknown function is reported at its name span, with similarly named built-ins as
    // candidates.
    return std::unexpected(FilesetParseError::with_span(
        FilesetParseErrorKind::no_such_function(
            std::string(call.name), dsl_util::collect_similar(call.name, builtin_function_names())),
        call.name_span));
  }
  // Alias wrappers are taken off by catch_aliases before a node gets here.
  const auto& expanded = std::get<AliasExpanded>(v);
  // Any AliasExpanded node that reaches this point is peeled again through resolve_caught.
  return resolve_caught(diagnostics, converter, *expanded.node);
}

}  // namespace

std::vector<std::string_view> builtin_function_names() {
  std::vector<std::string_view> names;
  // Follows the order of kBuiltinFunctions.
  for (const auto& entry : kBuiltinFunctions) names.push_back(entry.first);
  return names;
}

std::expected<FilesetExpression, FilesetParseError> resolve_expression(
    FilesetDiagnostics& diagnostics, const Converter& converter, const ExpressionNode& node) {
  // Goes through resolve_caught so that aliases around the root node are handled too.
  return resolve_caught(diagnostics, converter, node);
}

}  // namespace vz_lib::fileset

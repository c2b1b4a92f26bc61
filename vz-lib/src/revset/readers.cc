// Readers of the non-revision arguments of built-in functions.
#include <fmt/format.h>

#include "revset/lowering_util.h"
#include "vz_lib/fileset_parser.h"
#include "vz_lib/revset.h"

namespace vz_lib::revset {

namespace {

namespace rp = revset_parser;
using string_pattern::StringExpression;
using string_pattern::StringPattern;
using StringResult = std::expected<StringExpression, RevsetParseError>;

// Reports the pattern error at the node's span and keeps the pattern parser's message as its
// source.
RevsetParseError invalid_pattern(string_pattern::StringPatternParseError e, const dsl_util::Span& span) {
  return expression_error("Invalid string pattern", span).with_source(make_error(e.message()));
}

// Declared ahead because read_bare_string recurses into operands through read_string.
StringResult read_string(RevsetDiagnostics& d, const ExpressionNode& node);

// Maps one parsed node to a StringExpression: a literal, a kind:"value" pattern, a negation, an
// intersection or difference, or a union list. Any other node kind is an "Invalid string
// expression" error at the node's span.
StringResult read_bare_string(RevsetDiagnostics& d, const ExpressionNode& node) {
  const auto& v = node.kind.v;
  // A bare word or string literal is read as a glob.
  if (const auto text = dsl::literal_text(node)) {
    auto p = StringPattern::glob(*text);
    if (!p) return std::unexpected(invalid_pattern(std::move(p.error()), node.span));
    return StringExpression::pattern(std::move(*p));
  }
  if (const auto* p = std::get_if<rp::Pattern>(&v)) {
    // The pattern's value must itself be a string literal; otherwise that error is returned as it
    // is.
    auto value = rp::expect_string_literal("string", p->pattern->value);
    if (!value) return std::unexpected(std::move(value.error()));
    // "glob" falls back to an exact match without glob characters, as a bare word does.
    auto pattern = p->pattern->name == "glob" ? StringPattern::glob(*value)
                                              : StringPattern::from_kind(p->pattern->name, *value);
    if (!pattern) return std::unexpected(invalid_pattern(std::move(pattern.error()), node.span));
    return StringExpression::pattern(std::move(*pattern));
  }
  if (const auto* u = std::get_if<rp::Unary>(&v)) {
    // The operand is read before the operator is checked, so an error inside the operand is
    // reported before an unsupported unary operator.
    auto x = read_string(d, *u->operand);
    if (!x) return x;
    if (u->op != rp::UnaryOp::kNegate) return std::unexpected(expression_error("Invalid string expression", node.span));
    return StringExpression::negated(std::move(*x));
  }
  if (const auto* b = std::get_if<rp::Binary>(&v)) {
    // Both sides are read left first before the operator is checked, so the earliest failing
    // operand's error wins.
    auto left = read_string(d, *b->left);
    if (!left) return left;
    auto right = read_string(d, *b->right);
    if (!right) return right;
    switch (b->op) {
      case rp::BinaryOp::kIntersection:
        return StringExpression::intersection(std::move(*left), std::move(*right));
      case rp::BinaryOp::kDifference:
        // Difference is stored as left intersected with the negated right.
        return StringExpression::intersection(std::move(*left), StringExpression::negated(std::move(*right)));
      default:
        return std::unexpected(expression_error("Invalid string expression", node.span));
    }
  }
  // Members are read in order, and the first failure is returned without reading the rest.
  if (const auto* u = std::get_if<rp::UnionAll>(&v)) {
    std::vector<StringExpression> items;
    items.reserve(u->nodes.size());
    for (const ExpressionNode& n : u->nodes) {
      auto x = read_string(d, n);
      if (!x) return x;
      items.push_back(std::move(*x));
    }
    return string_pattern::to_binary_expression(std::move(items));
  }
  return std::unexpected(expression_error("Invalid string expression", node.span));
}

// Every level of the recursion goes through with_alias_wrapping before the bare node is read.
StringResult read_string(RevsetDiagnostics& d, const ExpressionNode& node) {
  return with_alias_wrapping(d, node, [](RevsetDiagnostics& inner, const ExpressionNode& bare) {
    return read_bare_string(inner, bare);
  });
}

}  // namespace

// Public entry point for reading a string-pattern argument.
std::expected<StringExpression, RevsetParseError> expect_string_expression(RevsetDiagnostics& diagnostics,
                                                                           const ExpressionNode& node) {
  return read_string(diagnostics, node);
}

// Parses the node's source text as a fileset, expands fileset aliases with no local parameters,
// then resolves paths. A failure at any of these steps becomes an "In fileset expression" error at
// the node's span.
std::expected<fileset::FilesetExpression, RevsetParseError> expect_fileset_expression(
    RevsetDiagnostics& diagnostics, const ExpressionNode& node, const dsl_util::AliasesMap& fileset_aliases,
    const repo_path::RepoPathUiConverter& path_converter) {
  using Result = std::expected<fileset::FilesetExpression, RevsetParseError>;
  return with_alias_wrapping(diagnostics, node, [&](RevsetDiagnostics& d, const ExpressionNode& bare) -> Result {
    const auto fail = [&](fileset_parser::FilesetParseError e) {
      return expression_error("In fileset expression", bare.span).with_source(to_error_ptr(std::move(e)));
    };
    // The fileset is parsed again from the span's text rather than taken from the revset parse
    // tree.
    auto tree = fileset_parser::parse_program(bare.span.as_str());
    if (!tree) return std::unexpected(fail(std::move(tree.error())));
    const fileset_parser::AliasLocals no_locals;
    fileset_parser::AliasExpander expander(fileset_aliases, no_locals);
    auto expanded = expander.fold_expression(std::move(*tree));
    if (!expanded) return std::unexpected(fail(std::move(expanded.error())));
    fileset::FilesetDiagnostics warnings;
    auto set = fileset::resolve_expression(warnings, path_converter, *expanded);
    if (!set) return std::unexpected(fail(std::move(set.error())));
    // Resolution warnings reach the revset diagnostics only when resolution succeeds, because a
    // failure returns before this loop.
    for (auto& w : warnings.take()) {
      d.add(expression_error("In fileset expression", bare.span).with_source(to_error_ptr(std::move(w))));
    }
    return std::move(*set);
  });
}

// Accepts only the kind:"value" form, with the kind naming how the date is matched.
std::expected<time_util::DatePattern, RevsetParseError> expect_date_pattern(
    RevsetDiagnostics& diagnostics, const ExpressionNode& node, const time_util::DatePatternContext& context) {
  using Result = std::expected<time_util::DatePattern, RevsetParseError>;
  return with_alias_wrapping(diagnostics, node, [&](RevsetDiagnostics&, const ExpressionNode& bare) -> Result {
    // A bare literal is rejected because it does not say whether it means after or before.
    if (dsl::literal_text(bare)) {
      return std::unexpected(expression_error("Date pattern must specify 'after' or 'before'", bare.span));
    }
    const auto* p = std::get_if<rp::Pattern>(&bare.kind.v);
    if (!p) return std::unexpected(expression_error("Expected date pattern", bare.span));
    auto value = rp::expect_string_literal("string", p->pattern->value);
    if (!value) return std::unexpected(std::move(value.error()));
    // The pattern kind, the literal value and the context together decide how the date pattern is
    // built.
    auto pattern = time_util::DatePattern::from_text(p->pattern->name, *value, context);
    if (!pattern) {
      return std::unexpected(
          expression_error("Invalid date pattern", bare.span).with_source(to_error_ptr(std::move(pattern.error()))));
    }
    return *pattern;
  });
}

// Reads at most two positional arguments, name then remote, and also accepts remote as a keyword.
// Omitted arguments match everything, except that a missing remote excludes default_ignored_remote
// when one is given.
std::expected<std::pair<StringExpression, StringExpression>, RevsetParseError> parse_remote_refs_arguments(
    RevsetDiagnostics& diagnostics, const FunctionCallNode& call,
    const std::optional<std::string>& default_ignored_remote) {
  const auto fail = [&](std::string message, const dsl_util::Span& span) {
    return RevsetParseError::from(dsl_util::InvalidArguments{call.name, std::move(message), span});
  };
  // More than two positional arguments is an error reported over the whole argument span.
  if (call.args.size() > 2) return std::unexpected(fail(dsl_util::expected_arguments_message(0, 2), call.args_span));
  const ExpressionNode* name_arg = call.args.size() > 0 ? &call.args[0] : nullptr;
  const ExpressionNode* remote_arg = call.args.size() > 1 ? &call.args[1] : nullptr;
  // Only the keyword "remote" is accepted. Passing it after a second positional argument, or
  // passing it twice, is an error, because remote_arg is already set.
  for (const auto& kw : call.keyword_args) {
    const dsl_util::Span span = kw.name_span.to(kw.value.span);
    if (kw.name != "remote") return std::unexpected(fail(fmt::format("Unexpected keyword argument \"{}\"", kw.name), span));
    if (remote_arg) return std::unexpected(fail(fmt::format("Got multiple values for keyword \"{}\"", kw.name), span));
    remote_arg = &kw.value;
  }
  // A substring pattern of "" matches every name, so it serves as the default.
  const auto everything = [] { return StringExpression::pattern(StringPattern::substring("")); };
  StringExpression name = everything();
  if (name_arg) {
    auto e = expect_string_expression(diagnostics, *name_arg);
    if (!e) return std::unexpected(std::move(e.error()));
    name = std::move(*e);
  }
  StringExpression remote = everything();
  if (remote_arg) {
    auto e = expect_string_expression(diagnostics, *remote_arg);
    if (!e) return std::unexpected(std::move(e.error()));
    remote = std::move(*e);
  } else if (default_ignored_remote) {
    // Without an explicit remote, the default excludes exactly the configured remote name.
    remote = StringExpression::negated(StringExpression::pattern(StringPattern::exact(*default_ignored_remote)));
  }
  return std::pair{std::move(name), std::move(remote)};
}

}  // namespace vz_lib::revset

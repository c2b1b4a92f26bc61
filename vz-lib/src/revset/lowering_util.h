// Shared steps of lowering and the argument readers: reading a node beneath
// its alias wrappers with the warnings and the error wrapped once per alias,
// the Expression error, lowering a list of arguments, and the balanced union
// of a list.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dsl/alias_unwrap.h"
#include "vz_lib/revset.h"

namespace vz_lib::revset {

// Calls `read`(diagnostics, node beneath the wrappers). Without wrappers the
// caller's diagnostics are used as they are; with wrappers `read` gets a
// fresh list whose warnings, and the error if any, are wrapped innermost
// alias first before they reach the caller.
template <typename Read>
auto with_alias_wrapping(RevsetDiagnostics& diagnostics, const ExpressionNode& node, Read&& read)
    -> decltype(read(diagnostics, node)) {
  if (!std::holds_alternative<revset_parser::AliasExpanded>(node.kind.v)) return read(diagnostics, node);
  const auto where = dsl::unwrap_aliases(node);
  RevsetDiagnostics inner;
  auto result = read(inner, *where.node);
  for (RevsetParseError& warning : inner.take()) diagnostics.add(dsl::wrap_in_aliases(std::move(warning), where));
  if (!result) return std::unexpected(dsl::wrap_in_aliases(std::move(result.error()), where));
  return result;
}

// The Expression error with `text` at `span`.
inline RevsetParseError expression_error(std::string text, const dsl_util::Span& span) {
  return RevsetParseError::with_span(revset_parser::RevsetParseErrorKind::expression(std::move(text)), span);
}

// The nodes lowered left to right; the first error stops.
std::expected<std::vector<UserExpressionPtr>, RevsetParseError> lower_all(RevsetDiagnostics& diagnostics,
                                                                         std::span<const ExpressionNode> nodes,
                                                                         const LoweringContext& context);

// to_binary_expression with none and union.
UserExpressionPtr union_all(std::span<const UserExpressionPtr> items);

}  // namespace vz_lib::revset

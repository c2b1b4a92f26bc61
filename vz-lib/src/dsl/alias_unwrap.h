// Reading a node beneath the alias wrappers that alias expansion put around
// it, and wrapping an error raised there once per alias, innermost first,
// so that the outermost alias is the error's top layer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/dsl_util.h"

namespace vz_lib::dsl {

template <typename Kind>
struct Unwrapped {
  const dsl_util::ExpressionNode<Kind>* node;
  std::vector<std::pair<dsl_util::AliasId, dsl_util::Span>> aliases;  // outermost first
};

template <typename Kind>
Unwrapped<Kind> unwrap_aliases(const dsl_util::ExpressionNode<Kind>& node) {
  Unwrapped<Kind> out{&node, {}};
  while (const auto* e = std::get_if<dsl_util::AliasExpanded<Kind>>(&out.node->kind.v)) {
    out.aliases.emplace_back(e->id, out.node->span);
    out.node = &*e->node;
  }
  return out;
}

template <typename Error, typename Kind>
Error wrap_in_aliases(Error error, const Unwrapped<Kind>& where) {
  for (auto it = where.aliases.rbegin(); it != where.aliases.rend(); ++it) {
    error = Error::within_alias_expansion(std::move(error), it->first, it->second);
  }
  return error;
}

// The text of an Identifier or String node.
template <typename Kind>
std::optional<std::string_view> literal_text(const dsl_util::ExpressionNode<Kind>& node) {
  if (const auto* id = std::get_if<dsl_util::Identifier>(&node.kind.v)) return id->name;
  if (const auto* s = std::get_if<dsl_util::String>(&node.kind.v)) return std::string_view(s->value);
  return std::nullopt;
}

// The text of the node beneath its aliases, else the Expression error
// "Expected {type_name}" at the innermost node, wrapped per alias.
template <typename Error, typename Kind>
std::expected<std::string_view, Error> expect_string_literal(std::string_view type_name,
                                                             const dsl_util::ExpressionNode<Kind>& node) {
  const Unwrapped<Kind> where = unwrap_aliases(node);
  if (const auto text = literal_text(*where.node)) return *text;
  return std::unexpected(wrap_in_aliases(
      Error::with_span(Error::KindType::expression(std::string("Expected ") + std::string(type_name)),
                       where.node->span),
      where));
}

}  // namespace vz_lib::dsl

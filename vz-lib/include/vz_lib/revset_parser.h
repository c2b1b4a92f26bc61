// The revision-set language up to its parse tree: the grammar's rules, the
// node kinds, string literals, the parse error with its kinds, and the
// readers of literal arguments through alias wrappers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vz_lib/alias_expander.h"
#include "vz_lib/dsl_util.h"
#include "vz_lib/error.h"
#include "vz_lib/located_error.h"
#include "vz_lib/parse_error.h"

namespace vz_lib::revset_parser {

using dsl_util::Span;

// The rules of the grammar, in the order syntax errors list them.
enum class Rule : uint16_t {
  EOI,
  whitespace,
  identifier_part,
  identifier,
  strict_identifier_part,
  strict_identifier,
  symbol,
  string_escape,
  string_content_char,
  string_content,
  string_literal,
  raw_string_content,
  raw_string_literal,
  at_op,
  pattern_kind_op,
  parents_op,
  children_op,
  compat_parents_op,
  dag_range_op,
  dag_range_pre_op,
  dag_range_post_op,
  dag_range_all_op,
  compat_dag_range_op,
  compat_dag_range_pre_op,
  compat_dag_range_post_op,
  range_op,
  range_pre_op,
  range_post_op,
  range_all_op,
  range_ops,
  range_pre_ops,
  range_post_ops,
  range_all_ops,
  negate_op,
  union_op,
  intersection_op,
  difference_op,
  compat_add_op,
  compat_sub_op,
  infix_op,
  function,
  function_name,
  keyword_argument,
  argument,
  function_arguments,
  formal_parameters,
  pattern,
  pattern_value_expression,
  primary,
  neighbors_expression,
  range_expression,
  expression,
  program,
  symbol_name,
  function_alias_declaration,
  pattern_alias_declaration,
  alias_declaration,
};
inline constexpr int kRuleCount = 57;

// The rule's name, as syntax errors show it.
std::string_view rule_name(Rule rule);
// The operator text of an operator rule.
std::optional<std::string_view> to_symbol(Rule rule);
// Whether the rule is an operator of the older notation.
bool is_compat_rule(Rule rule);
// The message of a syntax error from the rules expected and found at its
// position (each list sorted by rule, each rule once): compat rules are
// never offered, and each operator text is named once per list.
std::string rename_rules_in_syntax_error(const std::vector<Rule>& expected,
                                         const std::vector<Rule>& unexpected);

// --- Parse trees -------------------------------------------------------------

struct ExpressionKind;
using ExpressionNode = dsl_util::ExpressionNode<ExpressionKind>;
using FunctionCallNode = dsl_util::FunctionCallNode<ExpressionKind>;
using KeywordArgument = dsl_util::KeywordArgument<ExpressionKind>;
using PatternNode = dsl_util::PatternNode<ExpressionKind>;

enum class UnaryOp { kNegate, kDagRangePre, kDagRangePost, kRangePre, kRangePost, kParents, kChildren };
enum class BinaryOp { kIntersection, kDifference, kDagRange, kRange };

using Identifier = dsl_util::Identifier;
using String = dsl_util::String;
using Pattern = dsl_util::Pattern<ExpressionKind>;
struct RemoteSymbol {
  std::string name;
  std::string remote;
};
struct AtWorkspace {
  std::string name;
};
struct AtCurrentWorkspace {};
struct DagRangeAll {};
struct RangeAll {};
using Unary = dsl_util::Unary<UnaryOp, ExpressionKind>;
using Binary = dsl_util::Binary<BinaryOp, ExpressionKind>;
using UnionAll = dsl_util::UnionAll<ExpressionKind>;
using FunctionCall = dsl_util::FunctionCall<ExpressionKind>;
using AliasExpanded = dsl_util::AliasExpanded<ExpressionKind>;

struct ExpressionKind {
  std::variant<Identifier, String, Pattern, RemoteSymbol, AtWorkspace, AtCurrentWorkspace,
               DagRangeAll, RangeAll, Unary, Binary, UnionAll, FunctionCall, AliasExpanded>
      v;
};

// A compact rendering of a tree with its spans, for tests and the driver:
// Binary(Intersection)@0..5[Identifier("x")@0..1, Identifier("y")@4..5].
std::string debug_tree(const ExpressionNode& node);

// --- Errors ----------------------------------------------------------------------

struct RevsetParseErrorKind {
  enum class Tag {
    kSyntaxError,
    kNotPrefixOperator,
    kNotPostfixOperator,
    kNotInfixOperator,
    kNoSuchFunction,
    kInvalidFunctionArguments,
    kFsPathWithoutWorkspace,
    kWorkingCopyWithoutWorkspace,
    kRedefinedFunctionParameter,
    kExpression,
    kInAliasExpansion,
    kInParameterExpansion,
    kRecursiveAlias,
  };
  Tag tag;
  std::string op;           // operator kinds
  std::string similar_op;   // operator kinds
  std::string description;  // operator kinds
  std::string name;         // kNoSuchFunction, kInvalidFunctionArguments
  std::vector<std::string> candidates;  // kNoSuchFunction
  std::string message;  // kInvalidFunctionArguments; the one text of the text kinds

  static RevsetParseErrorKind simple(Tag tag) { return {tag, {}, {}, {}, {}, {}, {}}; }
  static RevsetParseErrorKind text(Tag tag, std::string text) {
    return {tag, {}, {}, {}, {}, {}, std::move(text)};
  }
  static RevsetParseErrorKind operator_error(Tag tag, std::string op, std::string similar_op,
                                             std::string description) {
    return {tag, std::move(op), std::move(similar_op), std::move(description), {}, {}, {}};
  }
  static RevsetParseErrorKind invalid_arguments(std::string name, std::string message) {
    return {Tag::kInvalidFunctionArguments, {}, {}, {}, std::move(name), {}, std::move(message)};
  }
  static RevsetParseErrorKind no_such_function(std::string name,
                                               std::vector<std::string> candidates) {
    return {Tag::kNoSuchFunction, {}, {}, {}, std::move(name), std::move(candidates), {}};
  }

  // The kind's text, e.g. "`^` is not a postfix operator".
  std::string message_text() const;
  std::string debug_string() const;

  static constexpr std::string_view kErrorName = "RevsetParseError";
  static RevsetParseErrorKind syntax_error() { return simple(Tag::kSyntaxError); }
  static RevsetParseErrorKind expression(std::string text) {
    return RevsetParseErrorKind::text(Tag::kExpression, std::move(text));
  }
  static RevsetParseErrorKind alias_expansion(std::string id, bool is_parameter) {
    return text(is_parameter ? Tag::kInParameterExpansion : Tag::kInAliasExpansion, std::move(id));
  }
  static RevsetParseErrorKind recursive_alias(std::string id) {
    return text(Tag::kRecursiveAlias, std::move(id));
  }
};

using RevsetParseError = dsl_util::ParseError<RevsetParseErrorKind>;

// --- Parsing ---------------------------------------------------------------------

struct ParseOptions {
  // Remember neighbour expressions per position (off only to compare).
  bool memoize = true;
  // Read the texts that allow it in one pass, building the tree as it reads,
  // and run the grammar only for the others (off only to compare).
  bool one_pass = true;
};

// The tree of a whole revision-set text. Nesting of parentheses, calls and
// pattern values beyond 256, or a tree deeper than 1000, is the Expression
// error "Expression is nested too deeply".
std::expected<ExpressionNode, RevsetParseError> parse_program(std::string_view text,
                                                              ParseOptions options = {});

// Whether the rule `identifier` matches all of `text`.
bool is_identifier(std::string_view text);

// Literal arguments beneath alias wrappers: the text of an Identifier or
// String, else "Expected {type_name}" at the innermost node, wrapped once per
// alias.
std::expected<std::string_view, RevsetParseError> expect_string_literal(
    std::string_view type_name, const ExpressionNode& node);
// A decimal unsigned 64-bit integer with an optional leading "+".
std::expected<uint64_t, RevsetParseError> expect_integer_literal(std::string_view type_name,
                                                                 const ExpressionNode& node);

// The language as the alias expander sees it.
struct ParserLanguage {
  static std::expected<ExpressionNode, RevsetParseError> parse_program(std::string_view text) {
    return revset_parser::parse_program(text);
  }
};
using AliasExpander = dsl_util::AliasExpander<ExpressionKind, RevsetParseError, ParserLanguage>;
using AliasLocals = dsl_util::AliasLocals<ExpressionKind>;

}  // namespace vz_lib::revset_parser

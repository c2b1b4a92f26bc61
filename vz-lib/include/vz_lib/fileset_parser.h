// The file-set language up to its parse tree: the grammar's rules, the node
// kinds, and the parse error with its kinds.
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
#include "vz_lib/parse_error.h"

namespace vz_lib::fileset_parser {

using dsl_util::Span;

// The rules of the grammar, in the order syntax errors list them. Seven
// (bare_string, formal_parameters, bare_string_pattern,
// program_or_bare_string and the three alias declarations) have no
// definition; they keep their places in the order.
enum class Rule : uint16_t {
  EOI,
  whitespace,
  identifier,
  strict_identifier_part,
  strict_identifier,
  bare_string,
  string_escape,
  string_content_char,
  string_content,
  string_literal,
  raw_string_content,
  raw_string_literal,
  pattern_kind_op,
  negate_op,
  union_op,
  intersection_op,
  difference_op,
  prefix_ops,
  infix_ops,
  function,
  function_name,
  function_arguments,
  formal_parameters,
  pattern,
  bare_string_pattern,
  primary,
  expression,
  program,
  program_or_bare_string,
  function_alias_declaration,
  pattern_alias_declaration,
  alias_declaration,
};
inline constexpr int kRuleCount = 32;

std::string_view rule_name(Rule rule);
// ":" for pattern_kind_op, "~" for negate_op and difference_op, "|" for
// union_op, "&" for intersection_op.
std::optional<std::string_view> to_symbol(Rule rule);
// The message of a syntax error: every rule named (by its operator text in
// backticks or its name in angle brackets), none dropped or merged.
std::string rename_rules_in_syntax_error(const std::vector<Rule>& expected,
                                         const std::vector<Rule>& unexpected);

// --- Parse trees -------------------------------------------------------------

struct ExpressionKind;
using ExpressionNode = dsl_util::ExpressionNode<ExpressionKind>;
using FunctionCallNode = dsl_util::FunctionCallNode<ExpressionKind>;
using PatternNode = dsl_util::PatternNode<ExpressionKind>;

enum class UnaryOp { kNegate };
enum class BinaryOp { kIntersection, kDifference };

using Identifier = dsl_util::Identifier;
using String = dsl_util::String;
using Pattern = dsl_util::Pattern<ExpressionKind>;
using Unary = dsl_util::Unary<UnaryOp, ExpressionKind>;
using Binary = dsl_util::Binary<BinaryOp, ExpressionKind>;
using UnionAll = dsl_util::UnionAll<ExpressionKind>;
using FunctionCall = dsl_util::FunctionCall<ExpressionKind>;
using AliasExpanded = dsl_util::AliasExpanded<ExpressionKind>;

struct ExpressionKind {
  std::variant<Identifier, String, Pattern, Unary, Binary, UnionAll, FunctionCall, AliasExpanded> v;
};

// A compact rendering of a tree with its spans, for tests and the driver.
std::string debug_tree(const ExpressionNode& node);

// --- Errors ----------------------------------------------------------------------

struct FilesetParseErrorKind {
  enum class Tag {
    kSyntaxError,
    kNoSuchFunction,
    kInvalidArguments,
    kRedefinedFunctionParameter,
    kExpression,
    kInAliasExpansion,
    kInParameterExpansion,
    kRecursiveAlias,
  };
  Tag tag;
  std::string name;                     // kNoSuchFunction, kInvalidArguments
  std::vector<std::string> candidates;  // kNoSuchFunction
  std::string message;  // kInvalidArguments; the one text of the text kinds

  static FilesetParseErrorKind text(Tag tag, std::string text) {
    return {tag, {}, {}, std::move(text)};
  }
  static FilesetParseErrorKind expression(std::string message) {
    return text(Tag::kExpression, std::move(message));
  }
  static FilesetParseErrorKind no_such_function(std::string name,
                                                std::vector<std::string> candidates) {
    return {Tag::kNoSuchFunction, std::move(name), std::move(candidates), {}};
  }

  std::string message_text() const;
  std::string debug_string() const;

  static constexpr std::string_view kErrorName = "FilesetParseError";
  static FilesetParseErrorKind syntax_error() { return {Tag::kSyntaxError, {}, {}, {}}; }
  static FilesetParseErrorKind invalid_arguments(std::string name, std::string message) {
    return {Tag::kInvalidArguments, std::move(name), {}, std::move(message)};
  }
  static FilesetParseErrorKind alias_expansion(std::string id, bool is_parameter) {
    return text(is_parameter ? Tag::kInParameterExpansion : Tag::kInAliasExpansion,
                     std::move(id));
  }
  static FilesetParseErrorKind recursive_alias(std::string id) {
    return text(Tag::kRecursiveAlias, std::move(id));
  }
};

using FilesetParseError = dsl_util::ParseError<FilesetParseErrorKind>;

// --- Parsing ---------------------------------------------------------------------

// The tree of a whole file-set text. Nesting of parentheses, calls and
// pattern values beyond 256, or a tree deeper than 1000, is the Expression
// error "Expression is nested too deeply".
std::expected<ExpressionNode, FilesetParseError> parse_program(std::string_view text);

// The language as the alias expander sees it.
struct ParserLanguage {
  static std::expected<ExpressionNode, FilesetParseError> parse_program(std::string_view text) {
    return fileset_parser::parse_program(text);
  }
};
using AliasExpander = dsl_util::AliasExpander<ExpressionKind, FilesetParseError, ParserLanguage>;
using AliasLocals = dsl_util::AliasLocals<ExpressionKind>;

}  // namespace vz_lib::fileset_parser

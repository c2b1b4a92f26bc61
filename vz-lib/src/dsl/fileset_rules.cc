// Names and operator texts of the file-set rules, the wording of its syntax
// errors, and the texts of its error kinds.
#include <fmt/format.h>

#include <array>

#include "dsl/tree_building.h"
#include "util/text_util.h"
#include "vz_lib/fileset_parser.h"

namespace vz_lib::fileset_parser {
namespace {

constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
    "EOI",
    "whitespace",
    "identifier",
    "strict_identifier_part",
    "strict_identifier",
    "bare_string",
    "string_escape",
    "string_content_char",
    "string_content",
    "string_literal",
    "raw_string_content",
    "raw_string_literal",
    "pattern_kind_op",
    "negate_op",
    "union_op",
    "intersection_op",
    "difference_op",
    "prefix_ops",
    "infix_ops",
    "function",
    "function_name",
    "function_arguments",
    "formal_parameters",
    "pattern",
    "bare_string_pattern",
    "primary",
    "expression",
    "program",
    "program_or_bare_string",
    "function_alias_declaration",
    "pattern_alias_declaration",
    "alias_declaration",
};

std::vector<std::string> rule_items(const std::vector<Rule>& rules) {
  std::vector<std::string> items;
  for (const Rule r : rules) {
    const auto symbol = to_symbol(r);
    items.push_back(symbol ? fmt::format("`{}`", *symbol) : fmt::format("<{}>", rule_name(r)));
  }
  return items;
}

}  // namespace

std::string_view rule_name(Rule rule) { return kRuleNames[static_cast<size_t>(rule)]; }

std::optional<std::string_view> to_symbol(Rule rule) {
  switch (rule) {
    case Rule::pattern_kind_op: return ":";
    case Rule::negate_op:
    case Rule::difference_op: return "~";
    case Rule::union_op: return "|";
    case Rule::intersection_op: return "&";
    default: return std::nullopt;
  }
}

std::string rename_rules_in_syntax_error(const std::vector<Rule>& expected,
                                         const std::vector<Rule>& unexpected) {
  return dsl::syntax_error_message(rule_items(unexpected), rule_items(expected));
}

std::string FilesetParseErrorKind::message_text() const {
  switch (tag) {
    case Tag::kSyntaxError: return "Syntax error";
    case Tag::kNoSuchFunction: return fmt::format("Function `{}` doesn't exist", name);
    case Tag::kInvalidArguments: return fmt::format("Function `{}`: {}", name, message);
    case Tag::kRedefinedFunctionParameter: return "Redefinition of function parameter";
    case Tag::kExpression: return message;
    case Tag::kInAliasExpansion: return fmt::format("In alias `{}`", message);
    case Tag::kInParameterExpansion: return fmt::format("In function parameter `{}`", message);
    case Tag::kRecursiveAlias: return fmt::format("Alias `{}` expanded recursively", message);
  }
  return {};
}

std::string FilesetParseErrorKind::debug_string() const {
  switch (tag) {
    case Tag::kSyntaxError: return "SyntaxError";
    case Tag::kNoSuchFunction: {
      std::vector<std::string> quoted;
      for (const auto& c : candidates) quoted.push_back(debug_quote(c));
      return fmt::format("NoSuchFunction {{ name: {}, candidates: [{}] }}", debug_quote(name),
                         fmt::join(quoted, ", "));
    }
    case Tag::kInvalidArguments:
      return fmt::format("InvalidArguments {{ name: {}, message: {} }}", debug_quote(name),
                         debug_quote(message));
    case Tag::kRedefinedFunctionParameter: return "RedefinedFunctionParameter";
    case Tag::kExpression: return fmt::format("Expression({})", debug_quote(message));
    case Tag::kInAliasExpansion: return fmt::format("InAliasExpansion({})", debug_quote(message));
    case Tag::kInParameterExpansion:
      return fmt::format("InParameterExpansion({})", debug_quote(message));
    case Tag::kRecursiveAlias: return fmt::format("RecursiveAlias({})", debug_quote(message));
  }
  return {};
}

}  // namespace vz_lib::fileset_parser

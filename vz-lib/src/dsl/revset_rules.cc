// Names and operator texts of the revision-set rules, the wording of its
// syntax errors, and its parse error type.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "dsl/tree_building.h"
#include "util/text_util.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::revset_parser {
namespace {

constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
    "EOI",
    "whitespace",
    "identifier_part",
    "identifier",
    "strict_identifier_part",
    "strict_identifier",
    "symbol",
    "string_escape",
    "string_content_char",
    "string_content",
    "string_literal",
    "raw_string_content",
    "raw_string_literal",
    "at_op",
    "pattern_kind_op",
    "parents_op",
    "children_op",
    "compat_parents_op",
    "dag_range_op",
    "dag_range_pre_op",
    "dag_range_post_op",
    "dag_range_all_op",
    "compat_dag_range_op",
    "compat_dag_range_pre_op",
    "compat_dag_range_post_op",
    "range_op",
    "range_pre_op",
    "range_post_op",
    "range_all_op",
    "range_ops",
    "range_pre_ops",
    "range_post_ops",
    "range_all_ops",
    "negate_op",
    "union_op",
    "intersection_op",
    "difference_op",
    "compat_add_op",
    "compat_sub_op",
    "infix_op",
    "function",
    "function_name",
    "keyword_argument",
    "argument",
    "function_arguments",
    "formal_parameters",
    "pattern",
    "pattern_value_expression",
    "primary",
    "neighbors_expression",
    "range_expression",
    "expression",
    "program",
    "symbol_name",
    "function_alias_declaration",
    "pattern_alias_declaration",
    "alias_declaration",
};

}  // namespace

std::string_view rule_name(Rule rule) { return kRuleNames[static_cast<size_t>(rule)]; }

std::optional<std::string_view> to_symbol(Rule rule) {
  switch (rule) {
    case Rule::at_op: return "@";
    case Rule::pattern_kind_op: return ":";
    case Rule::parents_op: return "-";
    case Rule::children_op: return "+";
    case Rule::compat_parents_op: return "^";
    case Rule::dag_range_op:
    case Rule::dag_range_pre_op:
    case Rule::dag_range_post_op:
    case Rule::dag_range_all_op: return "::";
    case Rule::compat_dag_range_op:
    case Rule::compat_dag_range_pre_op:
    case Rule::compat_dag_range_post_op: return ":";
    case Rule::range_op:
    case Rule::range_pre_op:
    case Rule::range_post_op:
    case Rule::range_all_op: return "..";
    case Rule::negate_op: return "~";
    case Rule::union_op: return "|";
    case Rule::intersection_op: return "&";
    case Rule::difference_op: return "~";
    case Rule::compat_add_op: return "+";
    case Rule::compat_sub_op: return "-";
    default: return std::nullopt;
  }
}

bool is_compat_rule(Rule rule) {
  switch (rule) {
    case Rule::compat_parents_op:
    case Rule::compat_dag_range_op:
    case Rule::compat_dag_range_pre_op:
    case Rule::compat_dag_range_post_op:
    case Rule::compat_add_op:
    case Rule::compat_sub_op: return true;
    default: return false;
  }
}

namespace {

// Each rule as its operator text in backticks or its name in angle
// brackets, an operator text only once.
std::vector<std::string> rule_items(const std::vector<Rule>& rules, bool drop_compat) {
  std::vector<std::string> items;
  std::vector<std::string_view> symbols;
  for (const Rule r : rules) {
    if (drop_compat && is_compat_rule(r)) continue;
    if (const auto symbol = to_symbol(r)) {
      if (std::find(symbols.begin(), symbols.end(), *symbol) != symbols.end()) continue;
      symbols.push_back(*symbol);
      items.push_back(fmt::format("`{}`", *symbol));
    } else {
      items.push_back(fmt::format("<{}>", rule_name(r)));
    }
  }
  return items;
}

}  // namespace

std::string rename_rules_in_syntax_error(const std::vector<Rule>& expected,
                                         const std::vector<Rule>& unexpected) {
  return dsl::syntax_error_message(rule_items(unexpected, false), rule_items(expected, true));
}

std::string RevsetParseErrorKind::message_text() const {
  using T = Tag;
  switch (tag) {
    case T::kSyntaxError: return "Syntax error";
    case T::kNotPrefixOperator: return fmt::format("`{}` is not a prefix operator", op);
    case T::kNotPostfixOperator: return fmt::format("`{}` is not a postfix operator", op);
    case T::kNotInfixOperator: return fmt::format("`{}` is not an infix operator", op);
    case T::kNoSuchFunction: return fmt::format("Function `{}` doesn't exist", name);
    case T::kInvalidFunctionArguments: return fmt::format("Function `{}`: {}", name, message);
    case T::kFsPathWithoutWorkspace: return "Cannot resolve file pattern without workspace";
    case T::kWorkingCopyWithoutWorkspace: return "Cannot resolve `@` without workspace";
    case T::kRedefinedFunctionParameter: return "Redefinition of function parameter";
    case T::kExpression: return message;
    case T::kInAliasExpansion: return fmt::format("In alias `{}`", message);
    case T::kInParameterExpansion: return fmt::format("In function parameter `{}`", message);
    case T::kRecursiveAlias: return fmt::format("Alias `{}` expanded recursively", message);
  }
  return {};
}

std::string RevsetParseErrorKind::debug_string() const {
  using T = Tag;
  switch (tag) {
    case T::kSyntaxError: return "SyntaxError";
    case T::kNotPrefixOperator:
    case T::kNotPostfixOperator:
    case T::kNotInfixOperator:
      return fmt::format("{} {{ op: {}, similar_op: {}, description: {} }}",
                         tag == T::kNotPrefixOperator    ? "NotPrefixOperator"
                         : tag == T::kNotPostfixOperator ? "NotPostfixOperator"
                                                         : "NotInfixOperator",
                         debug_quote(op), debug_quote(similar_op), debug_quote(description));
    case T::kNoSuchFunction: {
      std::vector<std::string> quoted;
      for (const auto& c : candidates) quoted.push_back(debug_quote(c));
      return fmt::format("NoSuchFunction {{ name: {}, candidates: [{}] }}", debug_quote(name),
                         fmt::join(quoted, ", "));
    }
    case T::kInvalidFunctionArguments:
      return fmt::format("InvalidFunctionArguments {{ name: {}, message: {} }}", debug_quote(name),
                         debug_quote(message));
    case T::kFsPathWithoutWorkspace: return "FsPathWithoutWorkspace";
    case T::kWorkingCopyWithoutWorkspace: return "WorkingCopyWithoutWorkspace";
    case T::kRedefinedFunctionParameter: return "RedefinedFunctionParameter";
    case T::kExpression: return fmt::format("Expression({})", debug_quote(message));
    case T::kInAliasExpansion: return fmt::format("InAliasExpansion({})", debug_quote(message));
    case T::kInParameterExpansion:
      return fmt::format("InParameterExpansion({})", debug_quote(message));
    case T::kRecursiveAlias: return fmt::format("RecursiveAlias({})", debug_quote(message));
  }
  return {};
}

}  // namespace vz_lib::revset_parser

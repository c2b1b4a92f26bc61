// Names and operator texts of the revision-set rules, the wording of its
// syntax errors, and its parse error type.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "dsl/error_rendering.h"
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

// No bounds check: the cast value is used as the index directly, so rule must be below kRuleCount,
// and kRuleNames must list the names in the enum's order.
std::string_view rule_name(Rule rule) { return kRuleNames[static_cast<size_t>(rule)]; }

// Gives the source text of an operator rule and nullopt for every other rule. Texts are not
// unique: the four dag-range rules share "::", the three compat dag-range rules share ":" with
// pattern_kind_op, "~" is both negate and difference, and "+" and "-" each serve a neighbour
// operator and a compat one.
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

// True for exactly the six compat_ rules, whose texts overlap other operators;
// rename_rules_in_syntax_error hands it to dsl::rule_items for the expected list only.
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

// The kinds both languages have; none for those of this language alone.
std::optional<dsl::SharedErrorKind> shared_kind(RevsetParseErrorKind::Tag tag) {
  return dsl::shared_error_kind(tag, RevsetParseErrorKind::Tag::kInvalidFunctionArguments);
}

}  // namespace

// Takes expected before unexpected, the order grammar_failure_error's rename call uses, and passes
// them to dsl::syntax_error_message in the reverse order it wants.
std::string rename_rules_in_syntax_error(const std::vector<Rule>& expected,
                                         const std::vector<Rule>& unexpected) {
  // The unexpected list gets a predicate that is false for every rule, so only the expected list
  // is filtered with is_compat_rule.
  return dsl::syntax_error_message(dsl::rule_items(unexpected, true, [](Rule) { return false; }),
                                   dsl::rule_items(expected, true, is_compat_rule));
}

std::string RevsetParseErrorKind::message_text() const {
  using T = Tag;
  // Kinds shared with the other language are worded by dsl::shared_error_message from the name,
  // candidates and message fields; the switch covers only this language's own kinds, and any other
  // tag yields an empty string.
  if (const auto shared = shared_kind(tag)) return dsl::shared_error_message(*shared, {name, candidates, message});
  switch (tag) {
    case T::kNotPrefixOperator: return fmt::format("`{}` is not a prefix operator", op);
    case T::kNotPostfixOperator: return fmt::format("`{}` is not a postfix operator", op);
    case T::kNotInfixOperator: return fmt::format("`{}` is not an infix operator", op);
    case T::kFsPathWithoutWorkspace: return "Cannot resolve file pattern without workspace";
    case T::kWorkingCopyWithoutWorkspace: return "Cannot resolve `@` without workspace";
    default: return {};
  }
}

// Mirrors message_text: shared kinds go to dsl::shared_error_debug_string, which is given the name
// to print for the invalid-arguments kind.
std::string RevsetParseErrorKind::debug_string() const {
  using T = Tag;
  if (const auto shared = shared_kind(tag)) {
    return dsl::shared_error_debug_string(*shared, "InvalidFunctionArguments", {name, candidates, message});
  }
  switch (tag) {
    case T::kNotPrefixOperator:
    case T::kNotPostfixOperator:
    case T::kNotInfixOperator:
      // The three operator kinds share one layout and differ only in the name the ternary picks;
      // {{ and }} are fmt's escapes for literal braces, so kNotInfixOperator renders as
      // NotInfixOperator { op: ..., similar_op: ..., description: ... } with each field passed
      // through debug_quote.
      return fmt::format("{} {{ op: {}, similar_op: {}, description: {} }}",
                         tag == T::kNotPrefixOperator    ? "NotPrefixOperator"
                         : tag == T::kNotPostfixOperator ? "NotPostfixOperator"
                                                         : "NotInfixOperator",
                         debug_quote(op), debug_quote(similar_op), debug_quote(description));
    case T::kFsPathWithoutWorkspace: return "FsPathWithoutWorkspace";
    case T::kWorkingCopyWithoutWorkspace: return "WorkingCopyWithoutWorkspace";
    default: return {};
  }
}

}  // namespace vz_lib::revset_parser

// Names and operator texts of the file-set rules, the wording of its syntax
// errors, and the texts of its error kinds.
#include <array>

#include "dsl/error_rendering.h"
#include "vz_lib/fileset_parser.h"

namespace vz_lib::fileset_parser {
namespace {

// Indexed by Rule's numeric value, so the entries must stay in the enum's declaration order.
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

// Every kind is one both languages have.
dsl::SharedErrorKind shared_kind(FilesetParseErrorKind::Tag tag) {
  // The result is dereferenced directly, relying on every tag of this language having a shared
  // counterpart; kInvalidArguments is named as this enum's arguments variant.
  return *dsl::shared_error_kind(tag, FilesetParseErrorKind::Tag::kInvalidArguments);
}

}  // namespace

// No bounds check: `rule` must be one of the kRuleCount declared values.
std::string_view rule_name(Rule rule) { return kRuleNames[static_cast<size_t>(rule)]; }

// Per the test messages, rules with a symbol are worded as that symbol in backticks and others as
// <rule_name>. Negation and difference share `~`.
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
  // Nothing is filtered out, so every recorded rule is worded, as in "expected <EOI>, `|`, `&`, or
  // `~`".
  const auto keep_all = [](Rule) { return false; };
  return dsl::syntax_error_message(dsl::rule_items(unexpected, false, keep_all),
                                   dsl::rule_items(expected, false, keep_all));
}

std::string FilesetParseErrorKind::message_text() const {
  return dsl::shared_error_message(shared_kind(tag), {name, candidates, message});
}

std::string FilesetParseErrorKind::debug_string() const {
  // Only the debug form spells out the arguments variant, as InvalidArguments.
  return dsl::shared_error_debug_string(shared_kind(tag), "InvalidArguments", {name, candidates, message});
}

}  // namespace vz_lib::fileset_parser

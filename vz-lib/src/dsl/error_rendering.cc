/*
 * Builds the English wording of parse errors shared by both languages. Rule items are joined into
 * a list, a syntax error is phrased from its unexpected and expected items, and the message and
 * debug text of each shared error kind is formatted from the given fields.
 */
#include "dsl/error_rendering.h"

#include <fmt/format.h>

#include "util/text_util.h"

namespace vz_lib::dsl {

// Lists of three or more get a comma before "or", e.g. "a, b, or c"; an empty list gives "".
std::string join_rule_items(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  if (items.size() == 1) return items[0];
  if (items.size() == 2) return items[0] + " or " + items[1];
  std::string out;
  // Joins every item but the last, which is appended after ", or ".
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out + ", or " + items.back();
}

std::string syntax_error_message(const std::vector<std::string>& unexpected,
                                 const std::vector<std::string>& expected) {
  // When both lists are given, both parts appear, separated by "; ".
  if (!unexpected.empty() && !expected.empty()) {
    return "unexpected " + join_rule_items(unexpected) + "; expected " + join_rule_items(expected);
  }
  if (!unexpected.empty()) return "unexpected " + join_rule_items(unexpected);
  if (!expected.empty()) return "expected " + join_rule_items(expected);
  return "unknown parsing error";
}

// An operator renders in backticks, e.g. "`~`", and a rule name in angle brackets, e.g.
// "<expression>".
std::string symbol_item(std::string_view symbol) { return fmt::format("`{}`", symbol); }
std::string name_item(std::string_view name) { return fmt::format("<{}>", name); }

// NoSuchFunction and InvalidArguments read `name`, InvalidArguments also reads `message`, and the
// remaining text kinds use `message` alone. `candidates` is not used in the message.
std::string shared_error_message(SharedErrorKind kind, const ErrorKindFields& f) {
  using K = SharedErrorKind;
  switch (kind) {
    case K::kSyntaxError: return "Syntax error";
    case K::kNoSuchFunction: return fmt::format("Function `{}` doesn't exist", f.name);
    case K::kInvalidArguments: return fmt::format("Function `{}`: {}", f.name, f.message);
    case K::kRedefinedFunctionParameter: return "Redefinition of function parameter";
    case K::kExpression: return f.message;
    case K::kInAliasExpansion: return fmt::format("In alias `{}`", f.message);
    case K::kInParameterExpansion: return fmt::format("In function parameter `{}`", f.message);
    case K::kRecursiveAlias: return fmt::format("Alias `{}` expanded recursively", f.message);
  }
  // Reached only for a value outside the enumerators, which gives an empty message.
  return {};
}

// Strings are quoted with debug_quote. For example, no such function "f" with no candidates gives
// NoSuchFunction { name: "f", candidates: [] }.
std::string shared_error_debug_string(SharedErrorKind kind, std::string_view invalid_arguments_name,
                                      const ErrorKindFields& f) {
  using K = SharedErrorKind;
  switch (kind) {
    case K::kSyntaxError: return "SyntaxError";
    case K::kNoSuchFunction: {
      std::vector<std::string> quoted;
      for (const auto& c : f.candidates) quoted.push_back(debug_quote(c));
      // The doubled braces are fmt's escape for literal braces.
      return fmt::format("NoSuchFunction {{ name: {}, candidates: [{}] }}", debug_quote(f.name),
                         fmt::join(quoted, ", "));
    }
    case K::kInvalidArguments:
      // The kind's name is supplied by the caller, since each language names invalid arguments
      // differently.
      return fmt::format("{} {{ name: {}, message: {} }}", invalid_arguments_name, debug_quote(f.name),
                         debug_quote(f.message));
    case K::kRedefinedFunctionParameter: return "RedefinedFunctionParameter";
    case K::kExpression: return fmt::format("Expression({})", debug_quote(f.message));
    case K::kInAliasExpansion: return fmt::format("InAliasExpansion({})", debug_quote(f.message));
    case K::kInParameterExpansion: return fmt::format("InParameterExpansion({})", debug_quote(f.message));
    case K::kRecursiveAlias: return fmt::format("RecursiveAlias({})", debug_quote(f.message));
  }
  return {};
}

}  // namespace vz_lib::dsl

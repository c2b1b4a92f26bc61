// How both expression languages word their parse errors: the rules of a
// syntax error as operator texts or names, and the texts of the error kinds
// they share.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz_lib::dsl {

// "a", "a or b", "a, b, or c".
std::string join_rule_items(const std::vector<std::string>& items);
// "unexpected {}; expected {}", "unexpected {}", "expected {}" or
// "unknown parsing error".
std::string syntax_error_message(const std::vector<std::string>& unexpected,
                                 const std::vector<std::string>& expected);

// "`~`" and "<expression>": a rule as its operator text or its name.
std::string symbol_item(std::string_view symbol);
std::string name_item(std::string_view name);

// Each rule as its operator text in backticks (`to_symbol`) or its name in
// angle brackets (`rule_name`), both found beside the language's Rule enum.
// With `merge_symbols` an operator text is named once; the rules `skip`
// holds for are left out.
template <typename Rule, typename Skip>
std::vector<std::string> rule_items(const std::vector<Rule>& rules, bool merge_symbols, Skip&& skip) {
  std::vector<std::string> items;
  std::vector<std::string_view> symbols;
  for (const Rule r : rules) {
    if (skip(r)) continue;
    if (const auto symbol = to_symbol(r)) {
      if (merge_symbols) {
        if (std::find(symbols.begin(), symbols.end(), *symbol) != symbols.end()) continue;
        symbols.push_back(*symbol);
      }
      items.push_back(symbol_item(*symbol));
    } else {
      items.push_back(name_item(rule_name(r)));
    }
  }
  return items;
}

// The kinds of parse error both languages have.
enum class SharedErrorKind {
  kSyntaxError,
  kNoSuchFunction,
  kInvalidArguments,
  kRedefinedFunctionParameter,
  kExpression,
  kInAliasExpansion,
  kInParameterExpansion,
  kRecursiveAlias,
};

// The shared kind of a language's error tag, whose enumerators name the
// shared kinds alike but for `invalid_arguments`; none for a kind of the
// language alone.
template <typename Tag>
std::optional<SharedErrorKind> shared_error_kind(Tag tag, Tag invalid_arguments) {
  using K = SharedErrorKind;
  if (tag == invalid_arguments) return K::kInvalidArguments;
  switch (tag) {
    case Tag::kSyntaxError: return K::kSyntaxError;
    case Tag::kNoSuchFunction: return K::kNoSuchFunction;
    case Tag::kRedefinedFunctionParameter: return K::kRedefinedFunctionParameter;
    case Tag::kExpression: return K::kExpression;
    case Tag::kInAliasExpansion: return K::kInAliasExpansion;
    case Tag::kInParameterExpansion: return K::kInParameterExpansion;
    case Tag::kRecursiveAlias: return K::kRecursiveAlias;
    default: return std::nullopt;
  }
}

// The fields an error kind's texts draw on.
struct ErrorKindFields {
  const std::string& name;                     // kNoSuchFunction, kInvalidArguments
  const std::vector<std::string>& candidates;  // kNoSuchFunction
  const std::string& message;                  // kInvalidArguments; the text of the text kinds
};

// The kind's text, e.g. "Function `f` doesn't exist".
std::string shared_error_message(SharedErrorKind kind, const ErrorKindFields& fields);
// Its debug form, e.g. NoSuchFunction { name: "f", candidates: [] };
// `invalid_arguments_name` is the language's name of kInvalidArguments.
std::string shared_error_debug_string(SharedErrorKind kind, std::string_view invalid_arguments_name,
                                      const ErrorKindFields& fields);

}  // namespace vz_lib::dsl

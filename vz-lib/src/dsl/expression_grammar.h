// The rules that both expression languages write alike, over the PEG
// runtime: the program, prefix negation and infix operators between
// operands, parentheses, calls and their argument lists, and kind:value
// patterns. A language's grammar derives from ExpressionGrammar<Itself, Rule>
// (its Rule enum names these rules alike) and gives, without virtual calls:
//   bool operand();        what stands between infix operators
//   bool infix_op();       one infix operator
//   bool argument();       one argument of a call
//   bool pattern_value();  what follows "kind:"
#pragma once

#include <cstdint>
#include <string_view>

#include "dsl/peg.h"

namespace vz_lib::dsl {

template <typename Rule>
constexpr uint16_t rule_id(Rule r) {
  return static_cast<uint16_t>(r);
}

// The literal rules of a language whose Rule enum names them alike.
template <typename Rule>
inline constexpr LiteralRules kLiteralRules{
    rule_id(Rule::string_escape),      rule_id(Rule::string_content),
    rule_id(Rule::string_literal),     rule_id(Rule::raw_string_content),
    rule_id(Rule::raw_string_literal), rule_id(Rule::function_name)};

template <typename Derived, typename Rule>
class ExpressionGrammar : public PegRun {
 public:
  using PegRun::PegRun;

  // The whole text as one expression between optional white space.
  bool program(PegTree* tree, PegFailure* failure) {
    const bool ok = group([&] {
      skip_whitespace();
      if (!expression()) return false;
      skip_whitespace();
      return rule(rule_id(Rule::EOI), RuleKind::kNormal, [&] { return at_end(); });
    });
    if (!finish(ok, failure)) return false;
    *tree = std::move(tree_);
    return true;
  }

 protected:
  static constexpr const LiteralRules& kLiterals = kLiteralRules<Rule>;

  Derived& self() { return static_cast<Derived&>(*this); }

  void skip_whitespace() {
    while (whitespace()) {
    }
  }

  bool string_literals() { return string_literal(kLiterals) || raw_string_literal(kLiterals); }

  // "~" and the white space after it, any number of times. Without failure
  // records a text that does not start with "~" is passed at once.
  void negations() {
    if (!recording_ && peek() != '~') return;
    while (group([&] {
      if (!token(rule_id(Rule::negate_op), "~")) return false;
      skip_whitespace();
      return true;
    })) {
    }
  }

  bool expression() {
    return rule(rule_id(Rule::expression), RuleKind::kNormal, [&] {
      negations();
      if (!self().operand()) return false;
      while (group([&] {
        skip_whitespace();
        if (!self().infix_op()) return false;
        skip_whitespace();
        negations();
        return self().operand();
      })) {
      }
      return true;
    });
  }

  // "(" expression ")", nesting.
  bool parenthesized() {
    const size_t start = pos_;
    return group([&] {
      if (!lit('(')) return false;
      return nested(start, [&] {
        skip_whitespace();
        if (!expression()) return false;
        skip_whitespace();
        return lit(')');
      });
    });
  }

  bool function() {
    const size_t start = pos_;
    return rule(rule_id(Rule::function), RuleKind::kNormal, [&] {
      if (!function_name(kLiterals) || !lit('(')) return false;
      return nested(start, [&] {
        skip_whitespace();
        if (!function_arguments()) return false;
        skip_whitespace();
        return lit(')');
      });
    });
  }

  // Arguments separated by commas, a trailing comma allowed; none at all is
  // the empty alternative.
  bool function_arguments() {
    return rule(rule_id(Rule::function_arguments), RuleKind::kNormal, [&] {
      // No argument starts with ")": an empty list is taken at once unless
      // the failed attempt has to be recorded.
      if (!recording_ && peek() == ')') return true;
      if (!self().argument()) return true;
      while (group([&] {
        skip_whitespace();
        if (!lit(',')) return false;
        skip_whitespace();
        return self().argument();
      })) {
      }
      group([&] {
        skip_whitespace();
        return lit(',');
      });
      return true;
    });
  }

  // kind ":" value, the value nesting.
  bool pattern() {
    const size_t start = pos_;
    return rule(rule_id(Rule::pattern), RuleKind::kNormal, [&] {
      if (!self().strict_identifier() || !token(rule_id(Rule::pattern_kind_op), ":")) return false;
      return nested(start, [&] { return self().pattern_value(); });
    });
  }
};

}  // namespace vz_lib::dsl

// Pieces that both languages use to turn grammar nodes into expression
// trees: the operator-precedence loop, string-literal decoding, and the
// wording of syntax errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/peg.h"
#include "vz_lib/dsl_util.h"
#include "vz_lib/located_error.h"

namespace vz_lib::dsl {

// How deep a built expression tree may be. Every pass over a tree
// (lowering, the string and file-set argument readers, resolution,
// optimisation, evaluation) recurses once per level, and a level costs some
// of them about 10 KiB of stack in sanitizer builds, so a thousand levels ran
// an 8 MiB stack out. 300 is a little above what the deepest nesting of
// calls (kMaxNesting) builds, and leaves each pass most of its stack.
inline constexpr int kMaxTreeDepth = 300;
static_assert(kMaxTreeDepth > kMaxNesting, "the deepest nesting of calls builds a tree");
inline constexpr std::string_view kTooDeepMessage = "Expression is nested too deeply";

enum class Affix { kOperand, kPrefix, kPostfix, kInfix };
struct OperatorClass {
  Affix affix;
  int power;  // 10 * (level + 1); 0 for operands
};

// A node being built, or the error that stands in its place, with the
// height of the node's tree.
template <typename Node, typename Error>
struct Built {
  std::expected<Node, Error> value;
  int height = 1;
};

// The precedence loop over the items of one expression node. `Ops` gives:
//   OperatorClass classify(Pair) const;
//   Built primary(Pair, int depth);
//   Built prefix(Pair op, Built operand);
//   Built postfix(Built operand, Pair op);
//   Built infix(Built left, Pair op, Built right);
//   bool too_deep() const; void set_too_deep(Pair at);
//   Built placeholder();  // stands in once the tree is too deep
// A prefix operator's operand takes every following operator of higher
// power; infix operators of one power associate to the left. `depth` counts
// the tree levels above the operand, so that recursion stays bounded.
template <typename Rule, typename Result, typename Ops>
class PrattLoop {
 public:
  PrattLoop(Pair<Rule> expression, Ops& ops) : items_(expression), ops_(ops) {}

  Result run(int depth) { return operand(0, depth); }

 private:
  // A run of prefix operators is taken without recursing: each applies,
  // innermost first, once its operand has taken every stronger operator.
  Result operand(int min_power, int depth) {
    std::vector<std::pair<Pair<Rule>, int>> prefixes;  // operator, its power
    Pair<Rule> item = items_.child(next_++);
    for (OperatorClass cls = ops_.classify(item); cls.affix == Affix::kPrefix;
         cls = ops_.classify(item)) {
      if (depth + static_cast<int>(prefixes.size()) >= kMaxTreeDepth) ops_.set_too_deep(item);
      if (ops_.too_deep()) {
        next_ = items_.child_count();
        return ops_.placeholder();
      }
      prefixes.emplace_back(item, cls.power);
      item = items_.child(next_++);
    }
    Result left = ops_.primary(item, depth + static_cast<int>(prefixes.size()));
    for (size_t i = prefixes.size(); i-- > 0;) {
      take_operators(left, prefixes[i].second - 1, depth + static_cast<int>(i) + 1);
      if (ops_.too_deep()) return left;
      left = ops_.prefix(prefixes[i].first, std::move(left));
    }
    take_operators(left, min_power, depth);
    return left;
  }

  // Applies the following infix and postfix operators of power above
  // `min_power` to `left`, in place.
  void take_operators(Result& left, int min_power, int depth) {
    while (next_ < items_.child_count() && !ops_.too_deep()) {
      const Pair<Rule> op = items_.child(next_);
      const OperatorClass op_cls = ops_.classify(op);
      if (op_cls.power <= min_power) break;
      ++next_;
      if (op_cls.affix == Affix::kInfix) {
        if (depth >= kMaxTreeDepth) {
          ops_.set_too_deep(op);
          break;
        }
        Result right = operand(op_cls.power, depth + 1);
        left = ops_.infix(std::move(left), op, std::move(right));
      } else {
        left = ops_.postfix(std::move(left), op);
      }
    }
  }

  Pair<Rule> items_;
  Ops& ops_;
  size_t next_ = 0;
};

// The value of a double-quoted literal from its content and escape nodes:
// \" \\ \t \r \n \0 \e, and \xHH as the character U+00HH in UTF-8.
template <typename Rule>
std::string decode_string_literal(Pair<Rule> literal) {
  std::string out;
  for (size_t i = 0; i < literal.child_count(); ++i) {
    const Pair<Rule> part = literal.child(i);
    const std::string_view text = part.as_str();
    if (text.empty() || text[0] != '\\') {
      out += text;
      continue;
    }
    switch (text[1]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '0': out += '\0'; break;
      case 'e': out += '\x1b'; break;
      case 'x': {
        const auto hex = [](char c) {
          return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        };
        const unsigned value = static_cast<unsigned>(hex(text[2]) * 16 + hex(text[3]));
        if (value < 0x80) {
          out += static_cast<char>(value);
        } else {
          out += static_cast<char>(0xC0 | (value >> 6));
          out += static_cast<char>(0x80 | (value & 0x3F));
        }
        break;
      }
      default: out += text[1]; break;  // the quote or the backslash
    }
  }
  return out;
}

// "a", "a or b", "a, b, or c".
std::string join_rule_items(const std::vector<std::string>& items);
// "unexpected {}; expected {}", "unexpected {}", "expected {}" or
// "unknown parsing error".
std::string syntax_error_message(const std::vector<std::string>& unexpected,
                                 const std::vector<std::string>& expected);

// The error of a failed grammar run: the nesting error at the construct
// that crossed the bound, or the syntax error at the furthest failure with
// the language's wording of the rules.
template <typename Error, typename Rule, typename Rename>
Error grammar_failure_error(std::string_view text, const PegFailure& failure, Rename&& rename) {
  if (failure.too_deep) {
    return Error::with_span(Error::KindType::expression(std::string(kTooDeepMessage)),
                            dsl_util::Span{text, failure.too_deep->first, failure.too_deep->second});
  }
  std::vector<Rule> expected, unexpected;
  for (const uint16_t r : failure.expected) expected.push_back(static_cast<Rule>(r));
  for (const uint16_t r : failure.unexpected) unexpected.push_back(static_cast<Rule>(r));
  return Error::syntax_error(
      dsl_util::LocatedError::at_position(text, failure.pos, rename(expected, unexpected)));
}

// The span of a grammar node.
template <typename Rule>
dsl_util::Span span_of(Pair<Rule> pair, std::string_view text) {
  return dsl_util::Span{text, pair.start(), pair.end()};
}

}  // namespace vz_lib::dsl

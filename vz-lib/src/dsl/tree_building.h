// Pieces that both languages use to turn grammar nodes into expression
// trees: the operator-precedence loop, the tree builder's common node kinds,
// string-literal decoding, the wording of syntax errors and the parse driver.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dsl/error_rendering.h"
#include "dsl/peg.h"
#include "dsl/string_escape.h"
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
// height of the node's tree. The error is boxed: a node moves through the
// precedence loop several times per level, and an error held in place would
// make every move several times larger.
template <typename Node, typename Error>
struct Built {
  std::expected<Node, std::unique_ptr<Error>> value;
  int height = 1;

  static Built failure(Error error) {
    return Built{std::unexpected(std::make_unique<Error>(std::move(error))), 1};
  }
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

// The tree building both languages share over the node types of dsl_util:
// leaves and inner nodes with their heights, unary and infix nodes, calls
// with their arguments, patterns, and the bound on depth. A language's
// builder derives from ExpressionTreeBuilder<Itself, Rule, ExpressionKind,
// Error> and gives the precedence loop's operations (see PrattLoop) and
//   Built pattern_value(Pair value, int depth);  the tree of what follows "kind:"
template <typename Derived, typename Rule, typename Kind, typename Error>
class ExpressionTreeBuilder {
 public:
  using Node = dsl_util::ExpressionNode<Kind>;
  using BuiltNode = Built<Node, Error>;
  using RulePair = Pair<Rule>;
  using ErrorType = Error;

  explicit ExpressionTreeBuilder(std::string_view text) : text_(text) {}

  BuiltNode expression(RulePair pair, int depth) {
    const std::optional<RulePair> outer = std::exchange(expression_, pair);
    PrattLoop<Rule, BuiltNode, Derived> loop(pair, static_cast<Derived&>(*this));
    BuiltNode built = loop.run(depth);
    expression_ = outer;
    return built;
  }

  // Where the tree first grew too deep, if it did.
  std::optional<dsl_util::Span> too_deep_at() const { return too_deep_; }
  bool too_deep() const { return too_deep_.has_value(); }
  void set_too_deep(RulePair at) {
    if (!too_deep_) too_deep_ = span(at);
  }

 protected:
  dsl_util::Span span(RulePair pair) const { return span_of(pair, text_); }

  template <typename K>
  static BuiltNode leaf(K kind, dsl_util::Span span) {
    return BuiltNode{Node{Kind{std::move(kind)}, span}, 1};
  }
  // A node one level above children of height `child_height`.
  template <typename K>
  BuiltNode grow(RulePair at, K kind, dsl_util::Span span, int child_height) {
    if (child_height + 1 > kMaxTreeDepth) set_too_deep(at);
    return BuiltNode{Node{Kind{std::move(kind)}, span}, child_height + 1};
  }

  // The node of a prefix or postfix operator over its operand.
  template <typename Op>
  BuiltNode unary(RulePair op, Op unary_op, BuiltNode&& operand, bool prefix) {
    if (!operand.value) return std::move(operand);
    const dsl_util::Span node_span =
        prefix ? span(op).to(operand.value->span) : operand.value->span.to(span(op));
    return grow(op, dsl_util::Unary<Op, Kind>{unary_op, dsl_util::Box(std::move(*operand.value))},
                node_span, operand.height);
  }

  // The node of an infix operator: a union joins the union on its left, if
  // any, so that a chain of unions is one node; any other operator
  // (`binary_op`) makes a binary node.
  template <typename Op>
  BuiltNode infix_node(BuiltNode&& left, RulePair op, std::optional<Op> binary_op, BuiltNode&& right) {
    if (!left.value) return std::move(left);
    if (!right.value) return std::move(right);
    const dsl_util::Span node_span = left.value->span.to(right.value->span);
    const int height = std::max(left.height, right.height);
    if (!binary_op) {
      if (auto* all = std::get_if<dsl_util::UnionAll<Kind>>(&left.value->kind.v)) {
        all->nodes.push_back(std::move(*right.value));
        left.value->span = node_span;
        left.height = std::max(left.height, right.height + 1);
        return std::move(left);
      }
      // Room for every operand of the union: all the union operators of an
      // expression join one chain (they bind loosest), so a long chain is
      // never moved as it grows.
      std::vector<Node> nodes;
      nodes.reserve(count_operators(op) + 1);
      nodes.push_back(std::move(*left.value));
      nodes.push_back(std::move(*right.value));
      return grow(op, dsl_util::UnionAll<Kind>{std::move(nodes)}, node_span, height);
    }
    return grow(op,
                dsl_util::Binary<Op, Kind>{*binary_op, dsl_util::Box(std::move(*left.value)),
                                           dsl_util::Box(std::move(*right.value))},
                node_span, height);
  }

  // A call: its name, then its arguments, positional ones (expression
  // nodes) before keyword ones (name and expression).
  BuiltNode function(RulePair pair, dsl_util::Span node_span, int depth) {
    const RulePair name = pair.child(0);
    const RulePair arguments = pair.child(1);
    dsl_util::FunctionCallNode<Kind> call{name.as_str(), span(name), {}, {}, span(arguments)};
    call.args.reserve(arguments.child_count());
    int height = 0;
    for (size_t i = 0; i < arguments.child_count(); ++i) {
      const RulePair arg = arguments.child(i);
      if (arg.rule() == Rule::expression) {
        if (!call.keyword_args.empty()) {
          return BuiltNode::failure(Error::from(dsl_util::InvalidArguments{
              call.name, "Positional argument follows keyword argument", span(arg)}));
        }
        BuiltNode value = expression(arg, depth + 1);
        if (!value.value) return value;
        height = std::max(height, value.height);
        call.args.push_back(std::move(*value.value));
      } else {
        const RulePair keyword = arg.child(0);
        BuiltNode value = expression(arg.child(1), depth + 1);
        if (!value.value) return value;
        height = std::max(height, value.height);
        call.keyword_args.push_back(
            dsl_util::KeywordArgument<Kind>{keyword.as_str(), span(keyword), std::move(*value.value)});
      }
      if (too_deep()) return static_cast<Derived&>(*this).placeholder();
    }
    return grow(pair, dsl_util::FunctionCall<Kind>{dsl_util::Box(std::move(call))}, node_span, height);
  }

  // kind ":" value.
  BuiltNode pattern(RulePair pair, dsl_util::Span node_span, int depth) {
    const RulePair kind = pair.child(0);
    BuiltNode value = static_cast<Derived&>(*this).pattern_value(pair.child(2), depth + 1);
    if (!value.value) return value;
    return grow(pair,
                dsl_util::Pattern<Kind>{dsl_util::Box(
                    dsl_util::PatternNode<Kind>{kind.as_str(), span(kind), std::move(*value.value)})},
                node_span, value.height);
  }

  std::string_view text_;

 private:
  std::optional<dsl_util::Span> too_deep_;
  // The operators of the innermost expression being built with the rule of `op`.
  size_t count_operators(RulePair op) const {
    size_t n = 0;
    for (size_t i = 0; i < expression_->child_count(); ++i) n += expression_->child(i).rule() == op.rule();
    return n;
  }

  std::optional<RulePair> expression_;  // the innermost expression being built
};

// The value of a double-quoted literal from its content and escape nodes.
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
    append_unescaped(out, text);
  }
  return out;
}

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

// The tree of a whole text: `run` runs the language's grammar
// (bool run(text, PegTree*, PegFailure*)), whose failure becomes the syntax
// or nesting error worded by `rename`, and the builder makes the tree.
template <typename Builder, typename Rule, typename Run, typename Rename>
auto parse_expression(std::string_view text, Run&& run, Rename&& rename)
    -> std::expected<typename Builder::Node, typename Builder::ErrorType> {
  using Error = typename Builder::ErrorType;
  ParseArena arena;
  PegTree tree(arena.get());
  PegFailure failure;
  if (!run(text, &tree, &failure)) {
    return std::unexpected(grammar_failure_error<Error, Rule>(text, failure, rename));
  }
  Builder builder(text);
  typename Builder::BuiltNode built = builder.expression(Pair<Rule>(&tree, tree.top[0]), 0);
  if (const auto at = builder.too_deep_at()) {
    return std::unexpected(Error::with_span(Error::KindType::expression(std::string(kTooDeepMessage)), *at));
  }
  if (!built.value) return std::unexpected(std::move(*built.value.error()));
  return std::move(*built.value);
}

// The span of a grammar node.
template <typename Rule>
dsl_util::Span span_of(Pair<Rule> pair, std::string_view text) {
  return dsl_util::Span{text, pair.start(), pair.end()};
}

}  // namespace vz_lib::dsl

// File-set text to expression tree: runs the grammar, binds operators by
// precedence (union loosest; intersection and difference; prefix negation
// tightest) and decodes literals.
#include "vz_lib/fileset_parser.h"

#include <algorithm>

#include "dsl/fileset_grammar.h"
#include "dsl/tree_building.h"

namespace vz_lib::fileset_parser {
namespace {

using dsl::Affix;
using dsl::OperatorClass;
using FPair = dsl::Pair<Rule>;
using BuiltNode = dsl::Built<ExpressionNode, FilesetParseError>;

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  BuiltNode expression(FPair pair, int depth) {
    dsl::PrattLoop<Rule, BuiltNode, TreeBuilder> loop(pair, *this);
    return loop.run(depth);
  }
  std::optional<Span> too_deep_at() const { return too_deep_; }

  // --- The precedence loop's operations ---
  OperatorClass classify(FPair pair) const {
    switch (pair.rule()) {
      case Rule::union_op: return {Affix::kInfix, 20};
      case Rule::intersection_op:
      case Rule::difference_op: return {Affix::kInfix, 30};
      case Rule::negate_op: return {Affix::kPrefix, 40};
      default: return {Affix::kOperand, 0};
    }
  }
  bool too_deep() const { return too_deep_.has_value(); }
  void set_too_deep(FPair at) {
    if (!too_deep_) too_deep_ = span(at);
  }
  BuiltNode placeholder() { return leaf(Identifier{}, Span{text_, 0, 0}); }

  BuiltNode primary(FPair pair, int depth) {
    const FPair first = pair.child(0);
    switch (first.rule()) {
      case Rule::expression: {
        BuiltNode inner = expression(first, depth);
        if (inner.value) inner.value->span = span(pair);
        return inner;
      }
      case Rule::function: return function(first, span(pair), depth);
      case Rule::pattern: {
        const FPair kind = first.child(0);
        BuiltNode value = primary(first.child(2), depth + 1);
        if (!value.value) return value;
        return grow(first,
                    Pattern{dsl_util::Box(
                        PatternNode{kind.as_str(), span(kind), std::move(*value.value)})},
                    span(pair), value.height);
      }
      case Rule::identifier: return leaf(Identifier{first.as_str()}, span(pair));
      case Rule::string_literal:
        return leaf(String{dsl::decode_string_literal(first)}, span(pair));
      default: return leaf(String{std::string(first.child(0).as_str())}, span(pair));
    }
  }

  BuiltNode prefix(FPair op, BuiltNode operand) {
    if (!operand.value) return operand;
    Span node_span = span(op).to(operand.value->span);
    return grow(op, Unary{UnaryOp::kNegate, dsl_util::Box(std::move(*operand.value))}, node_span,
                operand.height);
  }
  BuiltNode postfix(BuiltNode operand, FPair) { return operand; }  // the grammar has none

  BuiltNode infix(BuiltNode left, FPair op, BuiltNode right) {
    if (!left.value) return left;
    if (!right.value) return right;
    const Span node_span = left.value->span.to(right.value->span);
    if (op.rule() == Rule::union_op) {
      if (auto* all = std::get_if<UnionAll>(&left.value->kind.v)) {
        all->nodes.push_back(std::move(*right.value));
        left.value->span = node_span;
        left.height = std::max(left.height, right.height + 1);
        return left;
      }
      std::vector<ExpressionNode> nodes;
      nodes.push_back(std::move(*left.value));
      nodes.push_back(std::move(*right.value));
      return grow(op, UnionAll{std::move(nodes)}, node_span, std::max(left.height, right.height));
    }
    const BinaryOp bop =
        op.rule() == Rule::intersection_op ? BinaryOp::kIntersection : BinaryOp::kDifference;
    return grow(op,
                Binary{bop, dsl_util::Box(std::move(*left.value)),
                       dsl_util::Box(std::move(*right.value))},
                node_span, std::max(left.height, right.height));
  }

 private:
  Span span(FPair pair) const { return dsl::span_of(pair, text_); }

  template <typename K>
  static BuiltNode leaf(K kind, Span span) {
    return BuiltNode{ExpressionNode{ExpressionKind{std::move(kind)}, span}, 1};
  }
  template <typename K>
  BuiltNode grow(FPair at, K kind, Span span, int child_height) {
    if (child_height + 1 > dsl::kMaxTreeDepth) set_too_deep(at);
    return BuiltNode{ExpressionNode{ExpressionKind{std::move(kind)}, span}, child_height + 1};
  }

  BuiltNode function(FPair pair, Span node_span, int depth) {
    const FPair name = pair.child(0);
    const FPair arguments = pair.child(1);
    FunctionCallNode call{name.as_str(), span(name), {}, {}, span(arguments)};
    int height = 0;
    for (size_t i = 0; i < arguments.child_count(); ++i) {
      BuiltNode value = expression(arguments.child(i), depth + 1);
      if (!value.value) return value;
      if (too_deep()) return placeholder();
      height = std::max(height, value.height);
      call.args.push_back(std::move(*value.value));
    }
    return grow(pair, FunctionCall{dsl_util::Box(std::move(call))}, node_span, height);
  }

  std::string_view text_;
  std::optional<Span> too_deep_;
};

}  // namespace

std::expected<ExpressionNode, FilesetParseError> parse_program(std::string_view text) {
  dsl::ParseArena arena;
  dsl::PegTree tree(arena.get());
  dsl::PegFailure failure;
  if (!dsl::run_fileset_program(text, &tree, &failure)) {
    return std::unexpected(dsl::grammar_failure_error<FilesetParseError, Rule>(
        text, failure, rename_rules_in_syntax_error));
  }
  TreeBuilder builder(text);
  BuiltNode built = builder.expression(FPair(&tree, tree.top[0]), 0);
  if (const auto at = builder.too_deep_at()) {
    return std::unexpected(FilesetParseError::with_span(
        FilesetParseErrorKind::expression(std::string(dsl::kTooDeepMessage)), *at));
  }
  return std::move(built.value);
}

}  // namespace vz_lib::fileset_parser

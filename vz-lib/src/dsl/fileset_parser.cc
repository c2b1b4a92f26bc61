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

// Turns the grammar's node tree into expression nodes: the shared builder's precedence loop calls
// these methods for each operand and operator it meets.
class TreeBuilder : public dsl::ExpressionTreeBuilder<TreeBuilder, Rule, ExpressionKind, FilesetParseError> {
 public:
  using ExpressionTreeBuilder::ExpressionTreeBuilder;

  // --- The precedence loop's operations ---
  OperatorClass classify(FPair pair) const {
    // Higher numbers bind tighter. So a & b | c ~ d groups as (a & b) | (c ~ d), and the tests
    // show equal levels grouping leftward: a ~ b & c is (a ~ b) & c.
    switch (pair.rule()) {
      case Rule::union_op: return {Affix::kInfix, 20};
      case Rule::intersection_op:
      case Rule::difference_op: return {Affix::kInfix, 30};
      case Rule::negate_op: return {Affix::kPrefix, 40};
      default: return {Affix::kOperand, 0};
    }
  }
  // A childless identifier with an empty span at offset 0.
  BuiltNode placeholder() { return leaf(Identifier{}, Span{text_, 0, 0}); }

  BuiltNode primary(FPair pair, int depth) {
    const FPair first = pair.child(0);
    switch (first.rule()) {
      case Rule::expression: {
        BuiltNode inner = expression(first, depth);
        // The inner node is kept but its span widened to cover the parentheses, so (a) gives
        // Identifier("a")@0..3; a node without a value passes through as is.
        if (inner.value) inner.value->span = span(pair);
        return inner;
      }
      case Rule::function: return function(first, span(pair), depth);
      case Rule::pattern: return pattern(first, span(pair), depth);
      case Rule::identifier: return leaf(Identifier{first.as_str()}, span(pair));
      case Rule::string_literal:
        return leaf(String{dsl::decode_string_literal(first)}, span(pair));
      // Any other child is taken from its own first child's raw text without escape decoding, so
      // the raw string 'a\n' keeps its backslash.
      default: return leaf(String{std::string(first.child(0).as_str())}, span(pair));
    }
  }
  BuiltNode pattern_value(FPair value, int depth) { return primary(value, depth); }

  BuiltNode prefix(FPair op, BuiltNode operand) {
    // Negation is the only prefix operator, so every prefix becomes Negate.
    return unary(op, UnaryOp::kNegate, std::move(operand), true);
  }
  BuiltNode postfix(BuiltNode operand, FPair) { return operand; }  // the grammar has none

  BuiltNode infix(BuiltNode left, FPair op, BuiltNode right) {
    std::optional<BinaryOp> bop;
    // Union passes no binary operator; per the tests, infix_node then gathers a | b | c into one
    // UnionAll of three operands.
    if (op.rule() != Rule::union_op) {
      bop = op.rule() == Rule::intersection_op ? BinaryOp::kIntersection : BinaryOp::kDifference;
    }
    return infix_node(std::move(left), op, bop, std::move(right));
  }
};

}  // namespace

std::expected<ExpressionNode, FilesetParseError> parse_program(std::string_view text) {
  // On a syntax error, the expected rules are worded through rename_rules_in_syntax_error.
  return dsl::parse_expression<TreeBuilder, Rule>(text, dsl::run_fileset_program, rename_rules_in_syntax_error);
}

}  // namespace vz_lib::fileset_parser

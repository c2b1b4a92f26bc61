// Revision-set text to expression tree: reads it in one pass where it can,
// else runs the grammar, binds operators by precedence and decodes literals;
// and reads literal arguments through alias wrappers.
#include "vz_lib/revset_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "dsl/alias_unwrap.h"
#include "dsl/revset_grammar.h"
#include "dsl/revset_one_pass.h"
#include "dsl/tree_building.h"
#include "util/text_util.h"

namespace vz_lib::revset_parser {
namespace {

using dsl::Affix;
using dsl::OperatorClass;
using RPair = dsl::Pair<Rule>;
using Tag = RevsetParseErrorKind::Tag;

// Gives each operator rule its affix and binding power; the tests bear out that a higher power
// binds tighter. For example, "~x-" becomes Negate(Parents(x)) because postfix 80 beats prefix 40,
// and "x | y & z" keeps the intersection under the union. The older-notation operators get the
// power of the operator they resemble, so they are placed in the tree before prefix, postfix or
// infix reports them. Any other rule is an operand with power 0.
OperatorClass classify(Rule rule) {
  switch (rule) {
    case Rule::union_op:
    case Rule::compat_add_op: return {Affix::kInfix, dsl::kRevsetUnionPower};
    case Rule::intersection_op:
    case Rule::difference_op:
    case Rule::compat_sub_op: return {Affix::kInfix, dsl::kRevsetIntersectionPower};
    case Rule::negate_op: return {Affix::kPrefix, 40};
    case Rule::dag_range_op:
    case Rule::compat_dag_range_op:
    case Rule::range_op: return {Affix::kInfix, 50};
    case Rule::dag_range_pre_op:
    case Rule::compat_dag_range_pre_op:
    case Rule::range_pre_op: return {Affix::kPrefix, 60};
    case Rule::dag_range_post_op:
    case Rule::compat_dag_range_post_op:
    case Rule::range_post_op: return {Affix::kPostfix, 70};
    case Rule::parents_op:
    case Rule::children_op:
    case Rule::compat_parents_op: return {Affix::kPostfix, 80};
    default: return {Affix::kOperand, 0};
  }
}

// The error of an operator of the older notation, if `rule` is one.
std::optional<RevsetParseErrorKind> compat_error(Rule rule, std::string_view text) {
  // Copies the operator's own text into the error, next to the operator to use instead and a short
  // name of what it does.
  const auto make = [&](Tag tag, const char* similar, const char* description) {
    return RevsetParseErrorKind::operator_error(tag, std::string(text), similar, description);
  };
  // For example, "x + y" yields kNotInfixOperator for `+`, suggesting `|` for union, with span
  // 2..3. The older pre and post forms of `::` name the same suggestion but different
  // descriptions.
  switch (rule) {
    case Rule::compat_add_op: return make(Tag::kNotInfixOperator, "|", "union");
    case Rule::compat_sub_op: return make(Tag::kNotInfixOperator, "~", "difference");
    case Rule::compat_dag_range_op: return make(Tag::kNotInfixOperator, "::", "DAG range");
    case Rule::compat_dag_range_pre_op: return make(Tag::kNotPrefixOperator, "::", "ancestors");
    case Rule::compat_dag_range_post_op:
      return make(Tag::kNotPostfixOperator, "::", "descendants");
    case Rule::compat_parents_op: return make(Tag::kNotPostfixOperator, "-", "parents");
    default: return std::nullopt;
  }
}

// The older-notation operators are turned away by compat_error before this is called, so
// children_op is the only prefix or postfix rule left to reach the default.
UnaryOp unary_op(Rule rule) {
  switch (rule) {
    case Rule::negate_op: return UnaryOp::kNegate;
    case Rule::dag_range_pre_op: return UnaryOp::kDagRangePre;
    case Rule::dag_range_post_op: return UnaryOp::kDagRangePost;
    case Rule::range_pre_op: return UnaryOp::kRangePre;
    case Rule::range_post_op: return UnaryOp::kRangePost;
    case Rule::parents_op: return UnaryOp::kParents;
    default: return UnaryOp::kChildren;
  }
}

// Infix skips this for union_op, and compat_error has already handled the older operators, so
// range_op is the only infix rule left to reach the default.
BinaryOp binary_op(Rule rule) {
  switch (rule) {
    case Rule::intersection_op: return BinaryOp::kIntersection;
    case Rule::difference_op: return BinaryOp::kDifference;
    case Rule::dag_range_op: return BinaryOp::kDagRange;
    default: return BinaryOp::kRange;
  }
}

// A quoted literal is decoded with its escapes, so "r\x41" gives rA. A raw literal takes its first
// child's text unchanged, so 'a\b' keeps the backslash. Anything else, such as an identifier, is
// taken as written.
std::string parse_as_string_literal(RPair pair) {
  switch (pair.rule()) {
    case Rule::string_literal: return dsl::decode_string_literal(pair);
    case Rule::raw_string_literal: return std::string(pair.child(0).as_str());
    default: return std::string(pair.as_str());
  }
}

// Builds expression nodes from the grammar's tree of one text.
class TreeBuilder : public dsl::ExpressionTreeBuilder<TreeBuilder, Rule, ExpressionKind, RevsetParseError> {
 public:
  using ExpressionTreeBuilder::ExpressionTreeBuilder;

  // --- The precedence loop's operations ---
  OperatorClass classify(RPair pair) const { return revset_parser::classify(pair.rule()); }
  BuiltNode placeholder() { return leaf(AtCurrentWorkspace{}, Span{text_, 0, 0}); }

  // The two all-range operators stand alone as leaves; otherwise the first child decides. Only a
  // name with nothing after it stays an Identifier. With a following `@`, the name is read as a
  // literal: three children give RemoteSymbol, with the remote as the third child ("x@y"), and any
  // other count gives AtWorkspace ("x@").
  BuiltNode primary(RPair pair, int depth) {
    if (pair.rule() == Rule::dag_range_all_op) return leaf(DagRangeAll{}, span(pair));
    if (pair.rule() == Rule::range_all_op) return leaf(RangeAll{}, span(pair));
    const RPair first = pair.child(0);
    switch (first.rule()) {
      case Rule::expression: return expression(first, depth);
      case Rule::function: return function(first, span(pair), depth);
      case Rule::pattern: return pattern(first, span(pair), depth);
      case Rule::at_op: return leaf(AtCurrentWorkspace{}, span(pair));
      default: break;
    }
    // An identifier followed by `@` falls through, so "x@y" yields RemoteSymbol("x", "y") and not
    // Identifier.
    if (first.rule() == Rule::identifier && pair.child_count() == 1) {
      return leaf(Identifier{first.as_str()}, span(pair));
    }
    std::string name = parse_as_string_literal(first);
    if (pair.child_count() == 1) return leaf(String{std::move(name)}, span(pair));
    if (pair.child_count() == 3) {
      return leaf(RemoteSymbol{std::move(name), parse_as_string_literal(pair.child(2))},
                  span(pair));
    }
    return leaf(AtWorkspace{std::move(name)}, span(pair));
  }
  // A pattern's value is read as a full expression at the same depth, so "author:(a|b)" holds a
  // UnionAll.
  BuiltNode pattern_value(RPair value, int depth) { return expression(value, depth); }

  // The older-notation check comes first and never looks at the operand, so its error wins even
  // over an operand that already failed, as in "f(a=x, y)^".
  BuiltNode prefix(RPair op, BuiltNode operand) {
    if (auto error = compat_error(op.rule(), op.as_str())) return fail(*error, span(op));
    return unary(op, unary_op(op.rule()), std::move(operand), true);
  }

  BuiltNode postfix(BuiltNode operand, RPair op) {
    if (auto error = compat_error(op.rule(), op.as_str())) return fail(*error, span(op));
    return unary(op, unary_op(op.rule()), std::move(operand), false);
  }

  // Union passes no BinaryOp; the tests show chains such as "x | y | z" come out as one UnionAll
  // of three operands.
  BuiltNode infix(BuiltNode left, RPair op, BuiltNode right) {
    if (auto error = compat_error(op.rule(), op.as_str())) return fail(*error, span(op));
    std::optional<BinaryOp> bop;
    if (op.rule() != Rule::union_op) bop = binary_op(op.rule());
    return infix_node(std::move(left), op, bop, std::move(right));
  }

 private:
  static BuiltNode fail(RevsetParseErrorKind kind, const Span& span) {
    return BuiltNode::failure(RevsetParseError::with_span(std::move(kind), span));
  }
};

}  // namespace

// When one_pass is set, the one-pass reader is tried first. If it declines, the grammar run, the
// tree builder and the renaming of rules in syntax errors decide, so every error text comes from
// that path.
std::expected<ExpressionNode, RevsetParseError> parse_program(std::string_view text,
                                                              ParseOptions options) {
  if (options.one_pass) {
    if (auto node = dsl::read_revset_in_one_pass(text)) return std::move(*node);
  }
  // Adapts the grammar run to the signature the shared parse_expression expects, forwarding the
  // memoize option.
  const auto run = [&](std::string_view t, dsl::PegTree* tree, dsl::PegFailure* failure) {
    return dsl::run_revset_program(t, options.memoize, tree, failure);
  };
  return dsl::parse_expression<TreeBuilder, Rule>(text, run, rename_rules_in_syntax_error);
}

// The matcher must consume the whole text: "foo-" matches only "foo", so it is not an identifier.
bool is_identifier(std::string_view text) {
  const auto end = dsl::match_revset_identifier(text);
  return end && *end == text.size();
}

std::expected<std::string_view, RevsetParseError> expect_string_literal(
    std::string_view type_name, const ExpressionNode& node) {
  return dsl::expect_string_literal<RevsetParseError>(type_name, node);
}

// Looks through alias wrappers to the literal, drops one leading '+', then requires a non-empty
// all-digit text that from_chars reads completely and without overflow. For example, "+5" gives 5,
// "007" gives 7, and 18446744073709551616 fails as out of range. Every failure reports "Expected
// <type_name>" at the literal node's span, wrapped back in the alias layers.
std::expected<uint64_t, RevsetParseError> expect_integer_literal(std::string_view type_name,
                                                                 const ExpressionNode& node) {
  const auto where = dsl::unwrap_aliases(node);
  if (auto text = dsl::literal_text(*where.node)) {
    // Only one '+' is removed; "+" alone leaves an empty text, which the digit check rejects.
    if (!text->empty() && text->front() == '+') text->remove_prefix(1);
    uint64_t value = 0;
    const bool digits = !text->empty() && std::all_of(text->begin(), text->end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (digits) {
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
      // A value past UINT64_MAX sets ec, so it falls through to the error.
      if (ec == std::errc() && end == text->data() + text->size()) return value;
    }
  }
  // The span is the unwrapped node's span, and wrap_in_aliases adds back each alias layer it came
  // through.
  return std::unexpected(dsl::wrap_in_aliases(
      RevsetParseError::with_span(
          RevsetParseErrorKind::expression(fmt::format("Expected {}", type_name)), where.node->span),
      where));
}

}  // namespace vz_lib::revset_parser

#include "dsl/revset_one_pass.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dsl/peg.h"
#include "dsl/revset_grammar.h"
#include "dsl/string_escape.h"
#include "dsl/utf8_scan.h"

namespace vz_lib::dsl {
namespace {

namespace rp = revset_parser;
using dsl_util::Box;
using dsl_util::Span;
using rp::ExpressionNode;

// Well below the bounds of the grammar run (kMaxNesting) and of the tree
// builder (kMaxTreeDepth): a text that comes near them is left to those
// two, which report the construct that crosses them.
constexpr int kOnePassMaxNesting = 200;
constexpr int kOnePassMaxHeight = 200;

// The powers of the infix operators, as the tree builder binds them.
constexpr int kUnionPower = 20;
constexpr int kIntersectionPower = 30;

// A node with the height of its tree; nothing where the reader declines.
struct Read {
  ExpressionNode node;
  int height = 1;
};
using Result = std::optional<Read>;

template <typename K>
Read leaf(K kind, Span span) {
  return Read{ExpressionNode{rp::ExpressionKind{std::move(kind)}, span}, 1};
}

// A node above children whose tallest has `child_height`.
template <typename K>
Result grow(K kind, Span span, int child_height) {
  if (child_height + 1 > kOnePassMaxHeight) return std::nullopt;
  return Read{ExpressionNode{rp::ExpressionKind{std::move(kind)}, span}, child_height + 1};
}

Result unary(rp::UnaryOp op, Read operand, Span span) {
  const int height = operand.height;
  return grow(rp::Unary{op, Box(std::move(operand.node))}, span, height);
}

Result binary(rp::BinaryOp op, Read left, Read right) {
  const Span span = left.node.span.to(right.node.span);
  const int height = std::max(left.height, right.height);
  return grow(rp::Binary{op, Box(std::move(left.node)), Box(std::move(right.node))}, span, height);
}

// A union joins the union on its left, if any, so that a chain of unions
// (even one whose first part stood in parentheses) is one node.
Result union_of(Read left, Read right) {
  const Span span = left.node.span.to(right.node.span);
  if (auto* all = std::get_if<rp::UnionAll>(&left.node.kind.v)) {
    all->nodes.push_back(std::move(right.node));
    left.node.span = span;
    left.height = std::max(left.height, right.height + 1);
    if (left.height > kOnePassMaxHeight) return std::nullopt;
    return left;
  }
  const int height = std::max(left.height, right.height);
  std::vector<ExpressionNode> nodes;
  nodes.reserve(4);
  nodes.push_back(std::move(left.node));
  nodes.push_back(std::move(right.node));
  return grow(rp::UnionAll{std::move(nodes)}, span, height);
}

// A symbol as read: an identifier's text, or a literal's value.
struct Symbol {
  bool identifier = false;
  std::string_view text;  // the identifier
  std::string value;      // the literal's value

  std::string name() && { return identifier ? std::string(text) : std::move(value); }
};
enum class SymbolRead { kNone, kRead, kDeclined };

class OnePassReader {
 public:
  explicit OnePassReader(std::string_view text) : text_(text) {}

  std::optional<ExpressionNode> program() {
    skip_whitespace();
    Result read = expression(0);
    if (!read) return std::nullopt;
    skip_whitespace();
    if (pos_ != text_.size()) return std::nullopt;
    return std::move(read->node);
  }

 private:
  // One level of nesting (parentheses, a call's arguments, a pattern
  // value, a negation) for as long as it lives.
  class Level {
   public:
    explicit Level(int& depth) : depth_(depth) { ++depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { --depth_; }
    bool too_deep() const { return depth_ > kOnePassMaxNesting; }

   private:
    int& depth_;
  };

  char char_at(size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
  char peek() const { return char_at(pos_); }
  void skip_whitespace() {
    while (pos_ < text_.size() && is_grammar_whitespace(text_[pos_])) ++pos_;
  }
  Span span(size_t start, size_t end) const { return Span{text_, start, end}; }
  bool at_range_operator() const { return (peek() == ':' || peek() == '.') && char_at(pos_ + 1) == peek(); }

  // Whether a primary may start at `p`. Where none can, the grammar's
  // primary fails there having read nothing, and the rule that tried it
  // goes on to its next alternative.
  bool may_start_primary(size_t p) const {
    const char c = char_at(p);
    return c == '(' || c == '"' || c == '\'' || c == '@' || revset_identifier_end(text_, p) > p;
  }

  // Negations and operands between infix operators; an infix operator of
  // power above `min_power` takes the operands that follow it up to the
  // next operator as weak as itself, so that operators of one power
  // associate to the left.
  Result expression(int min_power) {
    Result left = negated_operand();
    while (left) {
      const size_t before = pos_;
      skip_whitespace();
      const char op = peek();
      int power;
      if (op == '|') {
        power = kUnionPower;
      } else if (op == '&' || op == '~') {
        power = kIntersectionPower;
      } else if (op == '+' || op == '-') {
        return std::nullopt;  // the older notation: an error
      } else {
        pos_ = before;
        return left;
      }
      if (power <= min_power) {
        pos_ = before;
        return left;
      }
      ++pos_;
      skip_whitespace();
      Result right = expression(power);
      if (!right) return right;
      if (op == '|') {
        left = union_of(std::move(*left), std::move(*right));
      } else {
        left = binary(op == '&' ? rp::BinaryOp::kIntersection : rp::BinaryOp::kDifference, std::move(*left),
                      std::move(*right));
      }
    }
    return left;
  }

  // "~" takes the whole operand after it.
  Result negated_operand() {
    if (peek() != '~') return operand();
    const size_t start = pos_;
    ++pos_;
    skip_whitespace();
    const Level level(depth_);
    if (level.too_deep()) return std::nullopt;
    Result operand = negated_operand();
    if (!operand) return operand;
    const Span node_span = span(start, operand->node.span.end);
    return unary(rp::UnaryOp::kNegate, std::move(*operand), node_span);
  }

  // A range: a neighbour expression with a range operator between two,
  // after one or before one, or a range operator alone.
  Result operand() {
    if (!may_start_primary(pos_)) {
      if (!at_range_operator()) return std::nullopt;  // ":" is the older notation
      const size_t start = pos_;
      const bool dag = peek() == ':';
      pos_ += 2;
      if (!may_start_primary(pos_)) {
        if (dag) return leaf(rp::DagRangeAll{}, span(start, pos_));
        return leaf(rp::RangeAll{}, span(start, pos_));
      }
      Result operand = neighbors();
      if (!operand) return operand;
      const Span node_span = span(start, operand->node.span.end);
      return unary(dag ? rp::UnaryOp::kDagRangePre : rp::UnaryOp::kRangePre, std::move(*operand), node_span);
    }
    Result left = neighbors();
    if (!left) return left;
    if (peek() == ':' && !at_range_operator()) return std::nullopt;  // the older notation
    if (!at_range_operator()) return left;
    const bool dag = peek() == ':';
    pos_ += 2;
    if (!may_start_primary(pos_)) {
      const Span node_span = span(left->node.span.start, pos_);
      return unary(dag ? rp::UnaryOp::kDagRangePost : rp::UnaryOp::kRangePost, std::move(*left), node_span);
    }
    Result right = neighbors();
    if (!right) return right;
    return binary(dag ? rp::BinaryOp::kDagRange : rp::BinaryOp::kRange, std::move(*left), std::move(*right));
  }

  // A primary and the parents and children operators after it.
  Result neighbors() {
    Result left = primary();
    while (left) {
      rp::UnaryOp op;
      if (peek() == '-') {
        op = rp::UnaryOp::kParents;
      } else if (peek() == '+') {
        op = rp::UnaryOp::kChildren;
      } else if (peek() == '^') {
        return std::nullopt;  // the older notation
      } else {
        return left;
      }
      ++pos_;
      const Span node_span = span(left->node.span.start, pos_);
      left = unary(op, std::move(*left), node_span);
    }
    return left;
  }

  // The grammar's alternatives in its order: parentheses, a call, a
  // pattern, a symbol with what may follow it, "@". A call is tried only
  // where its name is followed by "(", a pattern where its kind is followed
  // by ":" and something a value may start with: elsewhere they fail having
  // read nothing that counts.
  Result primary() {
    const size_t start = pos_;
    if (peek() == '(') return parenthesized();
    const size_t name_end = function_name_end(text_, start);
    if (name_end > start && char_at(name_end) == '(') return function(name_end);
    const size_t kind_end = revset_strict_identifier_end(text_, start);
    if (kind_end > start && char_at(kind_end) == ':' && may_start_primary(kind_end + 1)) return pattern(kind_end);
    Symbol first;
    switch (symbol(&first)) {
      case SymbolRead::kDeclined: return std::nullopt;
      case SymbolRead::kNone:
        if (peek() != '@') return std::nullopt;
        ++pos_;
        return leaf(rp::AtCurrentWorkspace{}, span(start, pos_));
      case SymbolRead::kRead: break;
    }
    if (peek() != '@') {
      if (first.identifier) return leaf(rp::Identifier{first.text}, span(start, pos_));
      return leaf(rp::String{std::move(first.value)}, span(start, pos_));
    }
    ++pos_;
    Symbol remote;
    switch (symbol(&remote)) {
      case SymbolRead::kDeclined: return std::nullopt;
      case SymbolRead::kNone: return leaf(rp::AtWorkspace{std::move(first).name()}, span(start, pos_));
      case SymbolRead::kRead: break;
    }
    return leaf(rp::RemoteSymbol{std::move(first).name(), std::move(remote).name()}, span(start, pos_));
  }

  // "(" expression ")": the expression's own node, spanning what stands
  // between the parentheses.
  Result parenthesized() {
    const Level level(depth_);
    if (level.too_deep()) return std::nullopt;
    ++pos_;
    skip_whitespace();
    Result inner = expression(0);
    if (!inner) return inner;
    skip_whitespace();
    if (peek() != ')') return std::nullopt;
    ++pos_;
    return inner;
  }

  // name "(" arguments ")", the arguments separated by commas, a trailing
  // comma allowed; the argument list spans from its first argument to its
  // last or to the trailing comma.
  Result function(size_t name_end) {
    const size_t start = pos_;
    const Level level(depth_);
    if (level.too_deep()) return std::nullopt;
    rp::FunctionCallNode call{text_.substr(start, name_end - start), span(start, name_end), {}, {}, {}};
    pos_ = name_end + 1;
    skip_whitespace();
    const size_t arguments_start = pos_;
    size_t arguments_end = pos_;
    int height = 0;
    if (peek() != ')') {
      for (;;) {
        if (!argument(call, height)) return std::nullopt;
        arguments_end = pos_;
        skip_whitespace();
        if (peek() != ',') break;
        ++pos_;
        arguments_end = pos_;
        skip_whitespace();
        if (peek() == ')') break;
      }
    }
    skip_whitespace();
    if (peek() != ')') return std::nullopt;
    ++pos_;
    call.args_span = span(arguments_start, arguments_end);
    return grow(rp::FunctionCall{Box(std::move(call))}, span(start, pos_), height);
  }

  // keyword "=" expression, or an expression; no positional argument after
  // a keyword one (an error).
  bool argument(rp::FunctionCallNode& call, int& height) {
    const size_t key_end = revset_strict_identifier_end(text_, pos_);
    size_t equals = key_end;
    while (is_grammar_whitespace(char_at(equals))) ++equals;
    if (key_end > pos_ && char_at(equals) == '=') {
      const Span key = span(pos_, key_end);
      pos_ = equals + 1;
      skip_whitespace();
      Result value = expression(0);
      if (!value) return false;
      height = std::max(height, value->height);
      call.keyword_args.push_back(rp::KeywordArgument{key.as_str(), key, std::move(value->node)});
      return true;
    }
    if (!call.keyword_args.empty()) return false;
    Result value = expression(0);
    if (!value) return false;
    height = std::max(height, value->height);
    call.args.push_back(std::move(value->node));
    return true;
  }

  // kind ":" value, the value a neighbour expression.
  Result pattern(size_t kind_end) {
    const size_t start = pos_;
    const Level level(depth_);
    if (level.too_deep()) return std::nullopt;
    const Span kind = span(start, kind_end);
    pos_ = kind_end + 1;
    Result value = neighbors();
    if (!value) return value;
    const int height = value->height;
    return grow(rp::Pattern{Box(rp::PatternNode{kind.as_str(), kind, std::move(value->node)})}, span(start, pos_),
                height);
  }

  // An identifier, a double-quoted literal or a single-quoted one.
  SymbolRead symbol(Symbol* out) {
    const size_t end = revset_identifier_end(text_, pos_);
    if (end > pos_) {
      out->identifier = true;
      out->text = text_.substr(pos_, end - pos_);
      pos_ = end;
      return SymbolRead::kRead;
    }
    if (peek() == '"') return string_literal(&out->value) ? SymbolRead::kRead : SymbolRead::kDeclined;
    if (peek() == '\'') return raw_string_literal(&out->value) ? SymbolRead::kRead : SymbolRead::kDeclined;
    return SymbolRead::kNone;
  }

  // "..." with its escapes decoded; UTF-8 throughout.
  bool string_literal(std::string* out) {
    size_t p = pos_ + 1;
    for (;;) {
      const size_t run = p;
      while (p < text_.size() && text_[p] != '"' && text_[p] != '\\') {
        const int length = decode_scalar(text_, p).length;
        if (length == 0) return false;
        p += static_cast<size_t>(length);
      }
      out->append(text_.substr(run, p - run));
      if (p >= text_.size()) return false;
      if (text_[p] == '"') break;
      const size_t length = escape_length(text_, p);
      if (length == 0) return false;
      append_unescaped(*out, text_.substr(p, length));
      p += length;
    }
    pos_ = p + 1;
    return true;
  }

  // '...' as it stands; UTF-8 throughout.
  bool raw_string_literal(std::string* out) {
    size_t p = pos_ + 1;
    while (p < text_.size() && text_[p] != '\'') {
      const int length = decode_scalar(text_, p).length;
      if (length == 0) return false;
      p += static_cast<size_t>(length);
    }
    if (p >= text_.size()) return false;
    out->assign(text_.substr(pos_ + 1, p - pos_ - 1));
    pos_ = p + 1;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<revset_parser::ExpressionNode> read_revset_in_one_pass(std::string_view text) {
  return OnePassReader(text).program();
}

}  // namespace vz_lib::dsl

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

// A node with the height of its tree.
struct Read {
  ExpressionNode node;
  int height = 1;
};

// The helpers below build in place and return false where the reader
// declines: a tree that grows too high.
template <typename K>
void set_leaf(Read& out, K kind, Span span) {
  out.node.kind.v = std::move(kind);
  out.node.span = span;
  out.height = 1;
}

// Makes `x` the node of a prefix or postfix operator over itself.
bool apply_unary(Read& x, rp::UnaryOp op, Span span) {
  if (x.height + 1 > kOnePassMaxHeight) return false;
  x.node.kind.v = rp::Unary{op, Box(std::move(x.node))};
  x.node.span = span;
  ++x.height;
  return true;
}

// Makes `left` the node of an infix operator over itself and `right`.
bool apply_binary(Read& left, rp::BinaryOp op, Read&& right) {
  const int height = std::max(left.height, right.height) + 1;
  if (height > kOnePassMaxHeight) return false;
  const Span span = left.node.span.to(right.node.span);
  left.node.kind.v = rp::Binary{op, Box(std::move(left.node)), Box(std::move(right.node))};
  left.node.span = span;
  left.height = height;
  return true;
}

// A union joins the union on its left, if any, so that a chain of unions
// (even one whose first part stood in parentheses) is one node.
bool apply_union(Read& left, Read&& right) {
  const Span span = left.node.span.to(right.node.span);
  if (auto* all = std::get_if<rp::UnionAll>(&left.node.kind.v)) {
    all->nodes.push_back(std::move(right.node));
    left.height = std::max(left.height, right.height + 1);
  } else {
    const int height = std::max(left.height, right.height) + 1;
    std::vector<ExpressionNode> nodes;
    nodes.reserve(4);
    nodes.push_back(std::move(left.node));
    nodes.push_back(std::move(right.node));
    left.node.kind.v = rp::UnionAll{std::move(nodes)};
    left.height = height;
  }
  left.node.span = span;
  return left.height <= kOnePassMaxHeight;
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
    Read read;
    if (!expression(0, read)) return std::nullopt;
    skip_whitespace();
    if (pos_ != text_.size()) return std::nullopt;
    return std::move(read.node);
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
    return c == '(' || c == '"' || c == '\'' || c == '@' || revset_identifier_starts_at(text_, p);
  }

  // Negations and operands between infix operators; an infix operator of
  // power above `min_power` takes the operands that follow it up to the
  // next operator as weak as itself, so that operators of one power
  // associate to the left. Each of these readers returns false where the
  // reader declines.
  bool expression(int min_power, Read& out) {
    if (!negated_operand(out)) return false;
    for (;;) {
      const size_t before = pos_;
      skip_whitespace();
      const char op = peek();
      int power;
      if (op == '|') {
        power = kRevsetUnionPower;
      } else if (op == '&' || op == '~') {
        power = kRevsetIntersectionPower;
      } else if (op == '+' || op == '-') {
        return false;  // the older notation: an error
      } else {
        pos_ = before;
        return true;
      }
      if (power <= min_power) {
        pos_ = before;
        return true;
      }
      ++pos_;
      skip_whitespace();
      Read right;
      if (!expression(power, right)) return false;
      const bool grown = op == '|' ? apply_union(out, std::move(right))
                                   : apply_binary(out, op == '&' ? rp::BinaryOp::kIntersection
                                                                 : rp::BinaryOp::kDifference,
                                                  std::move(right));
      if (!grown) return false;
    }
  }

  // "~" takes the whole operand after it.
  bool negated_operand(Read& out) {
    if (peek() != '~') return operand(out);
    const size_t start = pos_;
    ++pos_;
    skip_whitespace();
    const Level level(depth_);
    if (level.too_deep() || !negated_operand(out)) return false;
    return apply_unary(out, rp::UnaryOp::kNegate, span(start, out.node.span.end));
  }

  // A range: a neighbour expression with a range operator between two,
  // after one or before one, or a range operator alone.
  bool operand(Read& out) {
    if (!may_start_primary(pos_)) {
      if (!at_range_operator()) return false;  // ":" is the older notation
      const size_t start = pos_;
      const bool dag = peek() == ':';
      pos_ += 2;
      if (!may_start_primary(pos_)) {
        if (dag) {
          set_leaf(out, rp::DagRangeAll{}, span(start, pos_));
        } else {
          set_leaf(out, rp::RangeAll{}, span(start, pos_));
        }
        return true;
      }
      if (!neighbors(out)) return false;
      return apply_unary(out, dag ? rp::UnaryOp::kDagRangePre : rp::UnaryOp::kRangePre,
                         span(start, out.node.span.end));
    }
    if (!neighbors(out)) return false;
    if (!at_range_operator()) return peek() != ':';  // a lone ":" is the older notation
    const bool dag = peek() == ':';
    pos_ += 2;
    if (!may_start_primary(pos_)) {
      return apply_unary(out, dag ? rp::UnaryOp::kDagRangePost : rp::UnaryOp::kRangePost,
                         span(out.node.span.start, pos_));
    }
    Read right;
    if (!neighbors(right)) return false;
    return apply_binary(out, dag ? rp::BinaryOp::kDagRange : rp::BinaryOp::kRange, std::move(right));
  }

  // A primary and the parents and children operators after it.
  bool neighbors(Read& out) {
    if (!primary(out)) return false;
    for (;;) {
      rp::UnaryOp op;
      if (peek() == '-') {
        op = rp::UnaryOp::kParents;
      } else if (peek() == '+') {
        op = rp::UnaryOp::kChildren;
      } else {
        return peek() != '^';  // the older notation
      }
      ++pos_;
      if (!apply_unary(out, op, span(out.node.span.start, pos_))) return false;
    }
  }

  // The grammar's alternatives in its order: parentheses, a call, a
  // pattern, a symbol with what may follow it, "@". A call is tried only
  // where its name is followed by "(", a pattern where its kind is followed
  // by ":" and something a value may start with: elsewhere they fail having
  // read nothing that counts. The identifier is read once: a function name
  // or a pattern kind followed by "(" or ":" is the whole identifier there,
  // since identifiers take in every character those two take and stop at
  // either.
  bool primary(Read& out) {
    const size_t start = pos_;
    if (peek() == '(') return parenthesized(out);
    const size_t identifier_end = revset_identifier_end(text_, start);
    if (identifier_end > start) {
      const char after = char_at(identifier_end);
      if (after == '(' && function_name_end(text_, start) == identifier_end) return function(identifier_end, out);
      if (after == ':' && may_start_primary(identifier_end + 1) &&
          revset_strict_identifier_end(text_, start) == identifier_end) {
        return pattern(identifier_end, out);
      }
      if (after != '@') {
        pos_ = identifier_end;
        set_leaf(out, rp::Identifier{text_.substr(start, identifier_end - start)}, span(start, pos_));
        return true;
      }
    }
    Symbol first;
    switch (symbol(&first, identifier_end)) {
      case SymbolRead::kDeclined: return false;
      case SymbolRead::kNone:
        if (peek() != '@') return false;
        ++pos_;
        set_leaf(out, rp::AtCurrentWorkspace{}, span(start, pos_));
        return true;
      case SymbolRead::kRead: break;
    }
    if (peek() != '@') {
      set_leaf(out, rp::String{std::move(first.value)}, span(start, pos_));
      return true;
    }
    ++pos_;
    Symbol remote;
    switch (symbol(&remote, revset_identifier_end(text_, pos_))) {
      case SymbolRead::kDeclined: return false;
      case SymbolRead::kNone:
        set_leaf(out, rp::AtWorkspace{std::move(first).name()}, span(start, pos_));
        return true;
      case SymbolRead::kRead: break;
    }
    set_leaf(out, rp::RemoteSymbol{std::move(first).name(), std::move(remote).name()}, span(start, pos_));
    return true;
  }

  // "(" expression ")": the expression's own node, spanning what stands
  // between the parentheses.
  bool parenthesized(Read& out) {
    const Level level(depth_);
    if (level.too_deep()) return false;
    ++pos_;
    skip_whitespace();
    if (!expression(0, out)) return false;
    skip_whitespace();
    if (peek() != ')') return false;
    ++pos_;
    return true;
  }

  // name "(" arguments ")", the arguments separated by commas, a trailing
  // comma allowed; the argument list spans from its first argument to its
  // last or to the trailing comma.
  bool function(size_t name_end, Read& out) {
    const size_t start = pos_;
    const Level level(depth_);
    if (level.too_deep()) return false;
    rp::FunctionCallNode call{text_.substr(start, name_end - start), span(start, name_end), {}, {}, {}};
    pos_ = name_end + 1;
    skip_whitespace();
    const size_t arguments_start = pos_;
    size_t arguments_end = pos_;
    int height = 0;
    if (peek() != ')') {
      for (;;) {
        if (!argument(call, height)) return false;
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
    if (peek() != ')' || height + 1 > kOnePassMaxHeight) return false;
    ++pos_;
    call.args_span = span(arguments_start, arguments_end);
    out.node.kind.v = rp::FunctionCall{Box(std::move(call))};
    out.node.span = span(start, pos_);
    out.height = height + 1;
    return true;
  }

  // keyword "=" expression, or an expression; no positional argument after
  // a keyword one (an error).
  bool argument(rp::FunctionCallNode& call, int& height) {
    const size_t key_end = revset_strict_identifier_end(text_, pos_);
    size_t equals = key_end;
    while (is_grammar_whitespace(char_at(equals))) ++equals;
    Read value;
    if (key_end > pos_ && char_at(equals) == '=') {
      const Span key = span(pos_, key_end);
      pos_ = equals + 1;
      skip_whitespace();
      if (!expression(0, value)) return false;
      height = std::max(height, value.height);
      call.keyword_args.push_back(rp::KeywordArgument{key.as_str(), key, std::move(value.node)});
      return true;
    }
    if (!call.keyword_args.empty() || !expression(0, value)) return false;
    height = std::max(height, value.height);
    call.args.push_back(std::move(value.node));
    return true;
  }

  // kind ":" value, the value a neighbour expression.
  bool pattern(size_t kind_end, Read& out) {
    const size_t start = pos_;
    const Level level(depth_);
    if (level.too_deep()) return false;
    const Span kind = span(start, kind_end);
    pos_ = kind_end + 1;
    Read value;
    if (!neighbors(value) || value.height + 1 > kOnePassMaxHeight) return false;
    out.node.kind.v = rp::Pattern{Box(rp::PatternNode{kind.as_str(), kind, std::move(value.node)})};
    out.node.span = span(start, pos_);
    out.height = value.height + 1;
    return true;
  }

  // An identifier (ending at `identifier_end`, if one starts here), a
  // double-quoted literal or a single-quoted one.
  SymbolRead symbol(Symbol* out, size_t identifier_end) {
    const size_t end = identifier_end;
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

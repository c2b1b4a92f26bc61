// The compact rendering of expression trees of either language: each node
// as its kind with its payload and "@start..end", e.g.
// Binary(Intersection, Identifier("x")@0..1, Identifier("y")@4..5)@0..5.
#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "util/text_util.h"
#include "vz_lib/dsl_util.h"

namespace vz_lib::dsl {

// For example, a span from 0 to 5 renders as "@0..5".
inline std::string span_suffix(const dsl_util::Span& span) {
  return fmt::format("@{}..{}", span.start, span.end);
}

// `Lang` gives op_name(UnaryOp), op_name(BinaryOp), and
// render_own(kind, out), which renders the language's own kinds.
template <typename Kind, typename Lang>
class TreeRenderer {
 public:
  using Node = dsl_util::ExpressionNode<Kind>;

  // The kind and payload come first, then the span, so every node's text ends in its own
  // "@start..end". Children are rendered by recursion, so deeper trees use more call stack.
  void render(const Node& node, std::string& out) const {
    std::visit([&](const auto& k) { render_kind(k, out); }, node.kind.v);
    out += span_suffix(node.span);
  }

 private:
  // Items are separated by ", " with nothing trailing, and an empty list renders as nothing.
  void render_list(const std::vector<Node>& nodes, std::string& out) const {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) out += ", ";
      render(nodes[i], out);
    }
  }
  void render_kind(const dsl_util::Identifier& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "Identifier({})", debug_quote(k.name));
  }
  void render_kind(const dsl_util::String& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "String({})", debug_quote(k.value));
  }
  // The pattern's name carries its own span, separate from the span of the value and of the whole
  // node.
  void render_kind(const dsl_util::Pattern<Kind>& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "Pattern({}{}, ", debug_quote(k.pattern->name),
                   span_suffix(k.pattern->name_span));
    render(k.pattern->value, out);
    out += ")";
  }
  // The operator's text comes from Lang::op_name, so one renderer serves both languages' operator
  // enums.
  template <typename Op>
  void render_kind(const dsl_util::Unary<Op, Kind>& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "Unary({}, ", Lang::op_name(k.op));
    render(*k.operand, out);
    out += ")";
  }
  template <typename Op>
  void render_kind(const dsl_util::Binary<Op, Kind>& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "Binary({}, ", Lang::op_name(k.op));
    render(*k.left, out);
    out += ", ";
    render(*k.right, out);
    out += ")";
  }
  void render_kind(const dsl_util::UnionAll<Kind>& k, std::string& out) const {
    out += "UnionAll(";
    render_list(k.nodes, out);
    out += ")";
  }
  // Renders the name with its span, positional arguments in [], then keyword arguments in [] as
  // name@span=value, and finally the span of the argument list. For example "h(y)" gives
  // FunctionCall("h"@0..1, [Identifier("y")@2..3], [], args@2..3)@0..4.
  void render_kind(const dsl_util::FunctionCall<Kind>& k, std::string& out) const {
    const auto& call = *k.call;
    fmt::format_to(std::back_inserter(out), "FunctionCall({}{}, [", debug_quote(call.name),
                   span_suffix(call.name_span));
    render_list(call.args, out);
    out += "], [";
    for (size_t i = 0; i < call.keyword_args.size(); ++i) {
      if (i > 0) out += ", ";
      fmt::format_to(std::back_inserter(out), "{}{}=", debug_quote(call.keyword_args[i].name),
                     span_suffix(call.keyword_args[i].name_span));
      render(call.keyword_args[i].value, out);
    }
    fmt::format_to(std::back_inserter(out), "], args{})", span_suffix(call.args_span));
  }
  // The id renders through AliasId::display, e.g. "f(a)" or "pat:p".
  void render_kind(const dsl_util::AliasExpanded<Kind>& k, std::string& out) const {
    fmt::format_to(std::back_inserter(out), "AliasExpanded({}, ", debug_quote(k.id.display()));
    render(*k.node, out);
    out += ")";
  }
  // Overload resolution picks the overloads above whenever they fit, so only kinds they do not
  // cover reach Lang::render_own.
  template <typename Own>
  void render_kind(const Own& k, std::string& out) const {
    Lang::render_own(k, out);
  }
};

}  // namespace vz_lib::dsl

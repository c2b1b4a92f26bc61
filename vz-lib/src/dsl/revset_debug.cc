// The compact rendering of revision-set trees.
#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::revset_parser {
namespace {

constexpr std::string_view kUnaryNames[] = {"Negate",   "DagRangePre", "DagRangePost", "RangePre",
                                            "RangePost", "Parents",     "Children"};
constexpr std::string_view kBinaryNames[] = {"Intersection", "Difference", "DagRange", "Range"};

std::string at(const Span& span) { return fmt::format("@{}..{}", span.start, span.end); }

void render(const ExpressionNode& node, std::string& out);

void render_list(const std::vector<ExpressionNode>& nodes, std::string& out) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ", ";
    render(nodes[i], out);
  }
}

void render(const ExpressionNode& node, std::string& out) {
  const auto& v = node.kind.v;
  if (const auto* k = std::get_if<Identifier>(&v)) {
    out += "Identifier(" + debug_quote(k->name) + ")";
  } else if (const auto* k = std::get_if<String>(&v)) {
    out += "String(" + debug_quote(k->value) + ")";
  } else if (const auto* k = std::get_if<Pattern>(&v)) {
    out += "Pattern(" + debug_quote(k->pattern->name) + at(k->pattern->name_span) + ", ";
    render(k->pattern->value, out);
    out += ")";
  } else if (const auto* k = std::get_if<RemoteSymbol>(&v)) {
    out += "RemoteSymbol(" + debug_quote(k->name) + ", " + debug_quote(k->remote) + ")";
  } else if (const auto* k = std::get_if<AtWorkspace>(&v)) {
    out += "AtWorkspace(" + debug_quote(k->name) + ")";
  } else if (std::holds_alternative<AtCurrentWorkspace>(v)) {
    out += "AtCurrentWorkspace";
  } else if (std::holds_alternative<DagRangeAll>(v)) {
    out += "DagRangeAll";
  } else if (std::holds_alternative<RangeAll>(v)) {
    out += "RangeAll";
  } else if (const auto* k = std::get_if<Unary>(&v)) {
    out += fmt::format("Unary({}, ", kUnaryNames[static_cast<int>(k->op)]);
    render(*k->operand, out);
    out += ")";
  } else if (const auto* k = std::get_if<Binary>(&v)) {
    out += fmt::format("Binary({}, ", kBinaryNames[static_cast<int>(k->op)]);
    render(*k->left, out);
    out += ", ";
    render(*k->right, out);
    out += ")";
  } else if (const auto* k = std::get_if<UnionAll>(&v)) {
    out += "UnionAll(";
    render_list(k->nodes, out);
    out += ")";
  } else if (const auto* k = std::get_if<FunctionCall>(&v)) {
    const FunctionCallNode& call = *k->call;
    out += "FunctionCall(" + debug_quote(call.name) + at(call.name_span) + ", [";
    render_list(call.args, out);
    out += "], [";
    for (size_t i = 0; i < call.keyword_args.size(); ++i) {
      if (i > 0) out += ", ";
      out += debug_quote(call.keyword_args[i].name) + at(call.keyword_args[i].name_span) + "=";
      render(call.keyword_args[i].value, out);
    }
    out += "], args" + at(call.args_span) + ")";
  } else if (const auto* k = std::get_if<AliasExpanded>(&v)) {
    out += "AliasExpanded(" + debug_quote(k->id.display()) + ", ";
    render(*k->node, out);
    out += ")";
  }
  out += at(node.span);
}

}  // namespace

std::string debug_tree(const ExpressionNode& node) {
  std::string out;
  render(node, out);
  return out;
}

}  // namespace vz_lib::revset_parser

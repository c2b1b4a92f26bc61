// Parse-tree nodes to user expressions.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "dsl/alias_unwrap.h"
#include "revset/lowering_util.h"
#include "vz_lib/revset.h"

namespace vz_lib::revset {

namespace {

namespace rp = revset_parser;
using E = UserRevsetExpression;

// Maps each prefix or postfix operator onto constructors. The DAG forms take the full generation
// range. `..x` becomes the range from the root to x, and `x..` becomes the complement of x's
// ancestors. `x-` and `x+` take the generation range {1, 2}, which the tests print as 1..2 for a
// single step. Applying one twice, as in `a--`, nests two nodes that are left unmerged here.
UserExpressionPtr lower_unary(rp::UnaryOp op, UserExpressionPtr x) {
  switch (op) {
    case rp::UnaryOp::kNegate:
      return E::negated(std::move(x));
    case rp::UnaryOp::kDagRangePre:
      return E::ancestors_range(std::move(x), kGenerationFull);
    case rp::UnaryOp::kDagRangePost:
      return E::descendants_range(std::move(x), kGenerationFull);
    case rp::UnaryOp::kRangePre:
      return E::range(E::root(), std::move(x));
    case rp::UnaryOp::kRangePost:
      return E::negated(E::ancestors_range(std::move(x), kGenerationFull));
    case rp::UnaryOp::kParents:
      return E::ancestors_range(std::move(x), {1, 2});
    case rp::UnaryOp::kChildren:
      return E::descendants_range(std::move(x), {1, 2});
  }
  return x;
}

// `a::b` becomes dag_range_to and `a..b` becomes a range, which the optimiser unfolds into b's
// ancestors minus a's. Union is absent here because a chain of `|` reaches lower_bare as one
// UnionAll list.
UserExpressionPtr lower_binary(rp::BinaryOp op, UserExpressionPtr a, UserExpressionPtr b) {
  switch (op) {
    case rp::BinaryOp::kIntersection:
      return E::intersection(std::move(a), std::move(b));
    case rp::BinaryOp::kDifference:
      return E::minus(std::move(a), std::move(b));
    case rp::BinaryOp::kDagRange:
      return E::dag_range_to(std::move(a), std::move(b));
    case rp::BinaryOp::kRange:
      return E::range(std::move(a), std::move(b));
  }
  return a;
}

// Looks the name up in the extension table and lets the found entry lower the whole call,
// including its arguments and their errors. On a miss, the error spans only the name and carries
// the registered names that collect_similar finds close to it. parse() later merges in similar
// function-alias names.
std::expected<UserExpressionPtr, RevsetParseError> lower_function_call(RevsetDiagnostics& diagnostics,
                                                                       const rp::FunctionCallNode& call,
                                                                       const LoweringContext& context) {
  const FunctionMap& functions = context.extensions->function_map;
  if (const auto it = functions.find(call.name); it != functions.end()) {
    return it->second(diagnostics, call, context);
  }
  // These are views into the table's keys, which outlive this call; collect_similar returns its
  // picks as owned strings.
  std::vector<std::string_view> names;
  names.reserve(functions.size());
  for (const auto& [name, _] : functions) names.push_back(name);
  return std::unexpected(RevsetParseError::with_span(
      rp::RevsetParseErrorKind::no_such_function(std::string(call.name), dsl_util::collect_similar(call.name, names)),
      call.name_span));
}

// Lowers a node without alias wrappers on top.
std::expected<UserExpressionPtr, RevsetParseError> lower_bare(RevsetDiagnostics& diagnostics,
                                                              const ExpressionNode& node,
                                                              const LoweringContext& context) {
  // Dispatches on the parse node's variant. Each branch either builds an expression directly or
  // lowers its children through lower_expression, so alias wrappers and the size limit are handled
  // at every level.
  const auto& v = node.kind.v;
  if (const auto* id = std::get_if<rp::Identifier>(&v)) {
    // A bare name and a quoted string lower to the same symbol, so `a` and "a" come out alike.
    return E::commit_ref_made([&] { return RevsetCommitRef::symbol(id->name); });
  }
  if (const auto* s = std::get_if<rp::String>(&v)) {
    return E::commit_ref_made([&] { return RevsetCommitRef::symbol(s->value); });
  }
  // A `name:value` pattern has meaning only as a function argument. At the top level it is
  // refused, and the error names `::` (DAG range) as the similar operator.
  if (std::holds_alternative<rp::Pattern>(v)) {
    return std::unexpected(RevsetParseError::with_span(
        rp::RevsetParseErrorKind::operator_error(rp::RevsetParseErrorKind::Tag::kNotInfixOperator, ":", "::",
                                                 "DAG range"),
        node.span));
  }
  if (const auto* r = std::get_if<rp::RemoteSymbol>(&v)) {
    return E::commit_ref(RevsetCommitRef::remote_symbol(r->name, r->remote));
  }
  if (const auto* w = std::get_if<rp::AtWorkspace>(&v)) {
    return E::commit_ref(RevsetCommitRef::workspace_working_copy(w->name));
  }
  if (std::holds_alternative<rp::AtCurrentWorkspace>(v)) {
    // `@` needs the current workspace's name from the context; without one, it fails at the node's
    // span instead of resolving.
    if (!context.workspace) {
      return std::unexpected(RevsetParseError::with_span(
          rp::RevsetParseErrorKind::simple(rp::RevsetParseErrorKind::Tag::kWorkingCopyWithoutWorkspace), node.span));
    }
    return E::commit_ref_made(
        [&] { return RevsetCommitRef::workspace_working_copy(context.workspace->workspace_name); });
  }
  // A lone `::` is every commit, and a lone `..` is every commit but the root.
  if (std::holds_alternative<rp::DagRangeAll>(v)) return E::all();
  if (std::holds_alternative<rp::RangeAll>(v)) return E::negated(E::root());
  if (const auto* u = std::get_if<rp::Unary>(&v)) {
    // The operand goes through lower_expression, not lower_bare, so a wrapped operand is unwrapped
    // and the size check applies to it; its error is passed on unchanged.
    auto x = lower_expression(diagnostics, *u->operand, context);
    if (!x) return x;
    return lower_unary(u->op, std::move(*x));
  }
  if (const auto* b = std::get_if<rp::Binary>(&v)) {
    // Left comes before right: an error on the left returns at once, and the right side is never
    // lowered.
    auto left = lower_expression(diagnostics, *b->left, context);
    if (!left) return left;
    auto right = lower_expression(diagnostics, *b->right, context);
    if (!right) return right;
    return lower_binary(b->op, std::move(*left), std::move(*right));
  }
  if (const auto* u = std::get_if<rp::UnionAll>(&v)) {
    // The `|` operands are lowered as one list and then joined into a balanced union. The error is
    // rewrapped because lower_all's success type is a vector.
    auto items = lower_all(diagnostics, u->nodes, context);
    if (!items) return std::unexpected(std::move(items.error()));
    return union_all(*items);
  }
  if (const auto* f = std::get_if<rp::FunctionCall>(&v)) return lower_function_call(diagnostics, *f->call, context);
  // Alias wrappers were taken off by the caller.
  return std::unexpected(expression_error("Unexpected alias wrapper", node.span));
}

// The name a bare name or a string literal stands for, which lowering
// makes a symbol of; nothing for any other node.
std::optional<std::string_view> symbol_name(const ExpressionNode& node) {
  // Views the text held in the parse node, so the result lives as long as the tree does.
  if (const auto* id = std::get_if<rp::Identifier>(&node.kind.v)) return id->name;
  if (const auto* s = std::get_if<rp::String>(&node.kind.v)) return std::string_view(s->value);
  return std::nullopt;
}

// From this many nodes on, a list shares one node among the repeats of a
// symbol (nodes are immutable and shared anyway): a union of many names,
// most of them repeated, then makes one node per distinct name.
constexpr size_t kSharedSymbolsListSize = 32;

}  // namespace

// Joins the items pairwise with union, with none as the empty value. The tests show three items
// nest as a | (b | c) and four as (a | b) | (c | d).
UserExpressionPtr union_all(std::span<const UserExpressionPtr> items) {
  return to_binary_expression<UserExpressionPtr>(items, [] { return E::none(); }, &E::union_);
}

std::expected<std::vector<UserExpressionPtr>, RevsetParseError> lower_all(RevsetDiagnostics& diagnostics,
                                                                         std::span<const ExpressionNode> nodes,
                                                                         const LoweringContext& context) {
  std::vector<UserExpressionPtr> out;
  out.reserve(nodes.size());
  // Keyed by texts of the parse tree, which outlives this.
  std::unordered_map<std::string_view, UserExpressionPtr> symbols;
  // Below 32 nodes, each node is lowered on its own and the map stays empty.
  const bool share_symbols = nodes.size() >= kSharedSymbolsListSize;
  for (const ExpressionNode& n : nodes) {
    // Only bare names and string literals are shared. An alias-expanded node is an AliasExpanded
    // variant, so it goes through lower_expression and keeps its warning and error wrapping.
    if (const auto name = share_symbols ? symbol_name(n) : std::nullopt) {
      // The first sight of a name inserts an empty slot, which the next line fills; repeats reuse
      // it, so `a` and "a" share one node. Forty operands cycling through a, b and c make three
      // nodes.
      auto [it, added] = symbols.try_emplace(*name);
      if (added) it->second = E::commit_ref_made([&] { return RevsetCommitRef::symbol(*name); });
      out.push_back(it->second);
      continue;
    }
    auto x = lower_expression(diagnostics, n, context);
    if (!x) return std::unexpected(std::move(x.error()));
    out.push_back(std::move(*x));
  }
  return out;
}

// The limit must sit below the point where tree sizes stop growing, so a saturated size still
// compares as too large.
static_assert(kMaxLoweredNodes < UserRevsetExpression::kTreeSizeMax, "a tree size stops growing above the limit");

// Strips the alias wrappers, lowers the bare node, then refuses a result whose counted size
// exceeds kMaxLoweredNodes. Children are lowered and checked first, so the error points at the
// innermost node whose lowered tree grew too large.
std::expected<UserExpressionPtr, RevsetParseError> lower_expression(RevsetDiagnostics& diagnostics,
                                                                    const ExpressionNode& node,
                                                                    const LoweringContext& context) {
  auto lowered = with_alias_wrapping(diagnostics, node, [&](RevsetDiagnostics& inner, const ExpressionNode& bare) {
    return lower_bare(inner, bare, context);
  });
  if (lowered && (*lowered)->tree_size() > kMaxLoweredNodes) {
    return std::unexpected(expression_error("Expression is too large", node.span));
  }
  return lowered;
}

// Parses the text, expands aliases and local variables into the tree, then lowers it with the
// settings' context. Missing alias maps or locals fall back to empty ones, which skip expansion.
// An unknown-function error is widened with similar function-alias names.
std::expected<UserExpressionPtr, RevsetParseError> parse(RevsetDiagnostics& diagnostics, std::string_view text,
                                                         const RevsetParseSettings& settings) {
  auto tree = rp::parse_program(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // These are static so the references below stay valid whatever the settings hold.
  static const dsl_util::AliasesMap kNoAliases;
  static const rp::AliasLocals kNoLocals;
  const dsl_util::AliasesMap& aliases = settings.aliases_map ? *settings.aliases_map : kNoAliases;
  const rp::AliasLocals& locals = settings.local_variables ? *settings.local_variables : kNoLocals;
  // Without aliases or local variables expansion would hand the tree back
  // as it is.
  if (!aliases.symbol_aliases.empty() || !aliases.function_aliases.empty() || !aliases.pattern_aliases.empty() ||
      !locals.empty()) {
    // The expander consumes the parsed tree and yields the expanded one; its error ends parsing
    // before any lowering.
    rp::AliasExpander expander(aliases, locals);
    auto expanded = expander.fold_expression(std::move(*tree));
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    *tree = std::move(*expanded);
  }
  auto lowered = lower_expression(diagnostics, *tree, settings.lowering);
  if (lowered) return lowered;
  RevsetParseError error = std::move(lowered.error());
  // Only an unknown function at the top level gets alias names. One inside an alias body comes
  // back wrapped under an alias error with another tag, as the test with alias `s` shows.
  if (error.kind().tag == rp::RevsetParseErrorKind::Tag::kNoSuchFunction) {
    std::vector<std::string_view> alias_names;
    for (const auto& [name, _] : aliases.function_aliases) alias_names.push_back(name);
    // Collects similar alias names plus the builtin candidates, then sorts and deduplicates them.
    // For `heads2` with aliases heads and heads3, the builtin heads and the alias heads collapse
    // into one, leaving heads and heads3.
    std::vector<std::string> merged = dsl_util::collect_similar(error.kind().name, alias_names);
    std::vector<std::string>& candidates = error.kind().candidates;
    merged.insert(merged.end(), candidates.begin(), candidates.end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    candidates = std::move(merged);
  }
  return std::unexpected(std::move(error));
}

}  // namespace vz_lib::revset

// Alias expansion, one generic pass for both expression languages: every
// use of a symbol, function or pattern alias becomes an AliasExpanded node
// around the parsed and expanded definition; parameters are substituted
// within the alias's own body only; recursion is an error.
//
// `Lang` gives `static std::expected<ExpressionNode<Kind>, Error>
// parse_program(std::string_view)`; `Error` is the language's ParseError.
#pragma once

#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/dsl_util.h"

namespace vz_lib::dsl_util {

// One overload of a function alias.
struct AliasFunctionOverload {
  // Names bound to the call's arguments inside `definition`; a call picks the overload whose
  // parameter count equals its argument count.
  std::vector<std::string> parameters;
  std::string definition;
  std::optional<std::string> second;  // not read by expansion
};

struct SymbolAlias {
  std::string definition;
  std::optional<std::string> second;  // not read by expansion
};

struct PatternAlias {
  std::string parameter;
  std::string definition;
  std::optional<std::string> second;  // not read by expansion
};

// The alias tables of one language, keyed by alias name. The overloads of a
// function alias are sorted by their number of parameters, one per count.
struct AliasesMap {
  // `std::less<>` lets the string_view names from parsed nodes be looked up without building a
  // std::string.
  std::map<std::string, SymbolAlias, std::less<>> symbol_aliases;
  std::map<std::string, std::vector<AliasFunctionOverload>, std::less<>> function_aliases;
  std::map<std::string, PatternAlias, std::less<>> pattern_aliases;
};

// Parameter names mapped to argument nodes that are already expanded. The keys view strings owned
// by AliasesMap or the outer locals, so those must outlive the map.
template <typename Kind>
using AliasLocals = std::map<std::string_view, ExpressionNode<Kind>, std::less<>>;

template <typename Kind, typename Error, typename Lang>
class AliasExpander {
 public:
  using Node = ExpressionNode<Kind>;
  using Locals = AliasLocals<Kind>;
  using Call = FunctionCallNode<Kind>;

  // Both are borrowed for the expander's life.
  AliasExpander(const AliasesMap& aliases, const Locals& locals)
      : aliases_(aliases), outer_locals_(locals) {}

  // The expanded tree; the result keeps the node's span.
  std::expected<Node, Error> fold_expression(Node node) {
    auto kind = fold_kind(std::move(node.kind), node.span);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return Node{std::move(*kind), node.span};
  }

 private:
  // One frame per alias currently being expanded. The stack serves both for finding recursion and
  // as the scope for parameters.
  struct State {
    AliasId id;
    Locals locals;
  };

  // Only the innermost frame is visible, so an alias body sees its own parameters and never its
  // caller's. Outside any alias, the locals given to the constructor apply.
  const Locals& scope() const { return states_.empty() ? outer_locals_ : states_.back().locals; }

  std::expected<Kind, Error> fold_kind(Kind kind, const Span& span) {
    auto& v = kind.v;
    if (const auto* id = std::get_if<Identifier>(&v)) {
      // A bound name shadows a symbol alias of the same name.
      if (const auto it = scope().find(id->name); it != scope().end()) {
        return Kind{AliasExpanded<Kind>{AliasId::function_parameter(it->first), Box(it->second)}};
      }
      if (const auto it = aliases_.symbol_aliases.find(id->name);
          it != aliases_.symbol_aliases.end()) {
        // A symbol alias still pushes a frame, with no locals, which hides the parameters of any
        // enclosing alias.
        return expand_defn(AliasId::symbol(it->first), it->second.definition, {}, span);
      }
      return kind;
    }
    if (auto* p = std::get_if<Pattern<Kind>>(&v)) {
      // The argument is expanded in the caller's scope before the alias frame is pushed.
      auto value = fold_expression(std::move(p->pattern->value));
      if (!value) return std::unexpected(std::move(value.error()));
      if (const auto it = aliases_.pattern_aliases.find(p->pattern->name);
          it != aliases_.pattern_aliases.end()) {
        Locals params;
        params.emplace(it->second.parameter, std::move(*value));
        return expand_defn(AliasId::pattern(it->first, it->second.parameter),
                           it->second.definition, std::move(params), span);
      }
      // A pattern name with no alias is kept; only its value is expanded.
      p->pattern->value = std::move(*value);
      return kind;
    }
    if (auto* f = std::get_if<FunctionCall<Kind>>(&v)) return fold_function_call(std::move(f->call), span);
    if (auto* u = std::get_if<UnionAll<Kind>>(&v)) {
      for (auto& item : u->nodes) {
        auto folded = fold_expression(std::move(item));
        if (!folded) return std::unexpected(std::move(folded.error()));
        item = std::move(*folded);
      }
      return kind;
    }
    if (auto* e = std::get_if<AliasExpanded<Kind>>(&v)) {
      // An already-expanded node keeps its id; only the tree inside it is folded again.
      if (auto folded = fold_boxed(e->node); !folded) return std::unexpected(std::move(folded.error()));
      return kind;
    }
    // Remaining kinds are handled by shape: a node with `operand` is treated as unary, one with
    // `left` and `right` as binary, and any other is a leaf returned unchanged. For a binary node,
    // an error in `left` stops before `right` is folded.
    std::optional<Error> error;
    std::visit(
        [&](auto& k) {
          if constexpr (requires { k.operand; }) {
            if (auto folded = fold_boxed(k.operand); !folded) error = std::move(folded.error());
          } else if constexpr (requires { k.left; k.right; }) {
            if (auto folded = fold_boxed(k.left); !folded) {
              error = std::move(folded.error());
            } else if (auto right = fold_boxed(k.right); !right) {
              error = std::move(right.error());
            }
          }
        },
        v);
    if (error) return std::unexpected(std::move(*error));
    return kind;
  }

  std::expected<void, Error> fold_boxed(Box<Node>& node) {
    auto folded = fold_expression(std::move(*node));
    if (!folded) return std::unexpected(std::move(folded.error()));
    *node = std::move(*folded);
    return {};
  }

  std::expected<Kind, Error> fold_function_call(Box<Call> call, const Span& span) {
    const auto it = aliases_.function_aliases.find(call->name);
    // Not an alias, so the call is kept and only its positional and keyword arguments are
    // expanded.
    if (it == aliases_.function_aliases.end()) {
      for (auto& arg : call->args) {
        auto folded = fold_expression(std::move(arg));
        if (!folded) return std::unexpected(std::move(folded.error()));
        arg = std::move(*folded);
      }
      for (auto& kw : call->keyword_args) {
        auto folded = fold_expression(std::move(kw.value));
        if (!folded) return std::unexpected(std::move(folded.error()));
        kw.value = std::move(*folded);
      }
      return Kind{FunctionCall<Kind>{std::move(call)}};
    }
    // Alias calls take no keyword arguments. The error span runs from the first keyword's name to
    // the last keyword's value.
    if (!call->keyword_args.empty()) {
      return std::unexpected(Error::from(InvalidArguments{
          call->name, "Unexpected keyword arguments",
          call->keyword_args.front().name_span.to(call->keyword_args.back().value.span)}));
    }
    const std::vector<AliasFunctionOverload>& overloads = it->second;
    // Selection is by exact arity. With overloads of 1 and 3 parameters, a call with 2 arguments
    // fails with "Expected 1, 3 arguments".
    const auto overload = std::find_if(overloads.begin(), overloads.end(), [&](const auto& o) {
      return o.parameters.size() == call->args.size();
    });
    if (overload == overloads.end()) {
      return std::unexpected(Error::from(call->invalid_arguments(overload_counts(overloads))));
    }
    std::vector<Node> folded_args;
    for (auto& arg : call->args) {
      auto folded = fold_expression(std::move(arg));
      if (!folded) return std::unexpected(std::move(folded.error()));
      folded_args.push_back(std::move(*folded));
    }
    Locals params;
    // If a parameter name appears twice in one overload, the later argument wins.
    for (size_t i = 0; i < folded_args.size(); ++i) {
      params.insert_or_assign(overload->parameters[i], std::move(folded_args[i]));
    }
    return expand_defn(AliasId::function(it->first, overload->parameters), overload->definition,
                       std::move(params), span);
  }

  // "Expected {} arguments" / "Expected {} to {} arguments" over a gapless
  // range of counts, else every count joined by ", ".
  static std::string overload_counts(const std::vector<AliasFunctionOverload>& overloads) {
    // This relies on the overloads being sorted with one per count. For counts 1, 2 and 3, 3 - 1 +
    // 1 equals the 3 overloads, giving the range message; for counts 1 and 3, 3 - 1 + 1 = 3
    // differs from 2, so the counts are listed.
    const size_t min = overloads.front().parameters.size();
    const size_t max = overloads.back().parameters.size();
    if (max - min + 1 == overloads.size()) return expected_arguments_message(min, max);
    std::string counts;
    for (const auto& o : overloads) {
      if (!counts.empty()) counts += ", ";
      counts += std::to_string(o.parameters.size());
    }
    return "Expected " + counts + " arguments";
  }

  std::expected<Kind, Error> expand_defn(AliasId id, std::string_view definition, Locals params,
                                         const Span& span) {
    // Any frame with the same id means a cycle, whether direct or through other aliases. Function
    // ids include the parameter list, so an overload may call another overload of the same name.
    for (const State& s : states_) {
      if (s.id == id) {
        return std::unexpected(Error::with_span(Error::KindType::recursive_alias(id.display()), span));
      }
    }
    // Pushed before parsing so the body is folded with these parameters as its scope. The frame is
    // popped on success and on failure alike.
    states_.push_back(State{id, std::move(params)});
    auto expanded = [&]() -> std::expected<Node, Error> {
      // The definition is parsed again at each use.
      auto parsed = Lang::parse_program(definition);
      if (!parsed) return parsed;
      return fold_expression(std::move(*parsed));
    }();
    states_.pop_back();
    if (!expanded) {
      // Each level of nesting wraps the error with its alias id and use-site span, so the result
      // traces the chain of expansions.
      return std::unexpected(Error::within_alias_expansion(std::move(expanded.error()), id, span));
    }
    return Kind{AliasExpanded<Kind>{id, Box(std::move(*expanded))}};
  }

  const AliasesMap& aliases_;
  const Locals& outer_locals_;
  // The stack of aliases now being expanded; it is empty between top-level calls.
  std::vector<State> states_;
};

}  // namespace vz_lib::dsl_util

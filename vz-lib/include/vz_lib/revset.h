// Revision-set text to a user expression: parse, alias expansion and
// lowering through the table of built-in functions, whose functions read
// their non-revision arguments (string expressions, file sets, date
// patterns, remote-ref pairs) with the readers declared here.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vz_lib/alias_expander.h"
#include "vz_lib/fileset.h"
#include "vz_lib/repo_path.h"
#include "vz_lib/revset_expression.h"
#include "vz_lib/revset_parser.h"
#include "vz_lib/string_pattern.h"
#include "vz_lib/time_util.h"

namespace vz_lib::revset {

using revset_parser::ExpressionNode;
using revset_parser::FunctionCallNode;
using revset_parser::RevsetParseError;
using RevsetDiagnostics = dsl_util::Diagnostics<RevsetParseError>;

class SymbolResolverExtension;
struct LoweringContext;

// A built-in function: checks the call's arguments, lowers or reads them and
// builds the expression. Plain functions without captured state.
using LoweringFn = std::expected<UserExpressionPtr, RevsetParseError> (*)(RevsetDiagnostics& diagnostics,
                                                                        const FunctionCallNode& call,
                                                                        const LoweringContext& context);
using FunctionMap = std::map<std::string, LoweringFn, std::less<>>;

// The function table of the built-ins, built on first use and never changed
// (55 names, 54 functions: diff_contains is diff_lines).
const FunctionMap& builtin_function_map();

// The function table lowering consults and the extra symbol resolvers.
struct RevsetExtensions {
  std::vector<std::shared_ptr<const SymbolResolverExtension>> symbol_resolvers;
  FunctionMap function_map;

  // No symbol resolvers; a copy of the built-in table.
  static RevsetExtensions default_extensions() { return {{}, builtin_function_map()}; }
};

// Where `@` and file paths are resolved.
struct RevsetWorkspaceScope {
  const repo_path::RepoPathUiConverter* path_converter;
  std::string workspace_name;
};

struct LoweringContext {
  std::string user_email;
  const dsl_util::AliasesMap* fileset_aliases_map;
  const RevsetExtensions* extensions;
  std::optional<std::string> default_ignored_remote;
  std::optional<RevsetWorkspaceScope> workspace;
  time_util::DatePatternContext date_pattern_context;
};

struct RevsetParseSettings {
  const dsl_util::AliasesMap* aliases_map;  // null: no aliases
  const revset_parser::AliasLocals* local_variables;  // null: none
  LoweringContext lowering;
};

// Lowering fails beyond this many nodes (a shared subtree counts once per
// parent): "Expression is too large".
inline constexpr uint64_t kMaxLoweredNodes = 1'000'000;

// Parses `text`, expands aliases and lowers the tree. Warnings are appended
// to `diagnostics`. A function that does not exist lists close built-in and
// function-alias names.
std::expected<UserExpressionPtr, RevsetParseError> parse(RevsetDiagnostics& diagnostics, std::string_view text,
                                                         const RevsetParseSettings& settings);

// Lowers one parse-tree node (alias wrappers included).
std::expected<UserExpressionPtr, RevsetParseError> lower_expression(RevsetDiagnostics& diagnostics,
                                                                    const ExpressionNode& node,
                                                                    const LoweringContext& context);

// --- Argument readers ------------------------------------------------------------

// A bare word or string is a glob when it holds a glob character, else an
// exact match; kind:value picks the pattern by kind word; ~, &, ~ (binary)
// and | combine.
std::expected<string_pattern::StringExpression, RevsetParseError> expect_string_expression(
    RevsetDiagnostics& diagnostics, const ExpressionNode& node);

// The argument's source text parsed again as a file set.
std::expected<fileset::FilesetExpression, RevsetParseError> expect_fileset_expression(
    RevsetDiagnostics& diagnostics, const ExpressionNode& node, const dsl_util::AliasesMap& fileset_aliases,
    const repo_path::RepoPathUiConverter& path_converter);

// after:DATE or before:DATE.
std::expected<time_util::DatePattern, RevsetParseError> expect_date_pattern(
    RevsetDiagnostics& diagnostics, const ExpressionNode& node, const time_util::DatePatternContext& context);

// (name expression, remote expression) of the remote-ref functions: up to
// two positional arguments, the second also as remote=.
std::expected<std::pair<string_pattern::StringExpression, string_pattern::StringExpression>, RevsetParseError>
parse_remote_refs_arguments(RevsetDiagnostics& diagnostics, const FunctionCallNode& call,
                            const std::optional<std::string>& default_ignored_remote);

}  // namespace vz_lib::revset

/*
 * Evaluates reference texts as the engine's revision-set expressions and turns the failures into
 * client errors. evaluate_revset runs parse, resolution and evaluation in that order and reports
 * which stage failed. resolve_single_commit builds on it by taking the first commit the set
 * streams and loading it from the store. Parse and resolution failures, and an empty set, go
 * through format_ref_error, so a git-style reference gets the engine-form hint in place of the
 * engine's message.
 */
#include "vcs/vz_revset.h"

#include <fmt/format.h>

#include "vcs/vz_git_hint.h"
#include "vcs/vz_store_error.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/store.h"

namespace ombrel_cli {

namespace revset = vz_lib::revset;

std::expected<std::unique_ptr<revset::Revset>, VzRevsetFailure> evaluate_revset(const VzRevsetScope& scope,
                                                                                std::string_view expression) {
  using Stage = VzRevsetFailure::Stage;
  const vz_lib::dsl_util::AliasesMap no_aliases;
  const revset::RevsetExtensions extensions = revset::RevsetExtensions::default_extensions();
  // Both bases of the converter are the workspace root, so file paths in expressions are read
  // relative to the root whatever the process's current directory is.
  const vz_lib::repo_path::RepoPathUiConverter converter{scope.workspace_root, scope.workspace_root};
  const revset::RevsetParseSettings settings{
      &no_aliases, nullptr,
      revset::LoweringContext{std::string(scope.user_email), &no_aliases, &extensions, std::nullopt,
                              revset::RevsetWorkspaceScope{&converter, std::string(scope.workspace_name)},
                              vz_lib::time_util::DatePatternContext{
                                  vz_lib::backend::Timestamp::now().timestamp, std::nullopt}}};
  // Warnings gathered while parsing are kept only in this local and are never reported.
  revset::RevsetDiagnostics diagnostics;
  auto parsed = revset::parse(diagnostics, expression, settings);
  if (!parsed) return std::unexpected(VzRevsetFailure{Stage::kParse, parsed.error().message()});
  const revset::SymbolResolver resolver(scope.repo, extensions.symbol_resolvers);
  auto resolved = revset::resolve_user_expression(**parsed, scope.repo, resolver);
  if (!resolved) return std::unexpected(VzRevsetFailure{Stage::kResolution, resolved.error().message()});
  auto evaluated = revset::evaluate(std::move(*resolved), scope.repo);
  if (!evaluated) return std::unexpected(VzRevsetFailure{Stage::kEvaluation, evaluated.error().message()});
  return std::move(*evaluated);
}

std::optional<VcsError> git_syntax_error(std::string_view reference) {
  auto hint = detect_git_syntax(reference);
  if (!hint) return std::nullopt;
  // The message quotes the reference as given, while the hint itself comes from its trimmed form.
  return VcsError::other(fmt::format("'{}' is git syntax, use '{}' instead", reference, *hint));
}

VcsError format_ref_error(std::string_view reference, std::string message) {
  // When a hint exists it replaces the engine's message entirely, and the kind becomes Other in
  // place of InvalidRef.
  if (auto hint = git_syntax_error(reference)) return std::move(*hint);
  return VcsError::invalid_ref(std::move(message));
}

std::expected<vz_lib::commit::Commit, VcsError> resolve_single_commit(const VzRevsetScope& scope,
                                                                      std::string_view reference) {
  using Stage = VzRevsetFailure::Stage;
  auto set = evaluate_revset(scope, reference);
  if (!set) {
    const VzRevsetFailure& failure = set.error();
    // An evaluation failure is not a fault in how the reference is written, so it stays Other and
    // draws no git hint.
    if (failure.stage == Stage::kEvaluation) return std::unexpected(VcsError::other("evaluation error: " + failure.text));
    const char* prefix = failure.stage == Stage::kParse ? "parse error: " : "resolution error: ";
    return std::unexpected(format_ref_error(reference, prefix + failure.text));
  }
  // next() gives nothing when the set is empty, and otherwise a result that can itself hold an
  // error; only the first commit is read, so a set of several commits resolves to its newest.
  auto first = (*set)->stream()->next();
  if (!first) {
    return std::unexpected(format_ref_error(reference, fmt::format("revision '{}' not found", reference)));
  }
  if (!*first) return std::unexpected(VcsError::other("iterator error: " + first->error().message()));
  auto commit = scope.repo.store()->get_commit(**first);
  if (!commit) return std::unexpected(VcsError::other("failed to load commit: " + store_error_text(commit.error())));
  return std::move(*commit);
}

}  // namespace ombrel_cli

// Reference texts as the engine reads them: revision-set expressions
// evaluated in one workspace, where "@" is the workspace's working-copy
// commit and file paths are relative to the workspace root.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vcs/vcs_error.h"
#include "vz_lib/commit.h"
#include "vz_lib/repo.h"
#include "vz_lib/revset_engine.h"

namespace ombrel_cli {

// What an expression is read against; borrowed for each call.
struct VzRevsetScope {
  const vz_lib::repo::ReadonlyRepo& repo;
  const std::filesystem::path& workspace_root;  // absolute
  std::string_view workspace_name;              // the workspace "@" names
  std::string_view user_email;                  // for mine()
};

// Where reading an expression stopped, with the engine error's text.
struct VzRevsetFailure {
  enum class Stage { kParse, kResolution, kEvaluation };
  Stage stage;
  std::string text;
};

// Parses (no aliases; warnings dropped; dates against the current local
// time), resolves (tags, bookmarks, commit and change id prefixes) and
// evaluates `expression`. The set is read lazily.
std::expected<std::unique_ptr<vz_lib::revset::Revset>, VzRevsetFailure> evaluate_revset(
    const VzRevsetScope& scope, std::string_view expression);

// Other "'{reference}' is git syntax, use '{engine form}' instead" when
// `reference` is written in git's notation (see detect_git_syntax).
std::optional<VcsError> git_syntax_error(std::string_view reference);

// The error for a reference that failed to parse, resolve or name a commit:
// Other "'{reference}' is git syntax, use '{engine form}' instead" when it
// is written in git's notation, else InvalidRef carrying `message`.
VcsError format_ref_error(std::string_view reference, std::string message);

// The first commit (newest first) of the set `reference` denotes, the text
// used as given. Errors: "parse error: {}", "resolution error: {}" and
// "revision '{}' not found" through format_ref_error; Other "evaluation
// error: {}", "iterator error: {}" and "failed to load commit: {}".
std::expected<vz_lib::commit::Commit, VcsError> resolve_single_commit(const VzRevsetScope& scope,
                                                                      std::string_view reference);

}  // namespace ombrel_cli

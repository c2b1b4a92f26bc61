// Which repository and branch a platform command acts on: the -R/--repo
// text, or the `origin` remote and current branch of the git checkout in the
// current directory, asked of the `git` program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace ombrel_cli::ombrel::api {

// A repository as it goes into API paths (escaped later, by repo_path).
struct RepoParts {
  std::string owner;
  std::string name;
  bool operator==(const RepoParts&) const = default;
};

// The owner and name in OWNER/NAME, an http(s) or ssh:// address, an
// scp-like "user@host:OWNER/NAME" or a path with "/git/" before the owner,
// with ".git" endings and surrounding white space ignored: always the last
// two non-empty slash-separated segments. Fails with InvalidArguments
// "expected repository as OWNER/NAME, got {}" (showing the text after the
// scheme, host and ".git" endings were taken off) when fewer than two
// segments remain, or when the owner or the name is "." or "..".
CliResult<RepoParts> repo_parts(std::string_view text);

// repo_parts of `repo` when given (git is not run), else of origin_remote().
CliResult<RepoParts> resolve_repo(const std::optional<std::string>& repo,
                                  const std::optional<std::filesystem::path>& cwd = std::nullopt);

// `git remote get-url origin`, its output trimmed. Fails with CommandError
// "failed to run git: {}" when git cannot be started, InvalidArguments
// "could not infer repo from git origin; pass -R OWNER/NAME" when it exits
// unsuccessfully, and Utf8Error for output that is not UTF-8. Runs in `cwd`
// (the current directory when absent).
CliResult<std::string> origin_remote(const std::optional<std::filesystem::path>& cwd = std::nullopt);

// `git branch --show-current`, its output trimmed. Fails with CommandError
// "failed to run git: {}", CommandError holding git's trimmed error output
// when it exits unsuccessfully, Utf8Error, and CommandError "current branch
// could not be determined" on a detached checkout.
CliResult<std::string> current_branch(const std::optional<std::filesystem::path>& cwd = std::nullopt);

}  // namespace ombrel_cli::ombrel::api

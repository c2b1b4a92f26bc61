// The parsed value of `omb repo ...`. Most subcommands name the repository
// by an optional positional REPO (OWNER/NAME); only `context` takes the
// `-R/--repo` option. `json` is the `--json` flag.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

struct RepoList {
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const RepoList&) const = default;
};

struct RepoView {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const RepoView&) const = default;
};

// `private` and `public` are both false when neither was given; giving both
// is rejected by the parser.
struct RepoCreate {
  std::string name;
  std::optional<std::string> owner;
  std::optional<std::string> description;
  bool private_ = false;
  bool public_ = false;
  bool auto_init = false;
  std::optional<std::string> default_branch;
  bool json = false;
  bool operator==(const RepoCreate&) const = default;
};

// `repo clone` takes exactly the command line of the top-level `clone`.
struct RepoClone {
  CloneArgs args;
  bool operator==(const RepoClone&) const = default;
};

struct RepoFork {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const RepoFork&) const = default;
};

struct RepoBranches {
  std::optional<std::string> repo;
  std::optional<std::string> query;
  std::vector<std::string> exact_names;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const RepoBranches&) const = default;
};

struct RepoActivitySummary {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const RepoActivitySummary&) const = default;
};

struct RepoReleaseTagRangeDefault {
  std::optional<std::string> repo;
  std::optional<std::string> tag_name;
  bool json = false;
  bool operator==(const RepoReleaseTagRangeDefault&) const = default;
};

// `private` here is an optional boolean (`--private true|false`), so the
// visibility can be changed either way or left alone.
struct RepoEdit {
  std::optional<std::string> repo;
  std::optional<std::string> description;
  std::optional<bool> private_;
  std::optional<std::string> default_branch;
  bool json = false;
  bool operator==(const RepoEdit&) const = default;
};

struct RepoDelete {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const RepoDelete&) const = default;
};

struct RepoContext {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const RepoContext&) const = default;
};

using RepoCommand = std::variant<RepoList, RepoView, RepoCreate, RepoClone, RepoFork, RepoBranches,
                                 RepoActivitySummary, RepoReleaseTagRangeDefault, RepoEdit,
                                 RepoDelete, RepoContext>;

}  // namespace ombrel_cli

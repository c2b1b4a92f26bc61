// The parsed value of `omb issue ...`: one record per subcommand, in the
// order the group declares them. `repo` is the `-R/--repo` value and `json`
// the `--json` flag. Texts restricted to a word list (`state`, `content`,
// `reason`) stay texts; the parser already checked them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

struct IssueList {
  std::optional<std::string> repo;
  std::string state;  // "open" unless given
  std::vector<std::string> labels;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const IssueList&) const = default;
};

struct IssueView {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool comments = false;
  bool json = false;
  bool operator==(const IssueView&) const = default;
};

struct IssueCreate {
  std::optional<std::string> repo;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::vector<std::string> labels;
  std::vector<std::string> assignees;
  bool json = false;
  bool operator==(const IssueCreate&) const = default;
};

struct IssueEdit {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<std::string> state;  // "open" or "closed"
  std::vector<std::string> assignees;
  bool clear_assignees = false;
  bool json = false;
  bool operator==(const IssueEdit&) const = default;
};

struct IssueComment {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  bool json = false;
  bool operator==(const IssueComment&) const = default;
};

struct IssueComments {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const IssueComments&) const = default;
};

// The comment id alone names the comment; no issue number.
struct IssueDeleteComment {
  std::uint64_t comment_id = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const IssueDeleteComment&) const = default;
};

struct IssueReaction {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::uint64_t> comment_id;
  std::string content;  // "+1", "-1", "laugh", ...
  bool remove = false;
  bool json = false;
  bool operator==(const IssueReaction&) const = default;
};

struct IssueLabel {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::vector<std::string> add;
  std::vector<std::string> remove;
  std::vector<std::string> set;
  bool json = false;
  bool operator==(const IssueLabel&) const = default;
};

struct IssueClose {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::string reason;  // "completed" unless given, or "not_planned"
  bool json = false;
  bool operator==(const IssueClose&) const = default;
};

struct IssueReopen {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const IssueReopen&) const = default;
};

struct IssueTimeline {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const IssueTimeline&) const = default;
};

using IssueCommand = std::variant<IssueList, IssueView, IssueCreate, IssueEdit, IssueComment,
                                  IssueComments, IssueDeleteComment, IssueReaction, IssueLabel,
                                  IssueClose, IssueReopen, IssueTimeline>;

}  // namespace ombrel_cli

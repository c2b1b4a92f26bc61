// The parsed value of `omb pr ...`: one record per subcommand, in the order
// the group declares them. `repo` is the `-R/--repo` value and `json` the
// `--json` flag wherever a subcommand takes them. Texts restricted to a word
// list (`state`, `style`, `method`) stay texts; the parser already checked
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

// state is filled even when --state is absent, because the grammar gives it a default and the
// reader reads it as required; author stays nullopt unless --author is given.
struct PrList {
  std::optional<std::string> repo;
  std::string state;  // "open" unless given
  std::optional<std::string> author;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const PrList&) const = default;
};

// number is the NUMBER positional parsed as a u64; 0 is a value the parser accepts, not a sign
// that NUMBER was absent.
struct PrView {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool comments = false;
  bool json = false;
  bool operator==(const PrView&) const = default;
};

struct PrDiff {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrDiff&) const = default;
};

// There is no NUMBER: the pull request is found from the current branch, and any positional is
// rejected.
struct PrCurrent {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrCurrent&) const = default;
};

// title and base are required by the grammar, so they are plain strings. Each list collects every
// repetition of its option in order, with no splitting on commas, e.g. `--label ui,docs` gives one
// label.
struct PrCreate {
  std::optional<std::string> repo;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::string base;
  std::optional<std::string> head;
  bool draft = false;
  std::vector<std::string> labels;
  std::vector<std::string> assignees;
  std::vector<std::string> reviewers;
  bool json = false;
  bool operator==(const PrCreate&) const = default;
};

// Every field but number is optional or a list, so `edit 7` alone parses to a record with only the
// number set. state, when present, is limited to the two words by the grammar.
struct PrEdit {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<std::string> state;  // "open" or "closed"
  std::vector<std::string> assignees;
  bool clear_assignees = false;
  bool json = false;
  bool operator==(const PrEdit&) const = default;
};

struct PrCheckout {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrCheckout&) const = default;
};

struct PrComment {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  bool json = false;
  bool operator==(const PrComment&) const = default;
};

struct PrUpdateBranch {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::string style;  // "merge" unless given, or "rebase"
  bool json = false;
  bool operator==(const PrUpdateBranch&) const = default;
};

// reviewers and team_reviewers come from separate repeated options, and both may be empty, e.g.
// `request-reviewers 7` alone.
struct PrRequestReviewers {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::vector<std::string> reviewers;
  std::vector<std::string> team_reviewers;
  bool json = false;
  bool operator==(const PrRequestReviewers&) const = default;
};

// Same fields as PrRequestReviewers; a separate type so that the variant alternative names the
// action.
struct PrRemoveReviewers {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::vector<std::string> reviewers;
  std::vector<std::string> team_reviewers;
  bool json = false;
  bool operator==(const PrRemoveReviewers&) const = default;
};

// The three review kinds are independent flags; the handler decides what
// none or several of them mean.
struct PrReview {
  // Only number is required. Every flag and text below stays false or nullopt unless given, so a
  // bare `review 7` carries no review kind.
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool approve = false;
  bool request_changes = false;
  bool comment = false;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<std::string> commit_id;
  std::optional<std::string> comments;       // a JSON array, unparsed
  std::optional<std::string> comments_file;  // "-" means standard input
  bool json = false;
  bool operator==(const PrReview&) const = default;
};

// Two required positionals, NUMBER then review_id, so `dismiss-review 7` is rejected; priors is a
// plain flag.
struct PrDismissReview {
  std::uint64_t number = 0;
  std::uint64_t review_id = 0;
  std::optional<std::string> repo;
  std::optional<std::string> message;
  bool priors = false;
  bool json = false;
  bool operator==(const PrDismissReview&) const = default;
};

// The nested subcommands of `pr review-comments NUMBER`.
struct ReviewCommentResolve {
  // The id positional that follows `resolve`.
  std::uint64_t comment_id = 0;
  bool operator==(const ReviewCommentResolve&) const = default;
};
// Same shape as ReviewCommentResolve; which alternative the variant holds is what tells resolve
// from unresolve.
struct ReviewCommentUnresolve {
  std::uint64_t comment_id = 0;
  bool operator==(const ReviewCommentUnresolve&) const = default;
};
using ReviewCommentsCommand = std::variant<ReviewCommentResolve, ReviewCommentUnresolve>;

// `repo` and `json` are global on `review-comments`: they may also be written
// after `resolve` or `unresolve`, and are read here either way.
struct PrReviewComments {
  // command is nullopt when no nested subcommand follows NUMBER, e.g. `review-comments 7` lists
  // nothing more than the number.
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  std::optional<ReviewCommentsCommand> command;
  bool operator==(const PrReviewComments&) const = default;
};

// NUMBER and the comment id are both positionals; body and body_file are independent options.
struct PrReplyReviewComment {
  std::uint64_t number = 0;
  std::uint64_t comment_id = 0;
  std::optional<std::string> repo;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  bool json = false;
  bool operator==(const PrReplyReviewComment&) const = default;
};

// Both positionals are required, so `delete-review-comment 7` is rejected.
struct PrDeleteReviewComment {
  std::uint64_t number = 0;
  std::uint64_t comment_id = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrDeleteReviewComment&) const = default;
};

// model is required; head_sha is optional here but required in PrSetChangelog.
struct PrChangelog {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::optional<std::string> head_sha;
  std::string model;
  bool json = false;
  bool operator==(const PrChangelog&) const = default;
};

// head_sha and model must both be given; data, data_file and file_sha are optional texts that are
// not parsed here.
struct PrSetChangelog {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::string head_sha;
  std::optional<std::string> file_sha;
  std::string model;
  std::optional<std::string> data;
  std::optional<std::string> data_file;
  bool json = false;
  bool operator==(const PrSetChangelog&) const = default;
};

// NUMBER is required, so a bare `status` is rejected.
struct PrStatus {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrStatus&) const = default;
};

// method is one of the six words the grammar accepts, matched case-sensitively; it is "squash"
// when --method is absent.
struct PrMerge {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  std::string method;  // "squash" unless given
  bool delete_branch = false;
  bool json = false;
  bool operator==(const PrMerge&) const = default;
};

// Same fields as PrStatus and PrReopen; kept as its own type so that the variant alternative names
// the action.
struct PrClose {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrClose&) const = default;
};

struct PrReopen {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const PrReopen&) const = default;
};

using PrCommand =
    std::variant<PrList, PrView, PrDiff, PrCurrent, PrCreate, PrEdit, PrCheckout, PrComment,
                 PrUpdateBranch, PrRequestReviewers, PrRemoveReviewers, PrReview, PrDismissReview,
                 PrReviewComments, PrReplyReviewComment, PrDeleteReviewComment, PrChangelog,
                 PrSetChangelog, PrStatus, PrMerge, PrClose, PrReopen>;

}  // namespace ombrel_cli

/*
 * Renders revset expression trees, filter predicates and commit refs as debug text, and names the
 * expression kinds. node_text writes the kind name, renders each child recursively, appends the
 * payload that kind carries, and puts all parts in one parenthesised, comma-separated list.
 * Predicates and commit refs render their own payloads through their debug_string methods, which
 * node_text calls. User and resolved expressions share node_text, and payloads that only the user
 * state carries are guarded with if constexpr.
 */
#include <fmt/format.h>

#include "revset/debug_text.h"

#include "util/invariant.h"

#include "vz_lib/revset_expression.h"

namespace vz_lib::revset {

void payload_kind_mismatch(ExprKind kind) {
  // Raises an invariant failure naming the node's kind.
  invariant_failed(fmt::format("a {} node read with another variant's payload", kind_name(kind)));
}

std::string_view kind_name(ExprKind kind) {
  // Indexed by the numeric value of ExprKind, so this list must follow the enum's declaration
  // order and gain an entry for each new kind.
  static constexpr std::string_view kNames[] = {
      "None",       "All",       "VisibleHeads", "VisibleHeadsOrReferenced",
      "Root",       "Commits",   "CommitRef",    "Ancestors",
      "Descendants", "Range",    "DagRange",     "Reachable",
      "Heads",      "HeadsRange", "Roots",       "Forks",
      "ForkPoint",  "MergePoint", "Bisect",      "Exactly",
      "Latest",     "Filter",    "AsFilter",     "Divergent",
      "AtOperation", "WithinReference", "WithinVisibility", "Coalesce",
      "Present",    "NotIn",     "Union",        "Intersection",
      "Difference",
  };
  return kNames[static_cast<size_t>(kind)];
}

namespace {

template <typename T>
std::string range_text(const Range<T>& r) {
  return fmt::format("{}..{}", r.start, r.end);
}

std::string date_text(const time_util::DatePattern& p) {
  return fmt::format("{}({})", p.kind == time_util::DatePattern::Kind::kAtOrAfter ? "AtOrAfter" : "Before",
                     p.instant.value);
}

template <typename State>
std::string node_text(const RevsetExpression<State>& e) {
  std::string out(kind_name(e.kind()));
  std::vector<std::string> parts;
  // Children come first in the part list, so a payload follows them; for example, a rebuilt scope
  // prints as WithinVisibility(Root, [0909]).
  for (int i = 0; i < child_count(e.kind()); ++i) parts.push_back(node_text(*e.child(i)));
  switch (e.kind()) {
    case ExprKind::kCommits:
    case ExprKind::kWithinReference:
    case ExprKind::kWithinVisibility:
      parts.push_back(commit_ids_text(e.commit_ids()));
      break;
    case ExprKind::kCommitRef:
      if constexpr (std::is_same_v<State, UserExpressionState>) parts.push_back(e.commit_ref().debug_string());
      break;
    case ExprKind::kAtOperation:
      if constexpr (std::is_same_v<State, UserExpressionState>) {
        // The operation string is inserted at the front, ahead of the child, and {:?} prints it
        // quoted.
        parts.insert(parts.begin(), fmt::format("{:?}", e.operation()));
      }
      break;
    case ExprKind::kAncestors:
    case ExprKind::kRange:
      parts.push_back(range_text(e.generation()));
      parts.push_back(range_text(e.parents_range()));
      break;
    case ExprKind::kDescendants:
      parts.push_back(range_text(e.generation()));
      break;
    case ExprKind::kHeadsRange:
      parts.push_back(range_text(e.parents_range()));
      break;
    case ExprKind::kExactly:
    case ExprKind::kLatest:
      parts.push_back(std::to_string(e.count()));
      break;
    case ExprKind::kFilter:
      parts.push_back(e.predicate().debug_string());
      break;
    default:
      break;
  }
  // A node with neither children nor payload prints as its bare kind name, such as Root.
  if (parts.empty()) return out;
  out += "(";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out + ")";
}

}  // namespace

std::string RevsetFilterPredicate::debug_string() const {
  static constexpr std::string_view kNames[] = {
      "ParentCount", "Description", "Subject",     "AuthorName",    "AuthorEmail",
      "AuthorDate",  "CommitterName", "CommitterEmail", "CommitterDate", "File",
      "DiffLines",   "HasConflict", "Signed",      "Extension",
  };
  // Indexed by the predicate kind's numeric value, so the list must keep that enum's order.
  std::string out(kNames[static_cast<size_t>(kind)]);
  struct Visit {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const ParentsRange& r) const { return range_text(r); }
    std::string operator()(const string_pattern::StringExpression& e) const { return e.debug_string(); }
    std::string operator()(const time_util::DatePattern& p) const { return date_text(p); }
    std::string operator()(const fileset::FilesetExpression& f) const { return f.debug_string(); }
    std::string operator()(const DiffLines& d) const {
      // Indexed by the numeric value of DiffLineSide, in the order Any, Removed, Added.
      static constexpr std::string_view kSides[] = {"Any", "Removed", "Added"};
      return fmt::format("{}, {}, {}", d.text.debug_string(), d.files.debug_string(),
                         kSides[static_cast<size_t>(d.side)]);
    }
    std::string operator()(const std::shared_ptr<const FilterExtension>& e) const { return e->debug_string(); }
  };
  std::string inner = std::visit(Visit{}, payload);
  // Predicates with no payload, which is the monostate case, print only their name, such as
  // HasConflict.
  if (inner.empty()) return out;
  return out + "(" + inner + ")";
}

std::string RevsetCommitRef::debug_string() const {
  const auto state_text = [](const std::optional<RemoteRefState>& s) -> std::string {
    if (!s) return "None";
    return *s == RemoteRefState::kTracked ? "Tracked" : "Untracked";
  };
  switch (kind) {
    case Kind::kWorkspaceWorkingCopy:
      return fmt::format("WorkspaceWorkingCopy({:?})", name);
    case Kind::kWorkingCopies:
      return "WorkingCopies";
    case Kind::kSymbol:
      return fmt::format("Symbol({:?})", name);
    case Kind::kRemoteSymbol:
      // Both parts are quoted, so the output looks like RemoteSymbol("main"@"origin").
      return fmt::format("RemoteSymbol({:?}@{:?})", name, remote);
    case Kind::kChangeIdPrefix:
      return fmt::format("ChangeIdPrefix({})", prefix().reverse_hex());
    case Kind::kCommitIdPrefix:
      return fmt::format("CommitIdPrefix({})", prefix().hex());
    case Kind::kBookmarks:
      return "Bookmarks(" + name_expression().debug_string() + ")";
    case Kind::kTags:
      return "Tags(" + name_expression().debug_string() + ")";
    case Kind::kRemoteBookmarks:
    case Kind::kRemoteTags: {
      const RemoteRefs& r = remote_ref_filter();
      return fmt::format("{}({}, {}, {})", kind == Kind::kRemoteBookmarks ? "RemoteBookmarks" : "RemoteTags",
                         r.name.debug_string(), r.remote.debug_string(), state_text(r.remote_ref_state));
    }
  }
  // Every Kind returns inside the switch; this covers only a value outside the enum.
  return {};
}

std::string debug_string(const UserRevsetExpression& e) { return node_text(e); }
std::string debug_string(const ResolvedRevsetExpression& e) { return node_text(e); }

}  // namespace vz_lib::revset

// The resolution error and the "doesn't exist" error with close names.
#include <fmt/format.h>

#include "revset/debug_text.h"
#include "vz_lib/dsl_util.h"
#include "vz_lib/revset_resolve.h"

namespace vz_lib::revset {

// Each kind except kOther builds its text from `name`. kOther falls through the switch to the
// wrapped error's message, or to an empty string when no error is held.
std::string RevsetResolutionError::message() const {
  switch (kind) {
    case Kind::kNoSuchRevision:
      return fmt::format("Revision `{}` doesn't exist", name);
    case Kind::kWorkspaceMissingWorkingCopy:
      // Only this message passes the name through format_symbol. Every other message inserts
      // `name` as stored.
      return fmt::format("Workspace `{}` doesn't have a working-copy commit", format_symbol(name));
    case Kind::kEmptyString:
      return "An empty string is not a valid revision";
    case Kind::kAmbiguousCommitIdPrefix:
      return fmt::format("Commit ID prefix `{}` is ambiguous", name);
    case Kind::kAmbiguousChangeIdPrefix:
      return fmt::format("Change ID prefix `{}` is ambiguous", name);
    case Kind::kDivergentChangeId:
      return fmt::format("Change ID `{}` is divergent", name);
    case Kind::kConflictedRef:
      return fmt::format("Name `{}` is conflicted", name);
    case Kind::kBackend:
      // The backend's own text is not part of this message. It is reached through source().
      return "Unexpected error from commit backend";
    case Kind::kOther:
      break;
  }
  return error ? error->message() : std::string();
}

// kBackend reports the wrapped error itself as its cause. kOther already shows the wrapped error's
// message as its own, so it reports that error's cause instead, and the same text is not printed
// twice. All other kinds have no cause.
ErrorPtr RevsetResolutionError::source() const {
  if (kind == Kind::kBackend) return error;
  if (kind == Kind::kOther && error) return error->source();
  return nullptr;
}

std::string RevsetResolutionError::debug_string() const {
  // fmt's `{:?}` specifier writes the string in double quotes with escapes, so names print as
  // quoted literals.
  const auto quoted = [](const std::string& s) { return fmt::format("{:?}", s); };
  switch (kind) {
    case Kind::kNoSuchRevision: {
      std::string list;
      // A separator goes before every entry but the first, decided by whether `list` is still
      // empty. For example, candidates {"main", "Main"} give `"main", "Main"`.
      for (const auto& c : candidates) list += (list.empty() ? "" : ", ") + quoted(c);
      return fmt::format("NoSuchRevision {{ name: {}, candidates: [{}] }}", quoted(name), list);
    }
    case Kind::kWorkspaceMissingWorkingCopy:
      return fmt::format("WorkspaceMissingWorkingCopy {{ name: {} }}", quoted(name));
    case Kind::kEmptyString:
      return "EmptyString";
    case Kind::kAmbiguousCommitIdPrefix:
      return fmt::format("AmbiguousCommitIdPrefix({})", quoted(name));
    case Kind::kAmbiguousChangeIdPrefix:
      return fmt::format("AmbiguousChangeIdPrefix({})", quoted(name));
    case Kind::kDivergentChangeId: {
      std::string list;
      for (const auto& [offset, id] : visible_targets) {
        // Each visible target prints as `(offset, hex)`, with ", " before all but the first. For
        // example, {1, b}, {2, c} gives `(1, <b hex>), (2, <c hex>)`.
        list += fmt::format("{}({}, {})", list.empty() ? "" : ", ", offset, id.hex());
      }
      return fmt::format("DivergentChangeId {{ symbol: {}, visible_targets: [{}] }}", quoted(name), list);
    }
    case Kind::kConflictedRef:
      return fmt::format("ConflictedRef {{ kind: {}, symbol: {}, targets: {} }}", quoted(std::string(ref_kind)),
                         quoted(name), commit_ids_text(targets));
    case Kind::kBackend:
      // Backend and Other show only the wrapped message, which is empty when no error is held.
      return fmt::format("Backend({})", error ? error->message() : "");
    case Kind::kOther:
      break;
  }
  return fmt::format("Other({})", error ? error->message() : "");
}

namespace {

// The symbols of one ref kind: the local name when it exists, then the
// remote symbols, leaving out tracked remote refs in sync with the local one
// unless `include_synced_remotes`.
void all_formatted_ref_symbols(op_store::RefViewsJoin rows, bool include_synced_remotes, std::vector<std::string>& out) {
  // Each row joins one name's local target with that name's refs on every remote. The local symbol
  // is listed only when the local target is present.
  while (auto row = rows.next()) {
    if (row->local_target->is_present()) out.push_back(format_symbol(row->name));
    for (const auto& [symbol, remote_ref] : row->remote_refs) {
      // A remote ref counts as synced only when it is tracked and points where the local ref does.
      // Example: with local main and tracked origin main both at c1, `main@origin` is skipped,
      // while a tracked fork main at c2 still gives `main@fork`.
      const bool synced =
          remote_ref->state == op_store::RemoteRefState::kTracked && remote_ref->target == *row->local_target;
      if (!include_synced_remotes && synced) continue;
      out.push_back(format_remote_symbol(symbol.name, symbol.remote));
    }
  }
}

}  // namespace

RevsetResolutionError make_no_such_symbol_error(const repo::Repo& repo, std::string name) {
  // A name with '@' reads as a remote symbol, so synced remote refs are offered as candidates too.
  // The tests show "mian@origin" gets "main@origin" as a candidate, while "mian" does not.
  const bool include_synced_remotes = name.find('@') != std::string::npos;
  const op_store::View& view = repo.view().store_view();
  std::vector<std::string> symbols;
  // Tag symbols are gathered first and bookmark symbols after, all into the same `symbols` list.
  all_formatted_ref_symbols(op_store::merge_join_ref_views(view.local_tags, view.remote_views, &op_store::RemoteView::tags),
                            include_synced_remotes, symbols);
  all_formatted_ref_symbols(
      op_store::merge_join_ref_views(view.local_bookmarks, view.remote_views, &op_store::RemoteView::bookmarks),
      include_synced_remotes, symbols);
  // These views point into `symbols`, which stays alive across the collect_similar call below.
  std::vector<std::string_view> candidates(symbols.begin(), symbols.end());
  RevsetResolutionError error = RevsetResolutionError::simple(RevsetResolutionError::Kind::kNoSuchRevision, name);
  error.candidates = dsl_util::collect_similar(name, candidates);
  return error;
}

}  // namespace vz_lib::revset

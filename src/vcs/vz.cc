/*
 * Implements the repository interface over a vz workspace. open loads built-in settings, the
 * workspace and its repo at head into a State, and every later call reads that State. References
 * go through resolve_single_commit in the State's scope. A single commit is always compared with
 * its first parent's tree, or with the empty tree for a root. File lists come from one file-level
 * walk that fails on any unreadable entry and drops skipped paths. Diff text is either rendered
 * whole or streamed to a PatchSink; the working-tree diff pairs recorded old sides with what is on
 * disk now.
 */
#include "vcs/vz.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/utf8.h"
#include "common/white_space.h"
#include "vcs/vz_commit_text.h"
#include "vcs/vz_revset.h"
#include "vcs/vz_store_error.h"
#include "vcs/vz_unified_diff.h"
#include "vcs/working_file.h"
#include "vz_lib/config.h"
#include "vz_lib/default_backend_factories.h"
#include "vz_lib/matchers.h"
#include "vz_lib/settings.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"
#include "vz_lib/workspace.h"

namespace ombrel_cli {

namespace fs = std::filesystem;
using vz_lib::commit::Commit;
using vz_lib::merged_tree::MergedTree;
using vz_lib::tree_diff::TreeDiffEntry;

// Everything open loaded, kept for the backend's whole life; repo is assigned only at open, so
// every lookup sees the head as it was when the workspace was opened.
struct VzBackend::State {
  vz_lib::workspace::Workspace workspace;
  fs::path workspace_root;
  std::shared_ptr<const vz_lib::repo::ReadonlyRepo> repo;
  vz_lib::settings::UserSettings settings;

  // Rebuilt on each call from the loaded repo, the workspace root, the working copy's workspace
  // name and the configured user email.
  VzRevsetScope scope() const {
    return {*repo, workspace_root, workspace.working_copy().workspace_name(), settings.user_email()};
  }
  std::expected<Commit, VcsError> resolve(std::string_view reference) const {
    return resolve_single_commit(scope(), reference);
  }
};

namespace {

// How many commits a picker offers.
constexpr size_t kLogEntries = 100;

// The tree of the commit's first parent; the empty tree for the root.
std::expected<MergedTree, VcsError> parent_tree(const Commit& commit) {
  const auto& store = commit.store_ptr();
  // A root commit has no parent, so its changes are measured against the store's empty tree, as a
  // resolved merge of that one tree id with no conflict labels.
  if (commit.parent_ids().empty()) {
    return MergedTree(store, vz_lib::merge::Merge<vz_lib::backend::TreeId>::resolved(store->empty_tree_id()),
                      vz_lib::conflict_labels::ConflictLabels::unlabeled());
  }
  // Only the first parent counts: a merge lists everything that differs from its first parent,
  // including what its other parents brought in.
  auto parent = store->get_commit(commit.parent_ids().front());
  // The store's error becomes text inside an Other error; the caller gets no tree.
  if (!parent) return std::unexpected(VcsError::other("failed to get parent: " + store_error_text(parent.error())));
  return parent->tree();
}

// Every file-level difference from `from` to `to`, in the stream's order.
std::vector<TreeDiffEntry> file_level_diff(const MergedTree& from, const MergedTree& to) {
  return collect_file_diff(from, to, vz_lib::matchers::EverythingMatcher());
}

// The paths of a difference, lock files and package folders left out. An
// entry that could not be read fails the list, as it fails a diff's text: a
// directory whose tree is damaged would otherwise list as one path with
// nothing on either side, and its files would not show at all.
std::expected<std::vector<std::string>, VcsError> listed_paths(const MergedTree& from, const MergedTree& to) {
  std::vector<std::string> paths;
  for (const TreeDiffEntry& entry : file_level_diff(from, to)) {
    if (!entry.values) {
      return std::unexpected(VcsError::other("diff iteration error: " + store_error_text(entry.values.error())));
    }
    const std::string_view path = entry.path.as_internal_file_string();
    // should_skip_path is tested on the internal path string; kept paths are copied out in the
    // walk's order.
    if (!should_skip_path(path)) paths.emplace_back(path);
  }
  return paths;
}

// Shares parent_tree with commit_diff and write_commit_patch, so a commit's file list and its diff
// compare the same two trees.
std::expected<std::vector<std::string>, VcsError> changed_paths_of(const Commit& commit) {
  auto parent = parent_tree(commit);
  if (!parent) return std::unexpected(parent.error());
  return listed_paths(*parent, commit.tree());
}

std::expected<std::string, VcsError> commit_diff(const Commit& commit) {
  auto parent = parent_tree(commit);
  if (!parent) return std::unexpected(parent.error());
  return render_tree_diff(*parent, commit.tree(), vz_lib::matchers::EverythingMatcher());
}

// The same comparison as commit_diff, but handed to sink piece by piece instead of built as one
// string.
std::expected<void, VcsError> write_commit_patch(const Commit& commit, const PatchSink& sink) {
  auto parent = parent_tree(commit);
  if (!parent) return std::unexpected(parent.error());
  return write_tree_diff(*parent, commit.tree(), vz_lib::matchers::EverythingMatcher(), sink);
}

// The working tree's side of `path`: a file with its bytes and execute bit,
// a symbolic link, or absent; an error when it is there but cannot be read.
std::expected<DiffSide, VcsError> side_on_disk(const fs::path& root, std::string_view path) {
  // read_working_entry gives an I/O error when the entry cannot be read, an empty optional when
  // nothing is there, and otherwise the entry with its bytes.
  auto entry = read_working_entry(root, path);
  if (!entry) return std::unexpected(VcsError::io(std::move(entry.error())));
  if (!*entry) return DiffSide::absent();
  WorkingEntry& found = **entry;
  // A link's side carries the bytes read_working_entry gave for it and no execute bit; anything
  // else is taken as a file.
  if (found.kind == WorkingEntry::Kind::kSymlink) return DiffSide::symlink(std::move(found.bytes));
  return DiffSide::file(std::move(found.bytes), found.executable);
}

// Returns the full hex id, its short form, the description's summary and the change id's hex, in
// that order.
StackedCommitInfo stacked_info(const Commit& commit) {
  std::string id = commit.id().hex();
  std::string short_id = vz_short_id(id);
  return {std::move(id), std::move(short_id), vz_summary(commit.description()), commit.change_id().hex()};
}

}  // namespace

// --- Opening -------------------------------------------------------------------

VzBackend::VzBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}
VzBackend::~VzBackend() = default;

std::expected<std::unique_ptr<VzBackend>, VcsError> VzBackend::open(fs::path workspace_root) {
  // The built-in layer alone: no user or repository configuration and no
  // environment variable changes what the client reads.
  auto settings = vz_lib::settings::UserSettings::from_config(
      vz_lib::config::StackedConfig(vz_lib::config::default_config_layers()));
  // Settings come first because loading the workspace needs them.
  if (!settings) return std::unexpected(VcsError::other("failed to create settings: " + settings.error().message()));

  // The loader is created for the given root; a failure here and one in load below share the same
  // message prefix.
  auto loader = vz_lib::workspace::DefaultWorkspaceLoader::create(workspace_root);
  if (!loader) return std::unexpected(VcsError::other("failed to load workspace: " + loader.error().message()));
  // The engine's notices go out at once, one line each, before any command
  // output: opening's one is the index store's that it rebuilds a damaged
  // index (the working copy's, of a submodule it leaves alone, come only
  // with a checkout or reset, which the client never makes).
  const auto to_stderr = [](std::string_view line) {
    // Flushed after each line, so a notice is never held back behind later output.
    fmt::print(stderr, "{}\n", line);
    std::fflush(stderr);
  };
  auto workspace = loader->load(*settings, vz_lib::default_backend_factories::default_backend_factories(),
                                vz_lib::workspace::default_working_copy_factories(), to_stderr);
  if (!workspace) {
    return std::unexpected(VcsError::other("failed to load workspace: " + workspace.error().message()));
  }
  // The repo is loaded once, at its head; nothing on this backend reloads it.
  auto repo = workspace->repo_loader().load_at_head();
  if (!repo) return std::unexpected(VcsError::other("failed to load repo: " + repo.error().message()));
  // Fields move in State's declaration order: workspace, root, repo, settings.
  auto state = std::make_unique<State>(
      State{std::move(*workspace), std::move(workspace_root), std::move(*repo), std::move(*settings)});
  return std::unique_ptr<VzBackend>(new VzBackend(std::move(state)));
}

// Always holds a value, the root open was given.
std::optional<fs::path> VzBackend::working_tree_root() const { return state_->workspace_root; }

// --- Resolution ------------------------------------------------------------------

std::expected<std::string, VcsError> VzBackend::resolve_ref(std::string_view reference) const {
  // Surrounding white space is trimmed before the reference is parsed as a revset.
  auto commit = state_->resolve(common::trim(reference));
  if (!commit) return std::unexpected(commit.error());
  return commit->id().hex();
}

std::expected<std::string, VcsError> VzBackend::get_merge_base(std::string_view a, std::string_view b) const {
  // Both sides are trimmed and parenthesised, so a compound one stays a single operand: a =
  // "main", b = "x | y" gives heads(::(main) & ::(x | y)).
  auto commit = state_->resolve(fmt::format("heads(::({}) & ::({}))", common::trim(a), common::trim(b)));
  if (!commit) return std::unexpected(commit.error());
  return commit->id().hex();
}

std::expected<std::optional<std::string>, VcsError> VzBackend::get_current_branch() const {
  auto wc = state_->resolve("@");
  if (!wc) return std::unexpected(wc.error());
  // Returns the first local bookmark, in the view's order, whose target is exactly the
  // working-copy commit; a target as_normal cannot give (null) never matches.
  for (const auto& [name, target] : state_->repo->view().store_view().local_bookmarks) {
    const vz_lib::backend::CommitId* id = target.as_normal();
    if (id != nullptr && *id == wc->id()) return std::optional<std::string>(name);
  }
  // No matching bookmark is not an error: it gives an empty optional.
  return std::optional<std::string>();
}

std::expected<std::string, VcsError> VzBackend::get_parent_ref_or_empty(std::string_view reference) const {
  auto commit = state_->resolve(reference);
  if (!commit) return std::unexpected(commit.error());
  // A root commit has no parent expression to offer, so the revset root() is returned.
  if (commit->parent_ids().empty()) return std::string("root()");
  // Parenthesised, so that the parent of "a | b" is not read as "a | b-".
  return fmt::format("({})-", common::trim(reference));
}

std::expected<std::string, VcsError> VzBackend::get_file_bytes_at_ref(std::string_view reference,
                                                                      std::string_view path) const {
  auto commit = state_->resolve(reference);
  if (!commit) return std::unexpected(commit.error());
  // The path is converted lossily to UTF-8 first, so an invalid-path or not-found error names the
  // converted text.
  const std::string text = to_utf8_lossy(path);
  auto repo_path = vz_lib::repo_path::RepoPath::from_internal_string(text);
  if (!repo_path) return std::unexpected(VcsError::invalid_ref("invalid path: " + text));
  auto value = commit->tree().path_value(*repo_path);
  if (!value) return std::unexpected(VcsError::other("failed to get path value: " + store_error_text(value.error())));
  // A resolved value must be a file; a conflict is shown as its marker text.
  if (const auto* resolved = value->as_resolved()) {
    // A resolved value with nothing in it means the path is not in the commit's tree.
    if (!resolved->has_value()) return std::unexpected(VcsError::file_not_found(text));
    switch ((*resolved)->kind()) {
      case vz_lib::backend::TreeValue::Kind::kFile:
        break;
      case vz_lib::backend::TreeValue::Kind::kSymlink:
        return std::unexpected(VcsError::not_a_file("Symlinks not supported"));
      case vz_lib::backend::TreeValue::Kind::kTree:
        return std::unexpected(VcsError::not_a_file("Path is a directory"));
      case vz_lib::backend::TreeValue::Kind::kGitSubmodule:
        return std::unexpected(VcsError::not_a_file("Git submodules not supported"));
    }
  }
  // Files and conflicts both reach here; read_diff_side supplies the bytes.
  auto side = read_diff_side(commit->store(), *repo_path, *value);
  if (!side) return std::unexpected(side.error());
  // A side read_diff_side marks as not shown yields an empty string, not an error.
  if (!side->shown()) return std::string();
  return std::move(side->bytes);
}

// --- Commit lists ----------------------------------------------------------------

std::expected<std::vector<StackedCommitInfo>, VcsError> VzBackend::get_commits_in_range(
    std::string_view base, std::string_view head) const {
  base = common::trim(base);
  head = common::trim(head);
  // Commits between base and head with base itself removed: base = main, head = @ gives (main::@)
  // ~ (main).
  auto set = evaluate_revset(state_->scope(), fmt::format("({}::{}) ~ ({})", base, head, base));
  if (!set) {
    // Only an evaluation failure keeps the engine's text.
    if (set.error().stage == VzRevsetFailure::Stage::kEvaluation) {
      return std::unexpected(VcsError::other("evaluation error: " + set.error().text));
    }
    // The engine's own message is dropped: the range as typed says more.
    for (const std::string_view side : {base, head}) {
      // Base is checked before head; the first git-syntax hint found becomes the error.
      if (auto hint = git_syntax_error(side)) return std::unexpected(std::move(*hint));
    }
    return std::unexpected(VcsError::invalid_ref(fmt::format("invalid range: {}..{}", base, head)));
  }
  std::vector<StackedCommitInfo> commits;
  auto stream = (*set)->stream();
  while (auto item = stream->next()) {
    // Any iterator or load error fails the whole list, not just that commit.
    if (!*item) return std::unexpected(VcsError::other("iterator error: " + item->error().message()));
    auto commit = state_->repo->store()->get_commit(**item);
    if (!commit) return std::unexpected(VcsError::other("failed to load commit: " + store_error_text(commit.error())));
    // Each commit's paths are computed only to decide whether it is listed.
    auto paths = changed_paths_of(*commit);
    if (!paths) return std::unexpected(paths.error());
    // A commit that changes nothing reviewable is left out.
    if (!paths->empty()) commits.push_back(stacked_info(*commit));
  }
  // The returned list runs in the reverse of the stream's order.
  std::reverse(commits.begin(), commits.end());
  return commits;
}

std::expected<std::vector<CommitListEntry>, VcsError> VzBackend::get_commit_log_entries() const {
  // A parse, resolution or evaluation failure each gets its own message prefix.
  auto set = evaluate_revset(state_->scope(), "all()");
  if (!set) {
    switch (set.error().stage) {
      case VzRevsetFailure::Stage::kParse: return std::unexpected(VcsError::other("parse error: " + set.error().text));
      case VzRevsetFailure::Stage::kResolution:
        return std::unexpected(VcsError::other("resolution error: " + set.error().text));
      case VzRevsetFailure::Stage::kEvaluation: break;
    }
    return std::unexpected(VcsError::other("evaluation error: " + set.error().text));
  }
  // The items are taken first, an error counting as one, so that only the
  // newest commits are ever read.
  std::vector<std::expected<vz_lib::backend::CommitId, vz_lib::revset::RevsetEvaluationError>> items;
  auto stream = (*set)->stream();
  // At most kLogEntries items are pulled: a stream of 250 commits yields its first 100, and the
  // other 150 are never read.
  while (items.size() < kLogEntries) {
    auto item = stream->next();
    if (!item) break;
    items.push_back(std::move(*item));
  }
  std::vector<CommitListEntry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    // An error item fails the whole log, even when the items around it were fine.
    if (!item) return std::unexpected(VcsError::other("iterator error: " + item.error().message()));
    auto commit = state_->repo->store()->get_commit(*item);
    if (!commit) return std::unexpected(VcsError::other("failed to load commit: " + store_error_text(commit.error())));
    std::string id = commit->id().hex();
    // The label is built from the change id, the commit id and the description.
    std::string label = vz_commit_label(commit->change_id().hex(), id, commit->description());
    entries.push_back({std::move(id), std::move(label)});
  }
  return entries;
}

// --- Diffs and changed files -----------------------------------------------------

std::expected<CommitInfo, VcsError> VzBackend::get_commit(std::string_view reference) const {
  auto commit = state_->resolve(common::trim(reference));
  if (!commit) return std::unexpected(commit.error());
  CommitInfo info;
  info.id = commit->id().hex();
  info.change_id = commit->change_id().hex();
  const vz_lib::backend::Signature& author = commit->author();
  // Author and date both come from the author signature, not the committer.
  info.author = vz_author_text(author.name, author.email);
  info.date = vz_date_text(author.timestamp.timestamp.value);
  info.message = commit->description();
  // The diff is against the first parent, as in commit_diff.
  auto diff = commit_diff(*commit);
  if (!diff) return std::unexpected(diff.error());
  info.diff = std::move(*diff);
  return info;
}

// The staged flag is ignored: the result is the same either way.
std::expected<std::string, VcsError> VzBackend::get_working_tree_diff(bool /*staged*/) const {
  auto wc = state_->resolve("@");
  if (!wc) return std::unexpected(wc.error());
  auto parent = parent_tree(*wc);
  if (!parent) return std::unexpected(parent.error());
  // The paths "@" changes as last recorded; their new sides are what the
  // files hold now.
  std::string out;
  // Only paths that "@" changes as recorded are visited; a file edited on disk where the recorded
  // "@" changes nothing does not appear.
  for (const TreeDiffEntry& entry : file_level_diff(*parent, wc->tree())) {
    if (!entry.values) {
      return std::unexpected(VcsError::other("diff iteration error: " + store_error_text(entry.values.error())));
    }
    const std::string_view path = entry.path.as_internal_file_string();
    if (should_skip_path(path)) continue;
    // The old side is the recorded parent's content; the new side is read from disk now.
    auto old_side = read_diff_side(wc->store(), entry.path, entry.values->before);
    if (!old_side) return std::unexpected(old_side.error());
    auto new_side = side_on_disk(state_->workspace_root, path);
    if (!new_side) return std::unexpected(new_side.error());
    // Each file's text is appended in walk order; an error on any file discards everything built
    // so far.
    append_file_diff(out, path, *old_side, *new_side);
  }
  return out;
}

std::expected<std::string, VcsError> VzBackend::get_range_diff(std::string_view from, std::string_view to,
                                                               bool /*merge_base*/) const {
  auto base = state_->resolve(from);
  if (!base) return std::unexpected(base.error());
  auto head = state_->resolve(to);
  if (!head) return std::unexpected(head.error());
  // merge_base is ignored: the diff runs straight from one commit's tree to the other's.
  return render_tree_diff(base->tree(), head->tree(), vz_lib::matchers::EverythingMatcher());
}

std::expected<void, VcsError> VzBackend::write_commit_diff(std::string_view reference, const PatchSink& sink) const {
  auto commit = state_->resolve(common::trim(reference));
  if (!commit) return std::unexpected(commit.error());
  // Trims the reference, resolves it and streams that commit's patch against its first parent to
  // sink.
  return write_commit_patch(*commit, sink);
}

std::expected<void, VcsError> VzBackend::write_range_diff(std::string_view from, std::string_view to,
                                                         bool /*merge_base*/, const PatchSink& sink) const {
  auto base = state_->resolve(from);
  if (!base) return std::unexpected(base.error());
  auto head = state_->resolve(to);
  if (!head) return std::unexpected(head.error());
  // The streaming twin of get_range_diff: the same two trees, with the text written to sink.
  return write_tree_diff(base->tree(), head->tree(), vz_lib::matchers::EverythingMatcher(), sink);
}

std::expected<std::vector<std::string>, VcsError> VzBackend::get_changed_files(std::string_view reference) const {
  auto commit = state_->resolve(reference);
  if (!commit) return std::unexpected(commit.error());
  // Uses the same first-parent paths that get_commits_in_range uses to decide whether a commit is
  // listed.
  return changed_paths_of(*commit);
}

std::expected<std::vector<std::string>, VcsError> VzBackend::get_working_tree_changed_files() const {
  // The working-copy commit's paths as last recorded, not a fresh scan of the disk.
  return get_changed_files("@");
}

std::expected<std::vector<std::string>, VcsError> VzBackend::get_range_changed_files(std::string_view from,
                                                                                     std::string_view to) const {
  auto base = state_->resolve(from);
  if (!base) return std::unexpected(base.error());
  auto head = state_->resolve(to);
  if (!head) return std::unexpected(head.error());
  // Compares the two trees directly, with no ancestor in between, under listed_paths' skipping and
  // failure rules.
  return listed_paths(base->tree(), head->tree());
}

}  // namespace ombrel_cli

/*
 * Implements the vz-fixture commands on top of the engine. Each command loads the workspace in a
 * directory, at its head or at a chosen operation. It makes its change in one transaction, rebases
 * descendants, commits the transaction as a new operation, and moves the working copy to the new
 * working-copy commit. open, transact and finish form that path, resolve_rev turns revision-set
 * text into exactly one commit, and show reads the head state into JSON. Failures come back as
 * error text inside the result, so main can print them.
 */
#include "vz_fixture/fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "testing/test_repo.h"
#include "vz_lib/config.h"
#include "vz_lib/default_backend_factories.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/matchers.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/settings.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"
#include "vz_lib/workspace.h"

namespace vz_fixture {

namespace {

using namespace vz_lib;
namespace fs = std::filesystem;
using repo::MutableRepo;
using repo::ReadonlyRepo;

// Every command acts on this one workspace name: for the working-copy commit lookup, for
// check-outs, and for the transaction's workspace.
constexpr const char* kWorkspace = "default";

// The default config layers plus one fixed user layer appended after them, so commits get the same
// author name and email whatever the caller's environment.
settings::UserSettings fixture_settings() {
  auto layers = config::default_config_layers();
  auto layer = config::ConfigLayer::parse(config::ConfigSource::kDefault,
                                          "user.name = \"Fixture User\"\nuser.email = \"fixture@example.com\"\n");
  layers.push_back(std::make_shared<const config::ConfigLayer>(std::move(*layer)));
  return *settings::UserSettings::from_config(config::StackedConfig(std::move(layers)));
}

// Converts an engine expected into one whose error is that error's message text, passing the value
// through by move.
template <typename T, typename E>
std::expected<T, std::string> text_error(std::expected<T, E> value) {
  if (!value) return std::unexpected(value.error().message());
  return std::move(*value);
}

// A loaded workspace together with the repository state that a command starts its transaction
// from.
struct Opened {
  workspace::Workspace ws;
  std::shared_ptr<const ReadonlyRepo> repo;
};

// The text of an operation-id prefix that does not name one operation.
std::string op_resolution_text(op_walk::OpsetResolutionError::Kind kind, const std::string& text) {
  return op_walk::OpsetResolutionError{kind, text, {}}.message();
}

// Loads the workspace in dir and its repository: at the head operation when at_op is empty,
// otherwise at the single operation whose id starts with the hex prefix at_op.
std::expected<Opened, std::string> open(const std::string& dir, const AtOp& at_op, const settings::UserSettings& s) {
  auto loader = workspace::DefaultWorkspaceLoader::create(dir);
  if (!loader) return std::unexpected(loader.error().message());
  auto ws = loader->load(s, default_backend_factories::default_backend_factories(),
                         workspace::default_working_copy_factories());
  if (!ws) return std::unexpected(ws.error().message());
  const repo::RepoLoader& repo_loader = ws->repo_loader();
  if (!at_op) {
    auto repo = text_error(repo_loader.load_at_head());
    if (!repo) return std::unexpected(repo.error());
    return Opened{std::move(*ws), std::move(*repo)};
  }
  using K = op_walk::OpsetResolutionError::Kind;
  // An empty or non-hex at_op is rejected as an invalid prefix before any lookup takes place.
  const auto prefix = object_id::HexPrefix::try_from_hex(*at_op);
  if (at_op->empty() || !prefix) return std::unexpected(op_resolution_text(K::kInvalidIdPrefix, *at_op));
  auto found = text_error(repo_loader.op_store()->resolve_operation_id_prefix(*prefix));
  if (!found) return std::unexpected(found.error());
  using Match = object_id::PrefixResolution<op_store::OperationId>::Kind;
  // A prefix that matches no operation, or more than one, fails with that kind's message. Only a
  // single match goes on to be read and loaded.
  if (found->kind() == Match::kNoMatch) return std::unexpected(op_resolution_text(K::kNoSuchOperation, *at_op));
  if (found->kind() == Match::kAmbiguousMatch) {
    return std::unexpected(op_resolution_text(K::kAmbiguousIdPrefix, *at_op));
  }
  const op_store::OperationId id = std::move(*found).value();
  auto record = text_error(repo_loader.op_store()->read_operation(id));
  if (!record) return std::unexpected(record.error());
  auto repo = text_error(repo_loader.load_at(operation::Operation(repo_loader.op_store(), id, std::move(*record))));
  if (!repo) return std::unexpected(repo.error());
  return Opened{std::move(*ws), std::move(*repo)};
}

// An error's text followed by its causes, one "caused by" line each.
template <typename E>
std::string error_text(const E& error) {
  std::string text = error.message();
  // Follows source() until it returns null, so an error with two causes yields three lines.
  for (ErrorPtr cause = error.source(); cause; cause = cause->source()) text += "\ncaused by: " + cause->message();
  return text;
}

// Where revision sets are read: "@" is the fixture's workspace, paths are
// relative to its root.
struct RevContext {
  // Serves as both the base directory and the workspace root of the path converter, so relative
  // paths in an expression resolve from the workspace root.
  fs::path root;
  // Held by reference: a RevContext must not outlive the settings it was built from.
  const settings::UserSettings& settings;
};

// The workspace's working-copy commit.
std::expected<commit::Commit, std::string> wc_commit(const repo::Repo& repo) {
  // A view with no entry for the workspace fails with the engine's missing-working-copy error
  // rather than returning an empty result.
  const auto& ids = repo.view().store_view().wc_commit_ids;
  const auto it = ids.find(kWorkspace);
  if (it == ids.end()) {
    return std::unexpected(revset::RevsetResolutionError::simple(
                               revset::RevsetResolutionError::Kind::kWorkspaceMissingWorkingCopy, kWorkspace)
                               .message());
  }
  return text_error(repo.store()->get_commit(it->second));
}

// The one commit the revision-set expression `text` names in `repo`.
std::expected<commit::Commit, std::string> resolve_rev(const repo::Repo& repo, const RevContext& context,
                                                       const std::string& text) {
  // No aliases are defined, and date patterns in the expression are read relative to the current
  // time.
  const repo_path::RepoPathUiConverter converter{context.root, context.root};
  const dsl_util::AliasesMap no_aliases;
  const revset::RevsetExtensions extensions = revset::RevsetExtensions::default_extensions();
  const revset::RevsetParseSettings parse_settings{
      &no_aliases, nullptr,
      revset::LoweringContext{context.settings.user_email(), &no_aliases, &extensions, std::nullopt,
                              revset::RevsetWorkspaceScope{&converter, kWorkspace},
                              time_util::DatePatternContext{backend::Timestamp::now().timestamp, std::nullopt}}};
  revset::RevsetDiagnostics diagnostics;
  // Parses, then resolves symbols against repo, then evaluates. Each stage's error is returned
  // with its whole cause chain.
  auto lowered = revset::parse(diagnostics, text, parse_settings);
  if (!lowered) return std::unexpected(error_text(lowered.error()));
  const revset::SymbolResolver resolver(repo, extensions.symbol_resolvers);
  auto resolved = revset::resolve_user_expression(**lowered, repo, resolver);
  if (!resolved) return std::unexpected(error_text(resolved.error()));
  auto evaluated = revset::evaluate(std::move(*resolved), repo);
  if (!evaluated) return std::unexpected(error_text(evaluated.error()));
  const auto stream = (*evaluated)->stream();
  // Reads at most two items from the stream. No item fails, a second commit fails as ambiguous,
  // and an error item in either position is returned as text. Only when exactly one commit results
  // is it loaded from the store.
  auto first = stream->next();
  if (!first) return std::unexpected("The \"" + text + "\" expression resolved to no commits");
  if (!*first) return std::unexpected(error_text(first->error()));
  if (auto second = stream->next()) {
    if (!*second) return std::unexpected(error_text(second->error()));
    return std::unexpected("The \"" + text + "\" expression resolved to more than one commit");
  }
  return text_error(repo.store()->get_commit(**first));
}

// Fails for the root commit, which is never rewritten or dropped.
std::expected<void, std::string> not_root(const repo::Repo& repo, const commit::Commit& target) {
  if (target.id() == repo.store()->root_commit_id())
    return std::unexpected(std::string("The root commit cannot be rewritten"));
  return {};
}

// Commits the transaction, then brings the working copy, locked since
// before the transaction when it was snapshotted (`snapshot_tree`), to the
// new "@".
Result finish(Opened& opened, transaction::Transaction tx, const std::string& description,
              std::unique_ptr<working_copy::LockedWorkingCopy> locked = nullptr,
              const std::optional<merged_tree::MergedTree>& snapshot_tree = std::nullopt) {
  // When the caller passes no lock, the working copy is locked here, before the commit. Its old
  // tree is then the one on disk before the transaction.
  if (!locked) {
    auto started = text_error(opened.ws.working_copy().start_mutation());
    if (!started) return std::unexpected(started.error());
    locked = std::move(*started);
  }
  // Committing the transaction records the new operation while the working copy is still locked.
  auto repo = text_error(std::move(tx).commit(description));
  if (!repo) return std::unexpected(repo.error());
  const auto& ids = (*repo)->view().store_view().wc_commit_ids;
  // If the new view has no working-copy commit for the workspace, both reset and check-out are
  // skipped, but the lock is still finished at the new operation.
  if (auto it = ids.find(kWorkspace); it != ids.end()) {
    auto wc = text_error((*repo)->store()->get_commit(it->second));
    if (!wc) return std::unexpected(wc.error());
    // If the new commit's tree equals the tree already on disk (the snapshot's tree, else the
    // lock's old tree), only the recorded state is reset. Otherwise the new tree is checked out
    // and the files on disk change.
    const bool same_tree =
        wc->tree_ids() == (snapshot_tree ? snapshot_tree->tree_ids() : locked->old_tree().tree_ids());
    if (same_tree) {
      if (auto reset = locked->reset(*wc); !reset) return std::unexpected(reset.error().message());
    } else if (auto checked = locked->check_out(*wc); !checked) {
      return std::unexpected(checked.error().message());
    }
  }
  // Finishing the lock at the new operation's id ties the working copy to that operation. The
  // printed result is that id in hex.
  auto done = text_error(std::move(*locked).finish((*repo)->operation().id()));
  if (!done) return std::unexpected(done.error());
  return (*repo)->operation().id().hex();
}

// Runs `change` in a transaction on the workspace's repository.
Result transact(const std::string& dir, const AtOp& at_op, const std::string& description,
                const std::function<std::expected<void, std::string>(MutableRepo&, const RevContext&)>& change) {
  // The settings live in this frame so that context, which refers to them, stays valid while
  // change runs.
  const settings::UserSettings s = fixture_settings();
  auto opened = open(dir, at_op, s);
  if (!opened) return std::unexpected(opened.error());
  auto tx = opened->repo->start_transaction();
  tx.set_workspace_name(kWorkspace);
  const RevContext context{opened->ws.workspace_root(), s};
  // change only edits the mutable repo. Any failure returns before the commit, so no operation is
  // recorded.
  if (auto changed = change(tx.repo_mut(), context); !changed) return std::unexpected(changed.error());
  // Rebasing here means descendants of commits that change rewrote or abandoned are handled in the
  // same operation.
  if (auto rebased = tx.repo_mut().rebase_descendants(); !rebased) return std::unexpected(rebased.error().message());
  return finish(*opened, std::move(tx), description);
}

}  // namespace

namespace {

// A workspace whose repository `make_repo` creates in the directory it is
// given, its working copy on what `check_out` checks out in the first
// transaction.
Result init_workspace(const std::string& dir, const std::function<void(const fs::path&)>& make_repo,
                      const std::function<std::expected<void, std::string>(MutableRepo&)>& check_out) {
  // Lays out DIR/.vz with repo and working_copy directories. make_repo fills repo_dir, and the
  // type file names the local working-copy kind.
  const settings::UserSettings s = fixture_settings();
  const fs::path root(dir);
  const fs::path repo_dir = root / ".vz" / "repo";
  std::error_code ec;
  fs::create_directories(root / ".vz" / "working_copy", ec);
  // Only the directory creation's error code is checked at this point.
  if (ec) return std::unexpected("Cannot access " + root.string());
  make_repo(repo_dir);
  std::ofstream(root / ".vz" / "working_copy" / "type") << "local";
  const repo::StoreFactories factories = default_backend_factories::default_backend_factories();
  auto backend = text_error(factories.load_backend(s, repo_dir / "store"));
  if (!backend) return std::unexpected(backend.error());
  // The store and op store are built only so that the local working copy can be initialised at the
  // root operation. transact then reopens the whole workspace from disk.
  const auto store = store::Store::create(std::move(*backend), signing::Signer(), {});
  const auto op_store = simple_op_store::SimpleOpStore::load(repo_dir / "op_store", {store->root_commit_id()});
  auto wc = local_working_copy::LocalWorkingCopy::init(store, root, root / ".vz" / "working_copy",
                                                       op_store->root_operation_id(), kWorkspace, s);
  if (!wc) return std::unexpected(wc.error().message());
  // The first transaction runs check_out on the reopened workspace, and the printed id is that of
  // the init operation.
  return transact(dir, std::nullopt, "init", [&](MutableRepo& repo, const RevContext&) { return check_out(repo); });
}

}  // namespace

// A native repository whose working copy is checked out on the root commit.
Result init(const std::string& dir) {
  return init_workspace(
      dir, [](const fs::path& repo_dir) { testing::init_native_repo_dir(repo_dir); },
      [](MutableRepo& repo) -> std::expected<void, std::string> {
        auto root_commit = repo.store()->get_commit(repo.store()->root_commit_id());
        if (!root_commit) return std::unexpected(root_commit.error().message());
        if (auto checked = repo.check_out(kWorkspace, *root_commit); !checked) {
          return std::unexpected(checked.error().message());
        }
        return {};
      });
}

Result init_git(const std::string& dir, const std::string& git_dir, const std::vector<std::string>& bookmarks) {
  return init_workspace(
      dir, [&](const fs::path& repo_dir) { testing::init_git_repo_dir(repo_dir, git_dir); },
      [&](MutableRepo& repo) -> std::expected<void, std::string> {
        // Each NAME=COMMIT entry sets a bookmark and adds a head, and only the first entry (i ==
        // 0) is checked out. For "main=abc123", eq is 4, the name is "main" and "abc123" is parsed
        // as hex. An entry with no '=' gets empty hex text.
        for (size_t i = 0; i < bookmarks.size(); ++i) {
          const size_t eq = bookmarks[i].find('=');
          const auto id = backend::CommitId::try_from_hex(eq == std::string::npos ? "" : bookmarks[i].substr(eq + 1));
          if (!id) return std::unexpected("Not a NAME=COMMIT pair: " + bookmarks[i]);
          // Loading the commit makes sure it exists in the store before the bookmark points at it.
          auto target = repo.store()->get_commit(*id);
          if (!target) return std::unexpected(target.error().message());
          repo.set_local_bookmark_target(bookmarks[i].substr(0, eq), op_store::RefTarget::normal(*id));
          if (auto added = repo.add_head(*target); !added) return std::unexpected(added.error().message());
          if (i != 0) continue;
          if (auto checked = repo.check_out(kWorkspace, *target); !checked) {
            return std::unexpected(checked.error().message());
          }
        }
        return {};
      });
}

// Snapshots the files on disk into the working-copy commit and, when given a message, also sets
// that commit's description.
Result record(const std::string& dir, const AtOp& at_op, const std::optional<std::string>& message) {
  const settings::UserSettings s = fixture_settings();
  auto opened = open(dir, at_op, s);
  if (!opened) return std::unexpected(opened.error());
  // Held until the new operation is recorded, so that the file states the
  // snapshot learnt are saved with it.
  auto locked = text_error(opened->ws.working_copy().start_mutation());
  if (!locked) return std::unexpected(locked.error());
  const matchers::EverythingMatcher everything;
  const matchers::NothingMatcher nothing;
  working_copy::SnapshotOptions options{nullptr, everything, nothing, {}, uint64_t{1} << 40};
  auto snap = (*locked)->snapshot(options);
  if (!snap) return std::unexpected(snap.error().message());
  const merged_tree::MergedTree tree = std::move(snap->first);
  auto tx = opened->repo->start_transaction();
  tx.set_workspace_name(kWorkspace);
  MutableRepo& repo = tx.repo_mut();
  auto wc = wc_commit(repo);
  if (!wc) return std::unexpected(wc.error());
  commit::Commit current = *wc;
  // The commit is rewritten only if the snapshot differs from its tree or a message was given.
  // With neither, an operation is still recorded but the commit keeps its id.
  if (tree.tree_ids() != wc->tree_ids() || message) {
    auto builder = repo.rewrite_commit(*wc);
    builder.detached().set_tree(tree);
    if (message) builder.detached().set_description(*message);
    auto written = std::move(builder).write();
    if (!written) return std::unexpected(written.error().message());
    current = std::move(*written);
  }
  if (auto rebased = repo.rebase_descendants(); !rebased) return std::unexpected(rebased.error().message());
  if (message) {
    if (auto checked = repo.check_out(kWorkspace, current); !checked) {
      return std::unexpected(checked.error().message());
    }
  }
  // The lock and snapshot tree are passed on, so finish compares the new commit against the
  // snapshot. When they match it resets instead of checking out, and the files on disk stay as
  // they are.
  return finish(*opened, std::move(tx), "record", std::move(*locked), tree);
}

// Makes the resolved commit the workspace's working-copy commit. An engine error here is given as
// its debug string, not its message.
Result edit(const std::string& dir, const AtOp& at_op, const std::string& rev) {
  return transact(dir, at_op, "edit " + rev,
                  [&](MutableRepo& repo, const RevContext& context) -> std::expected<void, std::string> {
                    auto target = resolve_rev(repo, context, rev);
                    if (!target) return std::unexpected(target.error());
                    if (auto edited = repo.edit(kWorkspace, *target); !edited)
                      return std::unexpected(edited.error().debug_string());
                    return {};
                  });
}

// Only the description is set on the rewrite builder, and the root commit is refused before
// rewriting.
Result reword(const std::string& dir, const AtOp& at_op, const std::string& rev, const std::string& message) {
  return transact(dir, at_op, "reword " + rev,
                  [&](MutableRepo& repo, const RevContext& context) -> std::expected<void, std::string> {
                    auto target = resolve_rev(repo, context, rev);
                    if (!target) return std::unexpected(target.error());
                    if (auto rewritable = not_root(repo, *target); !rewritable) return rewritable;
                    auto builder = repo.rewrite_commit(*target);
                    builder.detached().set_description(message);
                    if (auto written = std::move(builder).write(); !written)
                      return std::unexpected(written.error().message());
                    return {};
                  });
}

// Marks the resolved commit abandoned, and transact's rebase then rewrites its descendants in the
// same operation.
Result drop(const std::string& dir, const AtOp& at_op, const std::string& rev) {
  return transact(dir, at_op, "drop " + rev,
                  [&](MutableRepo& repo, const RevContext& context) -> std::expected<void, std::string> {
                    auto target = resolve_rev(repo, context, rev);
                    if (!target) return std::unexpected(target.error());
                    if (auto rewritable = not_root(repo, *target); !rewritable) return rewritable;
                    repo.record_abandoned_commit(*target);
                    return {};
                  });
}

// Points the named bookmark at the one resolved commit and adds that commit as a head.
Result bookmark(const std::string& dir, const AtOp& at_op, const std::string& name, const std::string& rev) {
  return transact(dir, at_op, "bookmark " + name,
                  [&](MutableRepo& repo, const RevContext& context) -> std::expected<void, std::string> {
                    auto target = resolve_rev(repo, context, rev);
                    if (!target) return std::unexpected(target.error());
                    repo.set_local_bookmark_target(name, op_store::RefTarget::normal(target->id()));
                    if (auto added = repo.add_head(*target); !added) return std::unexpected(added.error().message());
                    return {};
                  });
}

// Reads the head operation without a transaction and prints one JSON object. Its keys come in
// insertion order: operation, heads, bookmarks, working_copies, commits.
Result show(const std::string& dir) {
  const settings::UserSettings s = fixture_settings();
  auto opened = open(dir, std::nullopt, s);
  if (!opened) return std::unexpected(opened.error());
  const ReadonlyRepo& repo = *opened->repo;
  const operation::Operation& op = repo.operation();
  nlohmann::ordered_json out;
  out["operation"]["id"] = op.id().hex();
  out["operation"]["parents"] = nlohmann::json::array();
  for (const auto& p : op.parent_ids()) out["operation"]["parents"].push_back(p.hex());
  out["operation"]["description"] = op.metadata().description;
  const auto& head_set = repo.view().store_view().head_ids;
  std::vector<backend::CommitId> heads(head_set.begin(), head_set.end());
  // Heads are sorted by commit id so the output does not depend on set order. The same sorted list
  // seeds the walk of visible commits.
  std::sort(heads.begin(), heads.end());
  out["heads"] = nlohmann::json::array();
  for (const auto& h : heads) out["heads"].push_back(h.hex());
  out["bookmarks"] = nlohmann::json::object();
  for (const auto& [name, target] : repo.view().store_view().local_bookmarks) {
    auto& ids = out["bookmarks"][name] = nlohmann::json::array();
    // Only the added terms of each bookmark's target are listed, and absent ones are skipped.
    for (const auto& term : target.as_merge().adds()) {
      if (term) ids.push_back(term->hex());
    }
  }
  out["working_copies"] = nlohmann::json::object();
  for (const auto& [name, id] : repo.view().store_view().wc_commit_ids) out["working_copies"][name] = id.hex();
  out["commits"] = nlohmann::json::array();
  // Walks the commits reachable from the heads, and the commits array keeps the walk's order.
  auto visible = revset::walk_revs(repo, heads, {});
  if (!visible) return std::unexpected(error_text(visible.error()));
  auto commits = (*visible)->collect_commit_change_ids();
  if (!commits) return std::unexpected(error_text(commits.error()));
  for (const auto& [id, change_id] : *commits) {
    auto c = repo.store()->get_commit(id);
    if (!c) return std::unexpected(c.error().message());
    nlohmann::ordered_json entry;
    entry["id"] = id.hex();
    // Change ids are written with reverse_hex, unlike every other id in the output.
    entry["change_id"] = change_id.reverse_hex();
    entry["parents"] = nlohmann::json::array();
    for (const auto& p : c->parent_ids()) entry["parents"].push_back(p.hex());
    entry["description"] = c->description();
    entry["trees"] = nlohmann::json::array();
    for (const auto& tree : c->tree_ids()) entry["trees"].push_back(tree.hex());
    out["commits"].push_back(std::move(entry));
  }
  return out.dump();
}

}  // namespace vz_fixture

#include "vz_fixture/fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "default_index/indexes.h"
#include "repo/index_sets.h"
#include "testing/test_repo.h"
#include "vz_lib/config.h"
#include "vz_lib/default_backend_factories.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/matchers.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/settings.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"
#include "vz_lib/workspace.h"

namespace vz_fixture {

namespace {

using namespace vz_lib;
namespace fs = std::filesystem;
using repo::MutableRepo;
using repo::ReadonlyRepo;

constexpr const char* kWorkspace = "default";

settings::UserSettings fixture_settings() {
  auto layers = config::default_config_layers();
  auto layer = config::ConfigLayer::parse(config::ConfigSource::kDefault,
                                          "user.name = \"Fixture User\"\nuser.email = \"fixture@example.com\"\n");
  layers.push_back(std::make_shared<const config::ConfigLayer>(std::move(*layer)));
  return *settings::UserSettings::from_config(config::StackedConfig(std::move(layers)));
}

template <typename T, typename E>
std::expected<T, std::string> text_error(std::expected<T, E> value) {
  if (!value) return std::unexpected(value.error().message());
  return std::move(*value);
}

struct Opened {
  workspace::Workspace ws;
  std::shared_ptr<const ReadonlyRepo> repo;
};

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
  const auto prefix = object_id::HexPrefix::try_from_hex(*at_op);
  if (!prefix) return std::unexpected("Operation ID \"" + *at_op + "\" is not a valid hexadecimal prefix");
  auto found = text_error(repo_loader.op_store()->resolve_operation_id_prefix(*prefix));
  if (!found) return std::unexpected(found.error());
  if (found->kind() != object_id::PrefixResolution<op_store::OperationId>::Kind::kSingleMatch) {
    return std::unexpected("No single operation matches \"" + *at_op + "\"");
  }
  const op_store::OperationId id = std::move(*found).value();
  auto record = text_error(repo_loader.op_store()->read_operation(id));
  if (!record) return std::unexpected(record.error());
  auto repo = text_error(repo_loader.load_at(operation::Operation(repo_loader.op_store(), id, std::move(*record))));
  if (!repo) return std::unexpected(repo.error());
  return Opened{std::move(*ws), std::move(*repo)};
}

std::expected<commit::Commit, std::string> resolve_rev(const repo::Repo& repo, const std::string& rev) {
  backend::CommitId id;
  if (rev == "@") {
    const auto& ids = repo.view().store_view().wc_commit_ids;
    auto it = ids.find(kWorkspace);
    if (it == ids.end()) return std::unexpected(std::string("No working-copy commit"));
    id = it->second;
  } else {
    const revset::SymbolResolver resolver(repo, {});
    auto resolved = resolver.resolve_symbol(repo, rev);
    if (!resolved) return std::unexpected(resolved.error().message());
    id = std::move(*resolved);
  }
  return text_error(repo.store()->get_commit(id));
}

// Commits the transaction, then brings the working copy to the new "@".
Result finish(Opened& opened, transaction::Transaction tx, const std::string& description,
              const std::optional<merged_tree::MergedTree>& snapshot_tree = std::nullopt) {
  auto locked = text_error(opened.ws.working_copy().start_mutation());
  if (!locked) return std::unexpected(locked.error());
  auto repo = text_error(std::move(tx).commit(description));
  if (!repo) return std::unexpected(repo.error());
  const auto& ids = (*repo)->view().store_view().wc_commit_ids;
  if (auto it = ids.find(kWorkspace); it != ids.end()) {
    auto wc = text_error((*repo)->store()->get_commit(it->second));
    if (!wc) return std::unexpected(wc.error());
    const bool same_tree = wc->tree_ids() == (snapshot_tree ? snapshot_tree->tree_ids() : (*locked)->old_tree().tree_ids());
    if (same_tree) {
      if (auto reset = (*locked)->reset(*wc); !reset) return std::unexpected(reset.error().message());
    } else if (auto checked = (*locked)->check_out(*wc); !checked) {
      return std::unexpected(checked.error().message());
    }
  }
  auto done = text_error(std::move(**locked).finish((*repo)->operation().id()));
  if (!done) return std::unexpected(done.error());
  return (*repo)->operation().id().hex();
}

// Runs `change` in a transaction on the workspace's repository.
Result transact(const std::string& dir, const AtOp& at_op, const std::string& description,
                const std::function<std::expected<void, std::string>(MutableRepo&)>& change) {
  const settings::UserSettings s = fixture_settings();
  auto opened = open(dir, at_op, s);
  if (!opened) return std::unexpected(opened.error());
  auto tx = opened->repo->start_transaction();
  tx.set_workspace_name(kWorkspace);
  if (auto changed = change(tx.repo_mut()); !changed) return std::unexpected(changed.error());
  if (auto rebased = tx.repo_mut().rebase_descendants(); !rebased) return std::unexpected(rebased.error().message());
  return finish(*opened, std::move(tx), description);
}

}  // namespace

Result init(const std::string& dir) {
  const settings::UserSettings s = fixture_settings();
  const fs::path root(dir);
  std::error_code ec;
  fs::create_directories(root / ".vz" / "working_copy", ec);
  if (ec) return std::unexpected("Cannot access " + root.string());
  testing::init_native_repo_dir(root / ".vz" / "repo");
  std::ofstream(root / ".vz" / "working_copy" / "type") << "local";
  const repo::RepoLoader loader = testing::native_repo_loader(s, root / ".vz" / "repo");
  auto wc = local_working_copy::LocalWorkingCopy::init(loader.store(), root, root / ".vz" / "working_copy",
                                                       loader.op_store()->root_operation_id(), kWorkspace, s);
  if (!wc) return std::unexpected(wc.error().message());
  return transact(dir, std::nullopt, "init", [](MutableRepo& repo) -> std::expected<void, std::string> {
    auto root_commit = repo.store()->get_commit(repo.store()->root_commit_id());
    if (!root_commit) return std::unexpected(root_commit.error().message());
    if (auto checked = repo.check_out(kWorkspace, *root_commit); !checked) {
      return std::unexpected(checked.error().message());
    }
    return {};
  });
}

Result record(const std::string& dir, const AtOp& at_op, const std::optional<std::string>& message) {
  const settings::UserSettings s = fixture_settings();
  auto opened = open(dir, at_op, s);
  if (!opened) return std::unexpected(opened.error());
  std::optional<merged_tree::MergedTree> tree;
  {
    auto locked = text_error(opened->ws.working_copy().start_mutation());
    if (!locked) return std::unexpected(locked.error());
    const matchers::EverythingMatcher everything;
    const matchers::NothingMatcher nothing;
    working_copy::SnapshotOptions options{nullptr, everything, nothing, {}, uint64_t{1} << 40};
    auto snap = (*locked)->snapshot(options);
    if (!snap) return std::unexpected(snap.error().message());
    tree = std::move(snap->first);
  }
  auto tx = opened->repo->start_transaction();
  tx.set_workspace_name(kWorkspace);
  MutableRepo& repo = tx.repo_mut();
  auto wc = resolve_rev(repo, "@");
  if (!wc) return std::unexpected(wc.error());
  commit::Commit current = *wc;
  if (tree->tree_ids() != wc->tree_ids() || message) {
    auto builder = repo.rewrite_commit(*wc);
    builder.detached().set_tree(*tree);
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
  return finish(*opened, std::move(tx), "record", tree);
}

Result edit(const std::string& dir, const AtOp& at_op, const std::string& rev) {
  return transact(dir, at_op, "edit " + rev, [&](MutableRepo& repo) -> std::expected<void, std::string> {
    auto target = resolve_rev(repo, rev);
    if (!target) return std::unexpected(target.error());
    if (auto edited = repo.edit(kWorkspace, *target); !edited) return std::unexpected(edited.error().debug_string());
    return {};
  });
}

Result reword(const std::string& dir, const AtOp& at_op, const std::string& rev, const std::string& message) {
  return transact(dir, at_op, "reword " + rev, [&](MutableRepo& repo) -> std::expected<void, std::string> {
    auto target = resolve_rev(repo, rev);
    if (!target) return std::unexpected(target.error());
    auto builder = repo.rewrite_commit(*target);
    builder.detached().set_description(message);
    if (auto written = std::move(builder).write(); !written) return std::unexpected(written.error().message());
    return {};
  });
}

Result drop(const std::string& dir, const AtOp& at_op, const std::string& rev) {
  return transact(dir, at_op, "drop " + rev, [&](MutableRepo& repo) -> std::expected<void, std::string> {
    auto target = resolve_rev(repo, rev);
    if (!target) return std::unexpected(target.error());
    if (target->id() == repo.store()->root_commit_id()) return std::unexpected(std::string("Cannot drop the root"));
    repo.record_abandoned_commit(*target);
    return {};
  });
}

Result bookmark(const std::string& dir, const AtOp& at_op, const std::string& name, const std::string& rev) {
  return transact(dir, at_op, "bookmark " + name, [&](MutableRepo& repo) -> std::expected<void, std::string> {
    auto target = resolve_rev(repo, rev);
    if (!target) return std::unexpected(target.error());
    repo.set_local_bookmark_target(name, op_store::RefTarget::normal(target->id()));
    if (auto added = repo.add_head(*target); !added) return std::unexpected(added.error().message());
    return {};
  });
}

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
  std::sort(heads.begin(), heads.end());
  out["heads"] = nlohmann::json::array();
  for (const auto& h : heads) out["heads"].push_back(h.hex());
  out["bookmarks"] = nlohmann::json::object();
  for (const auto& [name, target] : repo.view().store_view().local_bookmarks) {
    auto& ids = out["bookmarks"][name] = nlohmann::json::array();
    for (const auto& term : target.as_merge().adds()) {
      if (term) ids.push_back(term->hex());
    }
  }
  out["working_copies"] = nlohmann::json::object();
  for (const auto& [name, id] : repo.view().store_view().wc_commit_ids) out["working_copies"][name] = id.hex();
  out["commits"] = nlohmann::json::array();
  auto composite = repo::index_sets::default_index_of(repo.index());
  if (!composite) return std::unexpected(composite.error().message());
  for (const auto& [id, change_id] : repo::index_sets::range(**composite, heads, {})) {
    auto c = repo.store()->get_commit(id);
    if (!c) return std::unexpected(c.error().message());
    nlohmann::ordered_json entry;
    entry["id"] = id.hex();
    entry["change_id"] = change_id.reverse_hex();
    entry["parents"] = nlohmann::json::array();
    for (const auto& p : c->parent_ids()) entry["parents"].push_back(p.hex());
    entry["description"] = c->description();
    out["commits"].push_back(std::move(entry));
  }
  return out.dump();
}

}  // namespace vz_fixture

/*
 * Builds and reopens engine stores over a git repository. wrap lays out the directories, records
 * the git directory in store/git_target, opens the stores, lists the branches with git
 * for-each-ref, writes one view and one operation on top of the root operation, and saves that
 * operation's id. open reads the id back. Both then go through open_stores and finish, which reads
 * the operation, takes its view and asks the index store for the index at that operation.
 */
#include "testing/git_wrap.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "vz_lib/config.h"
#include "vz_lib/default_index.h"
#include "vz_lib/git_backend.h"
#include "vz_lib/operation.h"
#include "vz_lib/settings.h"
#include "vz_lib/signing.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/view.h"

namespace vz_lib::testing {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<WrappedGitRepo, std::string>;

// The stores of `dir` without index and view.
Result open_stores(const fs::path& dir) {
  auto settings = settings::UserSettings::from_config(config::StackedConfig::with_defaults());
  if (!settings) return std::unexpected(settings.error().message());
  auto backend = git_backend::GitBackend::load(*settings, dir / "store");
  if (!backend) return std::unexpected(backend.error().message());
  WrappedGitRepo repo;
  repo.store = store::Store::create(std::move(*backend), signing::Signer(), {});
  // The operation store is seeded with the commit store's root commit id.
  repo.op_store = simple_op_store::SimpleOpStore::load(dir / "op_store", {repo.store->root_commit_id()});
  return repo;
}

Result finish(WrappedGitRepo repo, const fs::path& dir, const op_store::OperationId& op_id) {
  auto record = repo.op_store->read_operation(op_id);
  if (!record) return std::unexpected(record.error().message());
  // Operation needs the store, the id and the record together; its view() reads the view the
  // record names.
  const operation::Operation op(repo.op_store, op_id, std::move(*record));
  auto view = op.view();
  if (!view) return std::unexpected(view.error().message());
  repo.view = view->store_view();
  // The index comes from the index store in DIR/index at this operation, against the commit store.
  auto index = default_index::DefaultIndexStore(dir / "index").get_index_at_op(op, repo.store);
  if (!index) return std::unexpected(index.error().message());
  repo.index = std::move(*index);
  return repo;
}

}  // namespace

Result WrappedGitRepo::wrap(const fs::path& git_dir, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "store" / "extra" / "heads", ec);
  for (const char* d : {"op_store/operations", "op_store/views", "index"}) fs::create_directories(dir / d, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  // Made absolute so that the stored target does not depend on the current directory when the
  // store is opened later.
  const fs::path target = fs::absolute(git_dir);
  std::ofstream(dir / "store" / "git_target") << target.string();
  auto repo = open_stores(dir);
  if (!repo) return repo;

  // The branches as git lists them; the path is quoted for the shell.
  std::string quoted = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so the path a'b is passed as
  // 'a'\''b'.
  for (char c : target.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command =
      "git --git-dir=" + quoted + " for-each-ref --format='%(refname:short) %(objectname)' refs/heads";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::unexpected("cannot run git");
  op_store::View view;
  char name[4096];
  char hex[128];
  // Each line gives the short branch name and its commit hex. Reading stops at the end of output
  // or at the first line that does not yield both fields.
  while (std::fscanf(pipe, "%4095s %127s", name, hex) == 2) {
    auto id = backend::CommitId::try_from_hex(hex);
    if (!id) {
      ::pclose(pipe);
      return std::unexpected(fmt::format("bad commit id from git: {}", hex));
    }
    // Each branch becomes a normal bookmark and its commit a head, so two branches on one commit
    // give a single head.
    view.local_bookmarks[name] = op_store::RefTarget::normal(*id);
    view.head_ids.insert(*id);
  }
  // pclose gives git's exit status, and any nonzero status fails the wrap.
  if (::pclose(pipe) != 0) return std::unexpected("git for-each-ref failed");

  op_store::Operation op;
  auto view_id = repo->op_store->write_view(view);
  if (!view_id) return std::unexpected(view_id.error().message());
  op.view_id = *view_id;
  // The only parent is the root operation.
  op.parents = {repo->op_store->root_operation_id()};
  auto op_id = repo->op_store->write_operation(op);
  if (!op_id) return std::unexpected(op_id.error().message());
  // open reads this file to find the operation again.
  std::ofstream(dir / "operation") << op_id->hex();
  return finish(std::move(*repo), dir, *op_id);
}

Result WrappedGitRepo::open(const fs::path& dir) {
  std::ifstream in(dir / "operation");
  std::string hex;
  // A missing or empty file fails here.
  if (!(in >> hex)) return std::unexpected("no operation recorded in " + dir.string());
  auto op_id = op_store::OperationId::try_from_hex(hex);
  if (!op_id) return std::unexpected("bad operation id");
  auto repo = open_stores(dir);
  if (!repo) return repo;
  return finish(std::move(*repo), dir, *op_id);
}

const backend::CommitId* WrappedGitRepo::bookmark(const std::string& name) const {
  auto it = view.local_bookmarks.find(name);
  // Null when the name has no bookmark; otherwise whatever as_normal gives for its target.
  return it == view.local_bookmarks.end() ? nullptr : it->second.as_normal();
}

}  // namespace vz_lib::testing

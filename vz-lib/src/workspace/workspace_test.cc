/*
 * Tests loading a workspace through DefaultWorkspaceLoader with the default store and working copy
 * factories. The fixture builds a workspace at dir_/ws whose repository is either inside .vz or
 * elsewhere behind a pointer file. Tests then break single pieces, such as pointer content, type
 * files, settings or the checkout file, and check the exact error text. One test builds a
 * git-backed repository to show that the notice sink reaches the working copy.
 */
#include "vz_lib/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/git_test_repo.h"
#include "testing/path_component.h"
#include "testing/test_repo.h"
#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/commit.h"
#include "vz_lib/default_backend_factories.h"
#include "vz_lib/git_backend.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"
#include "vz_lib/tree.h"

namespace vz_lib::workspace {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

class WorkspaceTest : public ::testing::Test {
 protected:
  // Empty settings, and a workspace root that is not created until make_workspace runs.
  WorkspaceTest() : settings_(testing::settings_with("")), root_(dir_.path() / "ws") {}

  // A workspace at root_ whose repository is at `repo_dir`.
  void make_workspace(const fs::path& repo_dir) {
    // The repository directory may be inside .vz or anywhere else; a pointer file is written
    // separately by the tests that need one.
    testing::init_native_repo_dir(repo_dir);
    const fs::path state = root_ / ".vz" / "working_copy";
    fs::create_directories(state);
    // No newline is written, since the type name must match exactly.
    write_file(state / "type", "local");
    // The working copy is started from the new repository's root operation.
    const repo::RepoLoader loader = testing::native_repo_loader(settings_, repo_dir);
    auto wc = local_working_copy::LocalWorkingCopy::init(loader.store(), root_, state,
                                                         loader.op_store()->root_operation_id(), "default", settings_);
    ASSERT_TRUE(wc) << wc.error().message();
  }
  std::expected<Workspace, WorkspaceLoadError> load(const fs::path& root) {
    auto loader = DefaultWorkspaceLoader::create(root);
    if (!loader) return std::unexpected(std::move(loader.error()));
    // Each load uses a fresh default factory table and no notice sink.
    return loader->load(settings_, default_backend_factories::default_backend_factories(),
                        default_working_copy_factories());
  }
  std::string error_text(const fs::path& root) {
    auto loaded = load(root);
    // Collapses the result to one string so tests can compare success and failures alike.
    return loaded ? std::string("loaded") : loaded.error().message();
  }

  testing::TestTempDir dir_;
  settings::UserSettings settings_;
  fs::path root_;
};

TEST_F(WorkspaceTest, LoadsAnInternalRepository) {
  make_workspace(root_ / ".vz" / "repo");
  auto ws = load(root_);
  ASSERT_TRUE(ws) << ws.error().message();
  // The workspace root is canonical, while an internal repository path is kept as joined.
  EXPECT_EQ(ws->workspace_root(), fs::canonical(root_));
  EXPECT_EQ(ws->repo_path(), root_ / ".vz" / "repo");
  EXPECT_EQ(ws->working_copy().name(), "local");
  auto repo = ws->repo_loader().load_at_head();
  ASSERT_TRUE(repo);
  // A freshly made repository loads at its root operation.
  EXPECT_EQ((*repo)->operation().id(), ws->repo_loader().op_store()->root_operation_id());
}

TEST_F(WorkspaceTest, NoWorkspace) {
  // First there is no .vz at all, then .vz is a plain file; both give the same text naming the
  // root.
  EXPECT_EQ(error_text(root_), "There is no Vz repo in " + root_.string());
  write_file(root_ / ".vz", "");
  EXPECT_EQ(error_text(root_), "There is no Vz repo in " + root_.string());
}

TEST_F(WorkspaceTest, PointerFiles) {
  const fs::path shared = dir_.path() / "shared";
  make_workspace(shared);
  // Relative to .vz, not to the root.
  write_file(root_ / ".vz" / "repo", "../../shared");
  auto ws = load(root_);
  ASSERT_TRUE(ws) << ws.error().message();
  // A pointer's repository path is the canonical target.
  EXPECT_EQ(ws->repo_path(), fs::canonical(shared));
  // A line feed is part of the path.
  write_file(root_ / ".vz" / "repo", "../../shared\n");
  // The written path fails to resolve and is shown as written, newline included.
  EXPECT_EQ(error_text(root_), "Cannot access ../../shared\n");
  // A NUL byte never cuts the path.
  write_file(root_ / ".vz" / "repo", std::string("../../shared\0x", 14));
  // 14 bytes of prefix text plus the 14 bytes of the written path give 28; the NUL and the x both
  // appear.
  EXPECT_EQ(error_text(root_), std::string("Cannot access ../../shared\0x", 28));
  // An existing file is not a repository.
  write_file(dir_.path() / "plain", "x");
  write_file(root_ / ".vz" / "repo", (dir_.path() / "plain").string());
  // The target exists but is a file, so it is reported under its canonical path.
  EXPECT_EQ(error_text(root_), "The repo appears to no longer be at " + fs::canonical(dir_.path() / "plain").string());
}

TEST_F(WorkspaceTest, StoreFailuresCannotReadTheRepo) {
  make_workspace(root_ / ".vz" / "repo");
  // A trailing newline makes the backend type unknown.
  write_file(root_ / ".vz" / "repo" / "store" / "type", "Simple\n");
  EXPECT_EQ(error_text(root_), "Cannot read the repo");
  write_file(root_ / ".vz" / "repo" / "store" / "type", "Simple");
  // With the backend fixed, an unknown working copy type fails with the same text.
  write_file(root_ / ".vz" / "working_copy" / "type", "remote");
  EXPECT_EQ(error_text(root_), "Cannot read the repo");
  write_file(root_ / ".vz" / "working_copy" / "type", "local");
  // Restoring both type files makes the workspace load again.
  EXPECT_EQ(error_text(root_), "loaded");
  // Removing the repository leaves the store type file unreadable, which is still a store failure.
  fs::remove_all(root_ / ".vz" / "repo");
  EXPECT_EQ(error_text(root_), "Cannot read the repo");
}

TEST_F(WorkspaceTest, BadSettingsFailBeforeTheOperationStore) {
  make_workspace(root_ / ".vz" / "repo");
  // Removing the operation store's type file would also fail, but only if that store were reached.
  fs::remove(root_ / ".vz" / "repo" / "op_store" / "type");
  settings_ = testing::settings_with("signing.backend = \"nonsense\"\n");
  auto loaded = load(root_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "Cannot read the repo");
  ASSERT_TRUE(loaded.error().store_open);
  // The failure is the signer's, showing the signer is checked before the operation store is
  // opened.
  EXPECT_EQ(loaded.error().store_open->kind, repo::StoreOpenError::Kind::kSignerFailed);
}

// The loader's sink hears the working copy too, not only the repository
// loader: a checkout that leaves a submodule alone says so there. Only the
// git object store holds submodules, so the repository is over one made by
// the real git.
TEST_F(WorkspaceTest, TheNoticeSinkReachesTheWorkingCopy) {
  const fs::path repo_dir = root_ / ".vz" / "repo";
  // Runs the real git to create a repository in dir_/git.
  git_backend::testing::GitTestRepo::run_git(dir_.path(), {"init", "-q", "git"});
  // The repository directory is set up over the .git directory just created.
  testing::init_git_repo_dir(repo_dir, dir_.path() / "git" / ".git");
  const fs::path state = root_ / ".vz" / "working_copy";
  fs::create_directories(state);
  write_file(state / "type", "local");
  {
    auto backend = git_backend::GitBackend::load(settings_, repo_dir / "store");
    ASSERT_TRUE(backend) << backend.error().message();
    const auto store = store::Store::create(std::move(*backend), signing::Signer(), {});
    const auto op_store = simple_op_store::SimpleOpStore::load(repo_dir / "op_store", {store->root_commit_id()});
    ASSERT_TRUE(local_working_copy::LocalWorkingCopy::init(store, root_, state, op_store->root_operation_id(),
                                                           "default", settings_));
  }

  std::vector<std::string> notices;
  auto loader = DefaultWorkspaceLoader::create(root_);
  ASSERT_TRUE(loader);
  auto ws = loader->load(settings_, default_backend_factories::default_backend_factories(),
                         default_working_copy_factories(), [&](std::string_view line) { notices.emplace_back(line); });
  ASSERT_TRUE(ws) << ws.error().message();
  const auto& store = ws->repo_loader().store();
  std::vector<backend::Tree::Entry> entries;
  entries.emplace_back(testing::path_component("sub"),
                       backend::TreeValue::git_submodule(backend::CommitId(std::vector<uint8_t>(20, 5))));
  auto tree = store->write_tree(repo_path::RepoPathBuf::root(), backend::Tree::from_sorted_entries(std::move(entries)));
  ASSERT_TRUE(tree);
  backend::Commit record;
  record.parents.push_back(store->root_commit_id());
  record.root_tree = merge::Merge<backend::TreeId>::resolved(tree->id());
  record.change_id = backend::ChangeId(std::vector<uint8_t>(16, 5));
  record.author = record.committer = {"Author", "author@example.com", {{1700000000000}, 0}};
  // A commit whose tree holds only the submodule, with the root commit as its parent.
  auto commit = store->write_commit(record, nullptr);
  ASSERT_TRUE(commit);
  auto locked = ws->working_copy().start_mutation();
  ASSERT_TRUE(locked) << locked.error().message();
  auto checked = (*locked)->check_out(*commit);
  ASSERT_TRUE(checked) << checked.error().message();
  // Exactly one notice, sent by the working copy's checkout through the sink given to load().
  EXPECT_EQ(notices, std::vector<std::string>{"ignoring git submodule at \"sub\""});
}

TEST_F(WorkspaceTest, AnUnreadableWorkingCopyShowsItsOwnText) {
  make_workspace(root_ / ".vz" / "repo");
  // Removing a file from the working copy state makes the working copy load fail after every store
  // has opened.
  fs::remove(root_ / ".vz" / "working_copy" / "checkout");
  const std::string text = error_text(root_);
  // The text comes from the working copy error, not the fixed store text, and the load does not
  // succeed.
  EXPECT_NE(text, "Cannot read the repo");
  EXPECT_NE(text, "loaded");
}

}  // namespace
}  // namespace vz_lib::workspace

// For tests: an engine workspace in a temp directory whose history is built
// in-process through the engine's own transactions, with trees holding
// files, executable files, symbolic links and conflicts.
//
//   VzTestWorkspace ws;                        // "@" empty, on the root
//   Commit a = ws.commit({ws.root_commit()}, {{"a.txt", file("one\n")}}, "A");
//   ws.edit(a);                                // a becomes "@"
//   ws.bookmark("main", a);
//   auto vz = ws.open();
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/memory_reader.h"
#include "testing/test_repo.h"
#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "vcs/vz.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/store.h"
#include "vz_lib/transaction.h"
#include "vz_lib/tree_builder.h"

namespace ombrel_cli::vz_test {

namespace fs = std::filesystem;
using vz_lib::commit::Commit;

// One entry of a test tree.
struct Entry {
  // Kind decides how tree() stores the entry: a symlink goes through write_symlink, and both other
  // kinds go through write_file with the executable flag set only for kExecutable.
  enum class Kind { kFile, kExecutable, kSymlink };
  Kind kind;
  std::string bytes;  // contents or link target
};
// Shorthands for Files literals such as {{"bin/run", executable("x\n")}}; the bytes are moved into
// the Entry.
inline Entry file(std::string bytes) { return {Entry::Kind::kFile, std::move(bytes)}; }
inline Entry executable(std::string bytes) { return {Entry::Kind::kExecutable, std::move(bytes)}; }
inline Entry symlink(std::string target) { return {Entry::Kind::kSymlink, std::move(target)}; }
using Files = std::map<std::string, Entry>;

// The one workspace name used by init, by every transaction and by check_out and edit, so "@" here
// always means this workspace's commit.
inline constexpr const char* kWorkspaceName = "default";

class VzTestWorkspace {
 public:
  // Builds the layout in the order the loader and working copy need it: the repo and working_copy
  // directories and the "type" file exist before the loader is made. The working copy is
  // initialised at the root operation before the first transaction checks out the root commit.
  VzTestWorkspace() {
    // fs::canonical makes the temp path absolute with symlinks resolved; the "w" subdirectory
    // below it holds .vz.
    root_ = fs::canonical(dir_.path()) / "w";
    fs::create_directories(root_ / ".vz" / "working_copy");
    vz_lib::testing::init_native_repo_dir(root_ / ".vz" / "repo");
    // The temporary stream is flushed and closed at the end of this statement, so the file is on
    // disk before the loader and init read the directory.
    std::ofstream(root_ / ".vz" / "working_copy" / "type") << "local";
    // loader_ is optional only so it can be built here, after the repo directory exists; every
    // other member function dereferences it.
    loader_.emplace(vz_lib::testing::native_repo_loader(settings_, root_ / ".vz" / "repo"));
    auto wc = vz_lib::local_working_copy::LocalWorkingCopy::init(
        loader_->store(), root_, root_ / ".vz" / "working_copy", loader_->op_store()->root_operation_id(),
        kWorkspaceName, settings_);
    // A failed init is recorded as a test failure, but construction still goes on to the
    // transaction below.
    EXPECT_TRUE(wc.has_value());
    // Checking out the root commit gives the workspace its "@", an empty commit on the root; the
    // result is discarded.
    transact([&](vz_lib::repo::MutableRepo& repo) { (void)repo.check_out(kWorkspaceName, root_commit()); });
  }

  const fs::path& root() const { return root_; }

  // The repository at its head operation.
  std::shared_ptr<const vz_lib::repo::ReadonlyRepo> head() const { return loader_->load_at_head().value(); }
  const std::shared_ptr<const vz_lib::store::Store>& store() const { return loader_->store(); }
  // Read from the store afresh on each call rather than cached.
  Commit root_commit() const { return store()->get_commit(store()->root_commit_id()).value(); }

  // A tree of exactly `files`.
  vz_lib::merged_tree::MergedTree tree(const Files& files) const {
    // Starting from the empty tree makes the result hold exactly `files`. Files is a std::map, so
    // each path appears once and paths are set in sorted order.
    vz_lib::tree_builder::TreeBuilder builder(store(), store()->empty_tree_id());
    for (const auto& [path, entry] : files) {
      auto repo_path = vz_lib::repo_path::RepoPathBuf::from_internal_string(path).value();
      if (entry.kind == Entry::Kind::kSymlink) {
        auto id = store()->write_symlink(repo_path, entry.bytes).value();
        builder.set_or_remove(std::move(repo_path), vz_lib::backend::TreeValue::symlink(std::move(id)));
      } else {
        // Regular and executable files are written the same way; only the flag passed to
        // TreeValue::file differs.
        vz_lib::MemoryReader reader(entry.bytes);
        auto id = store()->write_file(repo_path, reader).value();
        builder.set_or_remove(std::move(repo_path), vz_lib::backend::TreeValue::file(
                                                        std::move(id), entry.kind == Entry::Kind::kExecutable));
      }
    }
    return vz_lib::merged_tree::MergedTree(store(), vz_lib::merge::Merge<vz_lib::backend::TreeId>::resolved(
                                                        std::move(builder).write_tree().value()),
                                           {});
  }
  // The unresolved merge "side1 - base + side2".
  vz_lib::merged_tree::MergedTree conflict(const Files& side1, const Files& base, const Files& side2) const {
    // Each side is written as its own tree. The order {side1, base, side2} is what makes the merge
    // read "side1 - base + side2".
    return vz_lib::merged_tree::MergedTree(
        store(),
        vz_lib::merge::Merge<vz_lib::backend::TreeId>::from_vec(
            {tree(side1).tree_ids().first(), tree(base).tree_ids().first(), tree(side2).tree_ids().first()}),
        {});
  }

  // A new commit on `parents` with the tree `tree`, authored at `millis`.
  Commit commit(const std::vector<Commit>& parents, const vz_lib::merged_tree::MergedTree& tree,
                std::string description = "", std::optional<std::int64_t> millis = std::nullopt) {
    // Carries the written commit out of the lambda, which transact() runs before it returns.
    std::optional<Commit> written;
    transact([&](vz_lib::repo::MutableRepo& repo) {
      std::vector<vz_lib::backend::CommitId> ids;
      for (const Commit& p : parents) ids.push_back(p.id());
      // Parent ids keep the order of `parents`, so the first commit given stays the first parent.
      auto builder = repo.new_commit(std::move(ids), tree);
      builder.detached().set_description(std::move(description));
      // Only the author timestamp's value is replaced; the rest of the signature stays as the
      // builder set it.
      if (millis) builder.detached().record_mut().author.timestamp.timestamp.value = *millis;
      written = std::move(builder).write().value();
    });
    return *written;
  }
  // This overload builds the tree from `files` and never sets a timestamp.
  Commit commit(const std::vector<Commit>& parents, const Files& files, std::string description = "") {
    return commit(parents, tree(files), std::move(description));
  }

  // Makes `commit` the working-copy commit "@".
  void edit(const Commit& commit) {
    // The edit runs in its own operation, followed by the same rebase and commit as every change.
    transact([&](vz_lib::repo::MutableRepo& repo) { ASSERT_TRUE(repo.edit(kWorkspaceName, commit).has_value()); });
  }
  // Accepts any RefTarget; the Commit overload below builds a normal target from the commit's id.
  void bookmark(const std::string& name, vz_lib::op_store::RefTarget target) {
    transact([&](vz_lib::repo::MutableRepo& repo) { repo.set_local_bookmark_target(name, std::move(target)); });
  }
  void bookmark(const std::string& name, const Commit& commit) {
    bookmark(name, vz_lib::op_store::RefTarget::normal(commit.id()));
  }

  // A file of the working directory, as an engine command would leave it.
  void write(const std::string& path, std::string_view bytes) const {
    // Creates parent directories so nested paths like "src/a.txt" can be written. Only the disk
    // changes here; no transaction runs.
    fs::create_directories((root_ / path).parent_path());
    vz_lib::testing::write_bytes(root_ / path, bytes);
  }

  // On failure it returns nullptr after recording the test failure, so callers that go on must
  // check the pointer.
  std::unique_ptr<VzBackend> open() const {
    auto vz = VzBackend::open(root_);
    // The error text is read only when `vz` holds an error.
    EXPECT_TRUE(vz.has_value()) << (vz ? "" : vz.error().message());
    return vz ? std::move(*vz) : nullptr;
  }

 private:
  template <typename F>
  void transact(F&& change) {
    auto tx = head()->start_transaction();
    tx.set_workspace_name(kWorkspaceName);
    change(tx.repo_mut());
    // Descendants of commits rewritten by `change` are rebased before the operation is committed.
    ASSERT_TRUE(tx.repo_mut().rebase_descendants().has_value());
    ASSERT_TRUE(std::move(tx).commit("test").has_value());
  }

  // dir_ is declared first, so it is constructed before the constructor body uses its path and
  // destroyed after loader_ and settings_.
  vz_lib::testing::TestTempDir dir_;
  fs::path root_;
  // A fixed user name and email give every written commit the same author identity.
  vz_lib::settings::UserSettings settings_ =
      vz_lib::testing::settings_with("user.name = \"Test User\"\nuser.email = \"test@example.com\"\n");
  std::optional<vz_lib::repo::RepoLoader> loader_;
};

}  // namespace ombrel_cli::vz_test

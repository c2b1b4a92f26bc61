/*
 * Builds repositories on disk for tests. init_native_repo_dir and init_git_repo_dir lay out a
 * store directory, and init_repo_dir_around then adds the operation log, operation heads, index
 * and submodule directories, each with a type file, and records the root operation as the only
 * head. native_repo_loader opens such a directory through the real stores, so the directory must
 * be initialised before the loader is built. TestRepo ties a temporary directory to that loader.
 * Its tree and write helpers go through the loader's store: they write file contents, then a tree,
 * then a commit whose parents default to the root commit.
 */
#include "testing/test_repo.h"

#include <fstream>

#include "files/memory_reader.h"
#include "testing/test_settings.h"
#include "util/invariant.h"
#include "vz_lib/default_index.h"
#include "vz_lib/config.h"
#include "vz_lib/default_submodule_store.h"
#include "vz_lib/git_backend.h"
#include "vz_lib/settings.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_heads_store.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_builder.h"

namespace vz_lib::testing {

namespace {

// Each store directory names its implementation in a file called type. The directory is created
// first so the stream has a place to open, and an existing directory is left as it is.
void write_type(const std::filesystem::path& dir, std::string_view name) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "type") << name;
}

// The operation log, index and submodule directories of a repository whose
// store is `store`, with the root operation as the head.
void init_repo_dir_around(const std::filesystem::path& repo_dir, const backend::Backend& store) {
  // These are the empty subdirectories the stores expect; the operation store needs both
  // operations and views.
  for (const char* d : {"op_store/operations", "op_store/views", "op_heads/heads", "index", "submodule_store"}) {
    std::filesystem::create_directories(repo_dir / d);
  }
  write_type(repo_dir / "op_store", simple_op_store::SimpleOpStore::kName);
  write_type(repo_dir / "op_heads", simple_op_heads_store::SimpleOpHeadsStore::kName);
  write_type(repo_dir / "index", "default");
  write_type(repo_dir / "submodule_store", default_submodule_store::DefaultSubmoduleStore::kName);
  // Loading the operation store with this store's root commit id gives the root operation, whose
  // id becomes the first head below.
  const auto op_store = simple_op_store::SimpleOpStore::load(repo_dir / "op_store", {store.root_commit_id()});
  // The head list starts empty, so the root operation is added with no old heads to replace, and
  // the result is discarded.
  const auto heads = simple_op_heads_store::SimpleOpHeadsStore::load(repo_dir / "op_heads");
  (void)heads->update_op_heads({}, op_store->root_operation_id());
}

}  // namespace

void init_native_repo_dir(const std::filesystem::path& repo_dir) {
  for (const char* d : {"store/commits", "store/trees", "store/files", "store/symlinks"}) {
    std::filesystem::create_directories(repo_dir / d);
  }
  write_type(repo_dir / "store", simple_backend::SimpleBackend::kName);
  // The backend is loaded only after its type file and object subdirectories exist.
  const auto backend = simple_backend::SimpleBackend::load(repo_dir / "store");
  // The native store's init writes the empty tree.
  (void)backend->write_tree(repo_path::RepoPath::root(), backend::Tree());
  // This backend's root commit id seeds the operation store, the same id native_repo_loader later
  // passes when it reopens the directory.
  init_repo_dir_around(repo_dir, *backend);
}

void init_git_repo_dir(const std::filesystem::path& repo_dir, const std::filesystem::path& git_dir) {
  // Only extra/heads is made here; the objects live in git_dir, whose absolute path goes into
  // git_target so that the store finds it whatever the working directory is later.
  std::filesystem::create_directories(repo_dir / "store" / "extra" / "heads");
  write_type(repo_dir / "store", git_backend::GitBackend::kName);
  std::ofstream(repo_dir / "store" / "git_target") << std::filesystem::absolute(git_dir).string();
  // Loading the git store needs user settings. The built-in defaults alone are used, without the
  // test user that TestRepo adds.
  auto settings = settings::UserSettings::from_config(config::StackedConfig::with_defaults());
  // A failure here ends the run through invariant_failed instead of returning an error, as in
  // every helper below.
  if (!settings) invariant_failed("default settings failed to load: " + settings.error().message());
  auto backend = git_backend::GitBackend::load(*settings, repo_dir / "store");
  if (!backend) invariant_failed("git store failed to load: " + backend.error().message());
  init_repo_dir_around(repo_dir, **backend);
}

repo::RepoLoader native_repo_loader(const settings::UserSettings& settings, const std::filesystem::path& repo_dir) {
  // The simple backend is wrapped in a Store with a default Signer and default merge options; the
  // operation store is then loaded with this store's root commit id.
  auto store = store::Store::create(simple_backend::SimpleBackend::load(repo_dir / "store"), signing::Signer(), {});
  std::shared_ptr<const op_store::OpStore> op_store =
      simple_op_store::SimpleOpStore::load(repo_dir / "op_store", {store->root_commit_id()});
  return repo::RepoLoader(settings, store, op_store,
                          simple_op_heads_store::SimpleOpHeadsStore::load(repo_dir / "op_heads"),
                          std::make_shared<default_index::DefaultIndexStore>(repo_dir / "index"),
                          std::make_shared<default_submodule_store::DefaultSubmoduleStore>(repo_dir / "submodule_store"));
}

// The comma expression runs init_native_repo_dir before native_repo_loader, because the loader
// opens stores that must already exist. dir_ is declared before loader_, so the temporary
// directory exists by then. The text of toml is appended to the two user lines, and both go into
// one settings layer.
TestRepo::TestRepo(std::string_view toml)
    : loader_((init_native_repo_dir(dir_.path()),
               native_repo_loader(settings_with(std::string("user.name = \"Test User\"\n"
                                                            "user.email = \"test.user@example.com\"\n") +
                                                std::string(toml)),
                                  dir_.path()))) {}

std::shared_ptr<const repo::ReadonlyRepo> TestRepo::head() const {
  // Each call loads afresh at the head operation, so it sees operations recorded since an earlier
  // call.
  auto repo = loader_.load_at_head();
  if (!repo) invariant_failed("test repository failed to load: " + repo.error().message());
  return *repo;
}

merged_tree::MergedTree TestRepo::tree(const std::map<std::string, std::string>& files) const {
  const auto& store = loader_.store();
  // Building starts from the empty tree, so the result holds only the given files.
  tree_builder::TreeBuilder builder(store, store->empty_tree_id());
  for (const auto& [path, content] : files) {
    // Paths are in the internal form with slashes, for example "dir/a.txt".
    auto repo_path = *repo_path::RepoPathBuf::from_internal_string(path);
    MemoryReader reader(content);
    auto id = store->write_file(repo_path, reader);
    if (!id) invariant_failed("test file failed to write: " + id.error().message());
    // Every file is stored as not executable.
    builder.set_or_remove(std::move(repo_path), backend::TreeValue::file(std::move(*id), false));
  }
  auto id = std::move(builder).write_tree();
  if (!id) invariant_failed("test tree failed to write: " + id.error().message());
  // The tree id is wrapped as a resolved merge, which is a tree without conflicts.
  return merged_tree::MergedTree(store, merge::Merge<backend::TreeId>::resolved(std::move(*id)), {});
}

commit::Commit TestRepo::write(repo::MutableRepo& repo, const std::vector<commit::Commit>& parents,
                               const std::map<std::string, std::string>& files, std::string description) const {
  std::vector<backend::CommitId> parent_ids;
  for (const auto& p : parents) parent_ids.push_back(p.id());
  // With no parents given, the root commit becomes the only parent.
  if (parent_ids.empty()) parent_ids.push_back(store()->root_commit_id());
  auto builder = repo.new_commit(std::move(parent_ids), tree(files));
  builder.detached().set_description(std::move(description));
  // Writing consumes the builder; its failure ends the test through invariant_failed.
  auto written = std::move(builder).write();
  if (!written) invariant_failed("test commit failed to write: " + written.error().message());
  return std::move(*written);
}

}  // namespace vz_lib::testing

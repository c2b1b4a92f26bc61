/*
 * Finds a workspace's repository and opens it together with its working copy. create() checks
 * root/.vz, follows .vz/repo when it is a pointer file, and records the working copy state path.
 * load() then opens, in order, the merge options, the commit backend, the signer, the store, the
 * operation store, the operation heads, the index and the submodule store, and builds the
 * repository loader. It then reads the working copy type, picks the matching factory and loads the
 * working copy. Each failure becomes a WorkspaceLoadError whose kind decides the message; store
 * failures all read "Cannot read the repo" and carry the detail as their source.
 */
#include "vz_lib/workspace.h"

#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/default_index.h"
#include "vz_lib/error_value.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/merge_options.h"
#include "vz_lib/op_heads_store.h"
#include "vz_lib/op_store.h"
#include "vz_lib/store.h"

namespace vz_lib::workspace {

namespace {

using Kind = WorkspaceLoadError::Kind;

// Kinds that report only a path leave code empty; kPathAccess uses it for the message and the
// source.
WorkspaceLoadError path_error(Kind kind, std::filesystem::path path, std::error_code code = {}) {
  WorkspaceLoadError error;
  error.kind = kind;
  error.path = std::move(path);
  error.io_error = code;
  return error;
}

WorkspaceLoadError store_open(repo::StoreOpenError error) {
  WorkspaceLoadError out;
  out.kind = Kind::kStoreOpen;
  out.store_open = std::move(error);
  return out;
}

// Wraps a failure that did not come from a store into a store-open error, so it reads like any
// other store failure.
repo::StoreOpenError loader_failed(ErrorPtr error) {
  repo::StoreOpenError out{};
  out.kind = repo::StoreOpenError::Kind::kLoaderFailed;
  out.load_error = backend::BackendLoadError{std::move(error)};
  return out;
}

// A repository path is short; a larger pointer file is not one.
constexpr size_t kMaxPointerBytes = 1 << 16;

std::expected<std::string, std::error_code> read_pointer_file(const std::filesystem::path& path) {
  auto file = file_util::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  // Fails rather than truncates when the file is longer than the cap.
  return file_util::read_to_end(*file, kMaxPointerBytes);
}

}  // namespace

std::string WorkspaceLoadError::message() const {
  switch (kind) {
    case Kind::kNoWorkspace:
      // Lossy conversion so a path that is not UTF-8 can still be shown.
      return "There is no Vz repo in " + to_lossy_utf8(path.native());
    case Kind::kRepoGone:
      return "The repo appears to no longer be at " + to_lossy_utf8(path.native());
    case Kind::kStoreOpen:
      // The text is fixed; the store error itself is returned by source().
      return "Cannot read the repo";
    case Kind::kWorkingCopyLoad:
      // An empty text if no working copy error was stored.
      return working_copy ? working_copy->message() : std::string();
    case Kind::kPathAccess:
      break;
  }
  // kPathAccess gives the path error text, such as "Cannot access ../../shared" with the path as
  // it was written.
  return file_util::PathError{path, io_error}.message();
}

ErrorPtr WorkspaceLoadError::source() const {
  switch (kind) {
    case Kind::kStoreOpen:
      // Store errors become the first cause, so their message and chain follow the fixed text.
      return to_error_ptr(*store_open);
    case Kind::kWorkingCopyLoad:
      return working_copy ? working_copy->source() : nullptr;
    case Kind::kPathAccess:
      return backend::system_error(io_error);
    default:
      return nullptr;
  }
}

WorkingCopyFactories default_working_copy_factories() {
  WorkingCopyFactories factories;
  // The key is compared with the working copy type file's content, so that file must contain
  // exactly "local".
  factories.emplace("local", std::make_unique<const local_working_copy::LocalWorkingCopyFactory>());
  return factories;
}

std::expected<std::filesystem::path, WorkspaceLoadError> resolve_repo_pointer(const std::filesystem::path& dot_vz,
                                                                              std::string_view content) {
  // The content is used verbatim; a trailing newline stays part of the path and makes it fail to
  // resolve.
  const std::filesystem::path written(std::string{content});
  // A NUL would cut the path when handed to the system, so it is rejected first, naming the full
  // written path.
  if (content.find('\0') != std::string_view::npos) {
    return std::unexpected(path_error(Kind::kPathAccess, written, std::make_error_code(std::errc::invalid_argument)));
  }
  std::error_code ec;
  // A relative pointer is resolved against .vz, not the workspace root; canonical() fails if the
  // target is missing.
  const std::filesystem::path canonical = std::filesystem::canonical(dot_vz / written, ec);
  // Errors name the path as written in the file, not the joined path.
  if (ec) return std::unexpected(path_error(Kind::kPathAccess, written, ec));
  // An existing target that is not a directory, or whose type cannot be read, is reported as gone
  // under its canonical path.
  if (!std::filesystem::is_directory(canonical, ec)) return std::unexpected(path_error(Kind::kRepoGone, canonical));
  return canonical;
}

std::expected<DefaultWorkspaceLoader, WorkspaceLoadError> DefaultWorkspaceLoader::create(
    const std::filesystem::path& root) {
  const std::filesystem::path dot_vz = root / ".vz";
  std::error_code ec;
  // A missing .vz and a .vz that is a plain file both mean no workspace, and the root is named.
  if (!std::filesystem::is_directory(dot_vz, ec)) return std::unexpected(path_error(Kind::kNoWorkspace, root));
  std::filesystem::path repo_path = dot_vz / "repo";
  // Only a regular file is a pointer; otherwise .vz/repo itself is used as the repository, without
  // being checked or canonicalized here.
  if (std::filesystem::is_regular_file(repo_path, ec)) {
    auto content = read_pointer_file(repo_path);
    if (!content) return std::unexpected(path_error(Kind::kPathAccess, repo_path, content.error()));
    auto resolved = resolve_repo_pointer(dot_vz, *content);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    repo_path = std::move(*resolved);
  }
  // Nothing but paths is kept; all stores are opened later, in load().
  return DefaultWorkspaceLoader(root, std::move(repo_path), dot_vz / "working_copy");
}

std::expected<Workspace, WorkspaceLoadError> DefaultWorkspaceLoader::load(
    const settings::UserSettings& settings, const repo::StoreFactories& factories,
    const WorkingCopyFactories& working_copy_factories, NoticeSink notices) const {
  // Merge options come from settings and are checked before anything on disk is read.
  auto merge_options = tree_merge::MergeOptions::from_settings(settings);
  if (!merge_options) return std::unexpected(store_open(loader_failed(to_error_ptr(std::move(merge_options.error())))));
  auto backend = factories.load_backend(settings, repo_path_ / "store");
  if (!backend) return std::unexpected(store_open(std::move(backend.error())));
  auto signer = signing::Signer::from_settings(settings);
  if (!signer) {
    repo::StoreOpenError error{};
    error.kind = repo::StoreOpenError::Kind::kSignerFailed;
    error.signer = std::move(signer.error());
    return std::unexpected(store_open(std::move(error)));
  }
  // The store must exist before the operation store, since the root operation data needs the
  // store's root commit id.
  std::shared_ptr<const store::Store> store =
      store::Store::create(std::move(*backend), std::move(*signer), std::move(*merge_options));
  // Example: if the signer setting is invalid, loading stops at the signer check above, before any
  // operation store directory is read.
  const op_store::RootOperationData root_data{store->root_commit_id()};
  auto op_store = repo::StoreFactories::load_from(factories.op_stores(), "operation", settings,
                                                  repo_path_ / "op_store", root_data);
  if (!op_store) return std::unexpected(store_open(std::move(op_store.error())));
  auto op_heads = repo::StoreFactories::load_from(factories.op_heads_stores(), "operation heads", settings,
                                                  repo_path_ / "op_heads");
  if (!op_heads) return std::unexpected(store_open(std::move(op_heads.error())));
  auto index_store =
      repo::StoreFactories::load_from(factories.index_stores(), "index", settings, repo_path_ / "index");
  if (!index_store) return std::unexpected(store_open(std::move(index_store.error())));
  auto submodules = factories.load_submodule_store(settings, repo_path_ / "submodule_store");
  if (!submodules) return std::unexpected(store_open(std::move(submodules.error())));
  // notices is handed to the repository loader here, before its later move into the working copy.
  repo::RepoLoader loader(settings, store, std::move(*op_store), std::move(*op_heads), std::move(*index_store),
                          std::move(*submodules), notices);

  // The working copy type is read like a store type, so the same size, encoding and exact-match
  // rules apply.
  auto type = repo::read_store_type("working copy", working_copy_state_path_ / "type");
  if (!type) return std::unexpected(store_open(std::move(type.error())));
  const auto factory = working_copy_factories.find(*type);
  if (factory == working_copy_factories.end()) {
    repo::StoreOpenError error{};
    error.kind = repo::StoreOpenError::Kind::kUnknownType;
    error.store_kind = "working copy";
    error.type_name = std::move(*type);
    return std::unexpected(store_open(std::move(error)));
  }
  auto working_copy =
      factory->second->load_working_copy(store, root_, working_copy_state_path_, settings, std::move(notices));
  if (!working_copy) {
    WorkspaceLoadError error;
    error.kind = Kind::kWorkingCopyLoad;
    // A working copy failure keeps its own text rather than the fixed store text.
    error.working_copy = to_error_ptr(std::move(working_copy.error()));
    return std::unexpected(std::move(error));
  }
  std::error_code ec;
  // The root is canonicalized last, so only a fully loaded workspace reports its resolved root.
  std::filesystem::path canonical_root = std::filesystem::canonical(root_, ec);
  if (ec) return std::unexpected(path_error(Kind::kPathAccess, root_, ec));
  return Workspace(std::move(canonical_root), repo_path_, std::move(loader), std::move(*working_copy));
}

}  // namespace vz_lib::workspace

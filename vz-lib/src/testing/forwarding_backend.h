// An object store for tests that hands every operation to another store;
// tests override the operations they want to watch or break.
#pragma once

#include <memory>
#include <utility>

#include "vz_lib/backend.h"

namespace vz_lib::testing {

// A backend that passes every call straight to the wrapped backend and returns its result
// unchanged; since every member is virtual, a subclass can replace any single operation and call
// the base version to keep the default behavior.
class ForwardingBackend : public backend::Backend {
 public:
  // Takes ownership of inner; every method dereferences inner_ without a check, so it must not be
  // null.
  explicit ForwardingBackend(std::unique_ptr<backend::Backend> inner) : inner_(std::move(inner)) {}

  using RepoPath = repo_path::RepoPath;
  // Shortens the return types of the forwarded methods; it is the same type the base class uses.
  template <typename T>
  using Result = backend::BackendResult<T>;

  std::string_view name() const override { return inner_->name(); }
  size_t commit_id_length() const override { return inner_->commit_id_length(); }
  size_t change_id_length() const override { return inner_->change_id_length(); }
  const backend::CommitId& root_commit_id() const override { return inner_->root_commit_id(); }
  const backend::ChangeId& root_change_id() const override { return inner_->root_change_id(); }
  const backend::TreeId& empty_tree_id() const override { return inner_->empty_tree_id(); }
  size_t concurrency() const override { return inner_->concurrency(); }
  // The reader returned by inner_ goes back to the caller as is, so reads and read errors come
  // from the wrapped store.
  Result<std::unique_ptr<file_util::ByteReader>> read_file(RepoPath p, const backend::FileId& id) const override {
    return inner_->read_file(p, id);
  }
  Result<backend::FileId> write_file(RepoPath p, file_util::ByteReader& r) const override {
    return inner_->write_file(p, r);
  }
  Result<std::string> read_symlink(RepoPath p, const backend::SymlinkId& id) const override {
    return inner_->read_symlink(p, id);
  }
  Result<backend::SymlinkId> write_symlink(RepoPath p, std::string_view t) const override {
    return inner_->write_symlink(p, t);
  }
  Result<backend::CopyHistory> read_copy(const backend::CopyId& id) const override { return inner_->read_copy(id); }
  Result<backend::CopyId> write_copy(const backend::CopyHistory& c) const override { return inner_->write_copy(c); }
  Result<std::vector<backend::CopyHistory>> get_related_copies(const backend::CopyId& id) const override {
    return inner_->get_related_copies(id);
  }
  Result<backend::Tree> read_tree(RepoPath dir, const backend::TreeId& id) const override {
    return inner_->read_tree(dir, id);
  }
  Result<backend::TreeId> write_tree(RepoPath dir, const backend::Tree& t) const override {
    return inner_->write_tree(dir, t);
  }
  Result<backend::Commit> read_commit(const backend::CommitId& id) const override { return inner_->read_commit(id); }
  // The commit is moved into the inner call, and the signing function pointer is passed on
  // unchanged, including when it is null.
  Result<std::pair<backend::CommitId, backend::Commit>> write_commit(backend::Commit c,
                                                                     const backend::SigningFn* s) const override {
    return inner_->write_commit(std::move(c), s);
  }
  Result<std::unique_ptr<backend::CopyRecordStream>> get_copy_records(
      const std::optional<std::vector<repo_path::RepoPathBuf>>& paths, const backend::CommitId& root,
      const backend::CommitId& head) const override {
    return inner_->get_copy_records(paths, root, head);
  }
  Result<void> sync_objects() const override { return inner_->sync_objects(); }
  // Garbage collection runs on the inner store with the same index and optional keep time.
  Result<void> gc(const index::Index& index,
                  std::optional<std::chrono::system_clock::time_point> keep) const override {
    return inner_->gc(index, keep);
  }
  std::string debug_string() const override { return inner_->debug_string(); }

 private:
  // The only state; the lifetime of the wrapped backend ends when this object is destroyed.
  std::unique_ptr<backend::Backend> inner_;
};

}  // namespace vz_lib::testing

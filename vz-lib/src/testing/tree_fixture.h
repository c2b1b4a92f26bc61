// Test fixture: a native object store in a temporary directory behind a
// backend that records the tree and file operations reaching it, with
// helpers that write files and whole trees past the store's caches (so that
// the engine's own reads show in the record).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/memory_reader.h"
#include "testing/forwarding_backend.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/store.h"

namespace vz_lib::testing {

// Records "read_tree DIR", "write_tree DIR", "read_file PATH" and
// "write_file PATH" (the root as "") while `recording` is set; reads of the
// ids in `broken` fail: a tree read with ReadObject, a file's content while
// it is read. The record takes notes from several threads at once (a
// snapshot writes files in parallel).
class RecordingBackend final : public ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  mutable std::vector<std::string> log;  // read it only while no operation runs
  bool recording = true;
  std::set<std::string> broken;  // forward hex of the ids whose reads fail
  size_t concurrency_override = 0;

  size_t concurrency() const override {
    return concurrency_override != 0 ? concurrency_override : ForwardingBackend::concurrency();
  }
  Result<backend::Tree> read_tree(RepoPath dir, const backend::TreeId& id) const override {
    note("read_tree", dir);
    if (broken.contains(id.hex())) return std::unexpected(backend::BackendError::read_object(id, make_error("broken")));
    return ForwardingBackend::read_tree(dir, id);
  }
  Result<backend::TreeId> write_tree(RepoPath dir, const backend::Tree& tree) const override {
    note("write_tree", dir);
    return ForwardingBackend::write_tree(dir, tree);
  }
  Result<std::unique_ptr<file_util::ByteReader>> read_file(RepoPath path, const backend::FileId& id) const override {
    note("read_file", path);
    if (broken.contains(id.hex())) return std::make_unique<FailingReader>();
    return ForwardingBackend::read_file(path, id);
  }
  Result<backend::FileId> write_file(RepoPath path, file_util::ByteReader& contents) const override {
    note("write_file", path);
    return ForwardingBackend::write_file(path, contents);
  }

 private:
  class FailingReader final : public file_util::ByteReader {
   public:
    std::expected<size_t, std::error_code> read(std::span<std::byte>) override {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
  };
  mutable std::mutex log_mutex_;
  void note(std::string_view what, RepoPath path) const {
    if (!recording) return;
    std::string line = std::string(what) + " " + std::string(path.as_internal_file_string());
    std::lock_guard guard(log_mutex_);
    log.push_back(std::move(line));
  }
};

class NativeTestStore {
 public:
  explicit NativeTestStore(tree_merge::MergeOptions options = {}) {
    for (const char* d : {"commits", "trees", "files", "symlinks"}) {
      std::filesystem::create_directories(temp_.path() / d);
    }
    auto recording = std::make_unique<RecordingBackend>(simple_backend::SimpleBackend::load(temp_.path()));
    backend_ = recording.get();
    store_ = store::Store::create(std::move(recording), signing::Signer(), options);
    quietly([&] { (void)backend_->write_tree(repo_path::RepoPath::root(), backend::Tree()); });
  }

  const std::shared_ptr<const store::Store>& store() const { return store_; }
  RecordingBackend& backend() { return *backend_; }
  const std::filesystem::path& path() const { return temp_.path(); }

  // The operations recorded since the last call.
  std::vector<std::string> take_log() { return std::exchange(backend_->log, {}); }

  backend::FileId write_file(std::string content) {
    backend::FileId id;
    quietly([&] {
      MemoryReader reader(std::move(content));
      id = *backend_->write_file(repo_path::RepoPath::root(), reader);
    });
    return id;
  }
  backend::TreeValue file(std::string content, bool executable = false) {
    return backend::TreeValue::file(write_file(std::move(content)), executable);
  }
  backend::TreeValue symlink(std::string_view target) {
    backend::SymlinkId id;
    quietly([&] { id = *backend_->write_symlink(repo_path::RepoPath::root(), target); });
    return backend::TreeValue::symlink(id);
  }

  // The tree holding each value at its path (directories made on the way),
  // written bottom up past the store's caches.
  backend::TreeId tree(const std::vector<std::pair<std::string, backend::TreeValue>>& entries) {
    using repo_path::RepoPathBuf;
    std::map<RepoPathBuf, std::map<repo_path::RepoPathComponentBuf, backend::TreeValue>> dirs;
    dirs[RepoPathBuf::root()];
    for (const auto& [text, value] : entries) {
      RepoPathBuf path = *RepoPathBuf::from_internal_string(text);
      auto [dir, name] = *path.as_ref().split();
      dirs[dir.to_owned()].insert_or_assign(name.to_owned(), value);
      for (auto d = dir.split(); d; d = d->first.split()) dirs[d->first.to_owned()];
    }
    backend::TreeId root;
    quietly([&] {
      while (!dirs.empty()) {
        auto last = std::prev(dirs.end());
        std::vector<backend::Tree::Entry> sorted(last->second.begin(), last->second.end());
        backend::TreeId id = *backend_->write_tree(last->first, backend::Tree::from_sorted_entries(std::move(sorted)));
        if (auto split = last->first.as_ref().split()) {
          dirs[split->first.to_owned()].insert_or_assign(split->second.to_owned(), backend::TreeValue::tree(id));
        } else {
          root = id;
        }
        dirs.erase(last);
      }
    });
    return root;
  }

 private:
  template <typename F>
  void quietly(F&& f) {
    const bool was = backend_->recording;
    backend_->recording = false;
    f();
    backend_->recording = was;
  }

  TestTempDir temp_;
  RecordingBackend* backend_ = nullptr;
  std::shared_ptr<const store::Store> store_;
};

}  // namespace vz_lib::testing

// The store-bound commit handle every engine part holds commits as: the id,
// the store it came from and the shared, immutable record; and the labels
// that name commits as sides of a conflict.
#pragma once

#include <compare>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vz_lib/backend.h"
#include "vz_lib/merged_tree.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::commit {

// Copying shares the store and the record. Equal, ordered and hashed by id.
class Commit {
 public:
  Commit(std::shared_ptr<const store::Store> store, backend::CommitId id,
         std::shared_ptr<const backend::Commit> data);

  const store::Store& store() const { return *store_; }
  const std::shared_ptr<const store::Store>& store_ptr() const { return store_; }
  const backend::CommitId& id() const { return id_; }
  // The stored record and its fields.
  const backend::Commit& store_commit() const { return *data_; }
  const std::shared_ptr<const backend::Commit>& store_commit_ptr() const { return data_; }
  const std::vector<backend::CommitId>& parent_ids() const { return data_->parents; }
  const std::vector<backend::CommitId>& predecessor_ids() const { return data_->predecessors; }
  const merge::Merge<backend::TreeId>& tree_ids() const { return data_->root_tree; }
  const merge::Merge<std::string>& conflict_label_terms() const { return data_->conflict_labels; }
  const backend::ChangeId& change_id() const { return data_->change_id; }
  const std::string& description() const { return data_->description; }
  const backend::Signature& author() const { return data_->author; }
  const backend::Signature& committer() const { return data_->committer; }
  const std::optional<backend::SecureSig>& secure_sig() const { return data_->secure_sig; }

  // The parent commits in the record's order, read through the store; the
  // first failed read is the error.
  backend::BackendResult<std::vector<Commit>> parents() const;
  // The root tree with its labels; reads nothing.
  merged_tree::MergedTree tree() const;
  // The short label (eight reverse-hex digits of the change id, a space,
  // eight hex digits of the commit id), then, when the description has a
  // first line, a space and that line trimmed and without control
  // characters, in double quotes.
  std::string conflict_label() const;

  friend bool operator==(const Commit& a, const Commit& b) { return a.id_ == b.id_; }
  friend std::strong_ordering operator<=>(const Commit& a, const Commit& b) { return a.id_ <=> b.id_; }

 private:
  std::shared_ptr<const store::Store> store_;
  backend::CommitId id_;
  std::shared_ptr<const backend::Commit> data_;
};

// No commits: the empty text; one: its conflict_label; several: their short
// labels joined by ", ".
std::string conflict_label_for_commits(std::span<const Commit> commits);

// A commit ordered by its committer's time in milliseconds (the offset plays
// no part), then by id; commit walks keep these in priority queues.
struct CommitByCommitterTimestamp {
  Commit commit;

  friend bool operator==(const CommitByCommitterTimestamp& a, const CommitByCommitterTimestamp& b) {
    return a.commit == b.commit;
  }
  friend std::strong_ordering operator<=>(const CommitByCommitterTimestamp& a,
                                          const CommitByCommitterTimestamp& b) {
    if (auto c = a.commit.committer().timestamp.timestamp <=> b.commit.committer().timestamp.timestamp; c != 0) {
      return c;
    }
    return a.commit.id() <=> b.commit.id();
  }
};

}  // namespace vz_lib::commit

template <>
struct std::hash<vz_lib::commit::Commit> {
  size_t operator()(const vz_lib::commit::Commit& c) const { return std::hash<vz_lib::backend::CommitId>{}(c.id()); }
};

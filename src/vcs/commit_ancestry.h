// The parents and first-parent ancestors of commits in one repository. A
// walk of more than 32 generations reads git's commit-graph (commit_graph.h:
// the single file, or the chain of layers where there is none) for the
// commits it covers and the commit objects for the others: newer commits
// than the graph, or every commit where there is no graph to take, in a
// shallow repository or one with grafts (whose parents differ from those the
// graph holds) too. Answers are the same either way; the graph spares a walk
// of thousands of generations the inflating and parsing of every commit on
// the way. The commit a walk starts from is read from its object, as git
// reads the commit a reference names, and so is a parent, from its commit's
// header (commit_parents.h); in a shallow repository the commits it lists as
// shallow have none, as git takes them.
#pragma once

#include <git2/oid.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct git_repository;

namespace ombrel_cli {

class CommitGraph;
struct MappedCommitGraph;

class CommitAncestry {
 public:
  // `repo` outlives this.
  explicit CommitAncestry(git_repository* repo);
  ~CommitAncestry();
  CommitAncestry(const CommitAncestry&) = delete;
  CommitAncestry& operator=(const CommitAncestry&) = delete;

  // The commit `generations` first parents below `start`; none when the
  // history is shorter (cut at a shallow commit, too) or a commit on the way
  // cannot be read.
  std::optional<git_oid> ancestor(const git_oid& start, size_t generations) const;
  // Parent `n` of `commit`, 1 the first; `commit` itself for 0; none when it
  // has fewer parents, is shallow or cannot be read.
  std::optional<git_oid> parent(const git_oid& commit, size_t n) const;

 private:
  // The repository's graph, read and checked on first use (from any
  // thread); null when there is none to take.
  const CommitGraph* graph() const;
  // The repository's shallow commits, sorted, read on first use (from any
  // thread); empty when it is not shallow, none when its list cannot be
  // read, where no commit's parents can be told.
  const std::optional<std::vector<git_oid>>& shallow_ids() const;
  // ancestor() from the commit objects alone.
  std::optional<git_oid> ancestor_from_objects(const git_oid& start, size_t generations) const;

  git_repository* repo_;
  mutable std::once_flag read_;
  mutable std::unique_ptr<MappedCommitGraph> graph_;
  mutable std::once_flag shallow_read_;
  mutable std::optional<std::vector<git_oid>> shallow_ids_;
};

}  // namespace ombrel_cli

// Where two git trees differ, found without reading the folders they share.
//
// libgit2's diff between two trees reads every folder of both, even one
// whose id is the same on both sides: on a project of a few thousand files
// a commit that changes three of them had all its folders read from their
// packed deltas, more than half of the whole command. Restricted to the
// paths found here (git_diff_options' pathspec, taken literally), the same
// diff reads only the folders on the way to a change and makes the same
// deltas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <git2/diff.h>

struct git_repository;
struct git_tree;

namespace ombrel_cli {

// The paths, relative to the top of both trees, of every entry that is in
// one tree only or differs in id or mode, a folder's with a "/" after it
// ("dir/", which a literal pathspec takes as the folder with everything
// under it); a folder on both sides is walked into, unless its id and mode
// are the same on both (nothing in it differs). A folder in which every
// entry differs is given as the folder itself: listing its entries would
// spare nothing. In byte order; empty when the trees hold the same
// entries. Null when the whole trees are to
// be diffed: nothing of either could be spared, a folder cannot be read
// from `repo`, one is out of git's order or holds a name twice (its
// entries could not be paired by walking both folders side by side) or a
// name with a "/" (which a pathspec could not name), or the folders to
// walk go more than 1,024 deep. The trees are read from `repo`, and stay in its object cache for
// the diff that follows.
std::optional<std::vector<std::string>> differing_paths(git_repository* repo, const git_tree* from,
                                                        const git_tree* to);

// Diff options restricted to `paths` taken literally (each a file, or a
// folder with everything under it), when there are paths; `base` as it is
// when there are none. The options point into this object's list of the
// paths, and into `paths`, which both must outlive them.
class LiteralPathspec {
 public:
  LiteralPathspec(const git_diff_options& base, const std::optional<std::vector<std::string>>& paths);
  LiteralPathspec(const LiteralPathspec&) = delete;
  LiteralPathspec& operator=(const LiteralPathspec&) = delete;

  const git_diff_options* options() const { return &options_; }

 private:
  std::vector<char*> pointers_;
  git_diff_options options_;
};

}  // namespace ombrel_cli

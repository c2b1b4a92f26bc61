// Which handle on a git repository a patch between two trees is made with.
//
// libgit2 gives each file of a patch the diff driver its attributes name,
// looked up in the repository's info/attributes, the user's and the
// system's files, and the .gitattributes files of the index and of the
// working tree on the way to the file. To find the working tree's, it
// resolves the file's path on disk, links and all, for each side of each
// file: some twelve system calls a file, a third of a large range diff's
// time. A handle without a working tree looks up the same files but the
// working tree's, and resolves nothing on disk; where neither the working
// tree nor the index holds a .gitattributes on the way to any of the files
// and nothing on disk leads elsewhere, its patch is the same to the byte.
#pragma once

#include <memory>

struct git_diff;
struct git_repository;

namespace ombrel_cli {

struct RepositoryFree {
  void operator()(git_repository* repo) const;
};
using RepositoryHandle = std::unique_ptr<git_repository, RepositoryFree>;

// `repo` opened again as a repository without a working tree (its own git
// folder, its configuration, index and objects); null when `repo` has no
// working tree or the folder cannot be opened so.
RepositoryHandle open_without_working_tree(git_repository* repo);

// Whether an attribute lookup in `repo` for a file `diff` changes (either
// side's path) could read anything a handle without the working tree does
// not: true when the index holds a .gitattributes anywhere; when the
// working tree holds one in the top folder or a folder on the way to such
// a file; when on disk one of those folders is a symbolic link, or such a
// file is a link, a folder or anything but a plain file (a lookup there
// would follow it, or tell a folder from a file); or when one of these
// cannot be told. False for a repository without a working tree. The
// index is read through `index_from`, a handle on the same repository (the
// one `diff` was made with, which reads it for the lookups anyway).
bool working_tree_attributes_may_apply(git_repository* repo, git_repository* index_from, git_diff* diff);

}  // namespace ombrel_cli

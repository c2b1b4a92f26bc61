// Which handle on a git repository a patch between two trees is made with.
//
// libgit2 gives each file of a patch the diff driver its attributes name,
// looked up in the repository's info/attributes, the user's and the
// system's files, and the .gitattributes files of the index and of the
// working tree on the way to the file. Two of these a patch between two
// commits has no business with:
//
//   the index   git leaves it unread for such a patch, and so its
//               .gitattributes files out; libgit2 read the whole index file
//               and checked its checksum for them, most of a small diff's
//               time on a large project (and failed on a damaged index);
//   the working tree, when nothing there could count
//               to find its .gitattributes files, libgit2 resolves each
//               file's path on disk, links and all, for each side of each
//               file: some twelve system calls a file, a third of a large
//               range diff's time.
//
// So a patch between two trees is made from a handle on the repository's
// git folder (its configuration and objects) with an empty index and,
// unless a .gitattributes of the working tree or something on disk could
// lead a lookup elsewhere, no working tree: its patch is then the same to
// the byte as with the working tree's.
#pragma once

#include <memory>

struct git_diff;
struct git_repository;

namespace ombrel_cli {

struct RepositoryFree {
  void operator()(git_repository* repo) const;
};
using RepositoryHandle = std::unique_ptr<git_repository, RepositoryFree>;

// `repo`'s git folder opened again, without a working tree and with an
// empty index that no file backs (the index file is never read through
// it); null when the folder cannot be opened so.
RepositoryHandle open_tree_patch_handle(git_repository* repo);

// Whether an attribute lookup in `repo` for a file `diff` changes (either
// side's path) could read anything in the working tree: true when the
// working tree holds a .gitattributes in the top folder or a folder on the
// way to such a file; when on disk one of those folders is a symbolic
// link, or such a file is a link, a folder or anything but a plain file (a
// lookup there would follow it, or tell a folder from a file); or when one
// of these cannot be told. False for a repository without a working tree.
bool working_tree_attributes_may_apply(git_repository* repo, git_diff* diff);

// Gives `handle` (from open_tree_patch_handle) the working tree of `repo`,
// for the lookups that follow; false when it cannot be given.
bool lend_working_tree(git_repository* handle, git_repository* repo);

}  // namespace ombrel_cli

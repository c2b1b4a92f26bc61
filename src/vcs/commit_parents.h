// A commit's parents as git takes them. git reads them from the commit
// object's header alone, the "parent" lines after the "tree" line, not from
// the whole commit libgit2 parses (a third more on a walk of thousands of
// first parents). And it cuts them where the repository's history is cut: a
// shallow repository lists in its "shallow" file the commits whose parents
// it did not fetch, and git takes each of them to have none, even where a
// parent's object is present (after `git fetch --depth` in a full clone, or
// one fetch of a branch at a greater depth than another).
#pragma once

#include <git2/oid.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrel_cli {

// Parent `n` (1 the first) named by the text of a commit object: the n-th of
// the "parent <id>" lines that directly follow its first line,
// "tree <id>"; none when it names fewer, or when the text does not start
// with a tree line or a parent line holds no id (git refuses such a commit).
// Ids are 40 hexadecimal digits of either case.
std::optional<git_oid> parent_in_commit_text(std::string_view text, size_t n);

// The ids of the text of a "shallow" file, sorted: each line starts with an
// id, whatever follows it there (as git reads it); none when a line, an
// empty one too, does not (git refuses the file, and every walk of the
// history with it).
std::optional<std::vector<git_oid>> shallow_ids_of(std::string_view text);

// Whether `ids`, sorted as shallow_ids_of gives them, hold `id`.
bool shallow_ids_hold(const std::vector<git_oid>& ids, const git_oid& id);

}  // namespace ombrel_cli

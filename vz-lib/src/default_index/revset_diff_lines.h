// Whether a commit adds or removes lines a text matcher accepts, in the
// paths a path matcher selects, compared with the merge of its parents. Each
// side's text is first reduced to its accepted lines; the reduced texts are
// compared. Contents are bytes throughout.
#pragma once

#include <memory>

#include "default_index/entry.h"
#include "vz_lib/backend.h"
#include "vz_lib/conflicts.h"
#include "vz_lib/merge.h"

namespace vz_lib::commit {
class Commit;
}
namespace vz_lib::matchers {
class Matcher;
}
namespace vz_lib::store {
class Store;
}
namespace vz_lib::string_pattern {
class StringMatcher;
}

namespace vz_lib::default_index {

class CompositeIndex;

// Which differences count: any (kBoth), those with removed lines, those
// with added lines.
enum class DiffLinesKind : uint8_t { kBoth = 0, kRemoved = 1, kAdded = 2 };

backend::BackendResult<bool> matches_diff_from_parent(const std::shared_ptr<const store::Store>& store,
                                                      const CompositeIndex& index, const commit::Commit& commit,
                                                      const string_pattern::StringMatcher& text,
                                                      const matchers::Matcher& files, DiffLinesKind kind);

// The texts of one side of a path: one per term of a file conflict, else
// one (empty for anything that is not a file or a symbolic link).
backend::BackendResult<merge::Merge<std::string>> to_file_content(repo_path::RepoPath path,
                                                                  conflicts::MaterializedTreeValue value);

}  // namespace vz_lib::default_index

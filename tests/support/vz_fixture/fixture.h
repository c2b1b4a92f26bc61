// The commands of vz-fixture, each one transaction on the workspace in
// DIR; the result is the text to print (an operation id, or the JSON of
// show) or the engine error's text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vz_fixture {

using Result = std::expected<std::string, std::string>;
using AtOp = std::optional<std::string>;

Result init(const std::string& dir);
// A workspace over the git repository `git_dir`: each "NAME=COMMIT" of
// `bookmarks` a bookmark and a head, the working copy on the first.
Result init_git(const std::string& dir, const std::string& git_dir, const std::vector<std::string>& bookmarks);
Result record(const std::string& dir, const AtOp& at_op, const std::optional<std::string>& message);
Result edit(const std::string& dir, const AtOp& at_op, const std::string& rev);
Result reword(const std::string& dir, const AtOp& at_op, const std::string& rev, const std::string& message);
Result drop(const std::string& dir, const AtOp& at_op, const std::string& rev);
Result bookmark(const std::string& dir, const AtOp& at_op, const std::string& name, const std::string& rev);
Result show(const std::string& dir);

}  // namespace vz_fixture

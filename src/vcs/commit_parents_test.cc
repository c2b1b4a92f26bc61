#include "vcs/commit_parents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

const std::string kTree = "tree " + std::string(40, 'e') + "\n";
const std::string kFirst(40, 'a');
const std::string kSecond = "0123456789ABCDEF0123456789abcdef01234567";
const std::string kAuthor = "author A <a@example.com> 1600000000 +0000\n";

std::string hex(const std::optional<git_oid>& id) {
  if (!id) return "none";
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &*id);
  return text;
}

// Parents as git reads them: the "parent" lines right after the tree line,
// ended by the first line of another shape; a commit without a tree line or
// with a parent line that holds no id names none.
TEST(CommitParents, ParentsAreTheLinesAfterTheTree) {
  const std::string two = kTree + "parent " + kFirst + "\nparent " + kSecond + "\n" + kAuthor;
  struct Case {
    std::string text;
    size_t n;
    std::string parent;
  } cases[] = {
      {two, 1, kFirst},
      {two, 2, "0123456789abcdef0123456789abcdef01234567"},
      {two, 3, "none"},
      {two, 0, "none"},
      {kTree + kAuthor, 1, "none"},
      // The last parent line may end the object.
      {kTree + "parent " + kFirst + "\n", 1, kFirst},
      // A line of another shape ends the parents.
      {kTree + "parent abc\nparent " + kFirst + "\n", 1, "none"},
      {kTree + kAuthor + "parent " + kFirst + "\n", 1, "none"},
      {kTree + "parent " + kFirst + " \n", 1, "none"},
      // A parent line of the shape without an id, or no tree line.
      {kTree + "parent " + std::string(39, 'a') + "g\n", 1, "none"},
      {kTree + "parent " + kFirst + "\nparent " + std::string(40, 'x') + "\n", 1, "none"},
      {kTree + "parent " + kFirst + "\nparent " + std::string(40, 'x') + "\n", 2, "none"},
      {"parent " + kFirst + "\n", 1, "none"},
      {"tree " + std::string(40, 'g') + "\nparent " + kFirst + "\n", 1, "none"},
      {"tree " + std::string(40, 'e') + "parent " + kFirst + "\n", 1, "none"},
      {"", 1, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " #" + std::to_string(c.n));
    EXPECT_EQ(hex(parent_in_commit_text(c.text, c.n)), c.parent);
  }
}

// Each line of the shallow list starts with an id, which is all git reads of
// it; a line that does not, an empty one too, spoils the whole list.
TEST(CommitParents, ShallowListAsGitReadsIt) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;  // {"none"} when refused
  } cases[] = {
      {"", {}},
      {kSecond + "\n" + kFirst + "\n", {"0123456789abcdef0123456789abcdef01234567", kFirst}},
      {kFirst, {kFirst}},
      {kFirst + " and more\n", {kFirst}},
      {kFirst + "\n\n", {"none"}},
      {"\n" + kFirst + "\n", {"none"}},
      {kFirst.substr(1) + "\n", {"none"}},
      {kFirst + "\n" + std::string(40, 'z') + "\n", {"none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto ids = shallow_ids_of(c.text);
    std::vector<std::string> got;
    if (!ids) got.push_back("none");
    for (const git_oid& id : ids.value_or(std::vector<git_oid>())) {
      got.push_back(hex(id));
      EXPECT_TRUE(shallow_ids_hold(*ids, id));
    }
    EXPECT_EQ(got, c.ids);
  }
  git_oid other;
  git_oid_fromstr(&other, std::string(40, 'b').c_str());
  EXPECT_FALSE(shallow_ids_hold(*shallow_ids_of(kFirst + "\n" + kSecond), other));
}

}  // namespace
}  // namespace ombrel_cli

#include "vcs/tree_patch_handle.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "vcs/git_backend.h"

namespace ombrel_cli {
namespace {

using testing::GitRepo;

RepositoryHandle open_handle(const std::filesystem::path& path) {
  ensure_libgit2_initialized();
  git_repository* opened = nullptr;
  EXPECT_EQ(git_repository_open(&opened, path.c_str()), 0);
  return RepositoryHandle(opened);
}

struct DiffFree {
  void operator()(git_diff* diff) const { git_diff_free(diff); }
};

// The diff from the tree of `from` to the tree of `to`, made in `repo`.
std::unique_ptr<git_diff, DiffFree> tree_diff(git_repository* repo, const char* from, const char* to) {
  git_object* old_tree = nullptr;
  git_object* new_tree = nullptr;
  EXPECT_EQ(git_revparse_single(&old_tree, repo, from), 0);
  EXPECT_EQ(git_revparse_single(&new_tree, repo, to), 0);
  git_diff* diff = nullptr;
  EXPECT_EQ(git_diff_tree_to_tree(&diff, repo, reinterpret_cast<git_tree*>(old_tree),
                                  reinterpret_cast<git_tree*>(new_tree), nullptr),
            0);
  git_object_free(old_tree);
  git_object_free(new_tree);
  return std::unique_ptr<git_diff, DiffFree>(diff);
}

struct AttributesCase {
  const char* name;
  // What is done to the repository after its two commits (which change
  // sub/deep/b.txt and c.txt, and leave other/d.txt alone).
  std::function<void(GitRepo&)> then;
  bool may_apply;
};

// Whether the working tree could give the changed files attributes a
// handle without it would not see (the index gives a patch between two
// trees none).
TEST(WorkingTreeAttributes, AnyFileOrLinkOnTheWayCounts) {
  const std::vector<AttributesCase> cases = {
      {"nothing", [](GitRepo&) {}, false},
      {"changed files missing from the working tree",
       [](GitRepo& r) {
         r.remove("sub");
         r.remove("c.txt");
       },
       false},
      {"a top .gitattributes, not tracked", [](GitRepo& r) { r.write(".gitattributes", "*.txt -diff\n"); }, true},
      {"a .gitattributes in a folder on the way",
       [](GitRepo& r) { r.write("sub/.gitattributes", "*.txt -diff\n"); }, true},
      {"a .gitattributes deeper on the way",
       [](GitRepo& r) { r.write("sub/deep/.gitattributes", "*.txt -diff\n"); }, true},
      {"a .gitattributes off the way", [](GitRepo& r) { r.write("other/.gitattributes", "*.txt -diff\n"); },
       false},
      {"a .gitattributes on the way in the index alone",
       [](GitRepo& r) {
         r.write("sub/.gitattributes", "*.txt -diff\n");
         r.add({"sub/.gitattributes"});
         r.remove("sub/.gitattributes");
       },
       false},
      {"a changed file that is a link",
       [](GitRepo& r) {
         r.remove("c.txt");
         r.symlink("c.txt", "other/d.txt");
       },
       true},
      {"a folder on the way that is a link",
       [](GitRepo& r) {
         r.remove("sub");
         r.symlink("sub", "other");
       },
       true},
      {"a changed file that is a folder",
       [](GitRepo& r) {
         r.remove("c.txt");
         r.write("c.txt/inner", "x\n");
       },
       true},
  };
  for (const AttributesCase& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("sub/deep/b.txt", "one\n");
    repo.write("c.txt", "one\n");
    repo.write("other/d.txt", "same\n");
    repo.commit_all("first");
    repo.write("sub/deep/b.txt", "two\n");
    repo.write("c.txt", "two\n");
    repo.commit_all("second");
    c.then(repo);

    // As patches are made: diffed without the working tree.
    const RepositoryHandle handle = open_handle(repo.path());
    const RepositoryHandle without = open_tree_patch_handle(handle.get());
    ASSERT_NE(without, nullptr);
    const auto diff = tree_diff(without.get(), "HEAD~1^{tree}", "HEAD^{tree}");
    ASSERT_EQ(git_diff_num_deltas(diff.get()), 2u);
    EXPECT_EQ(working_tree_attributes_may_apply(handle.get(), diff.get()), c.may_apply);
  }
}

size_t index_entries(git_repository* repo) {
  git_index* index = nullptr;
  EXPECT_EQ(git_repository_index(&index, repo), 0);
  const size_t count = index == nullptr ? 0 : git_index_entrycount(index);
  git_index_free(index);
  return count;
}

// The handle reads the repository's objects, never its index file (here
// one that cannot be read at all), and has a working tree only when lent
// one.
TEST(TreePatchHandle, SameObjectsEmptyIndexWorkingTreeOnlyLent) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write(".git/index", "DIRC and nothing else that an index holds");
  const RepositoryHandle handle = open_handle(repo.path());
  const RepositoryHandle without = open_tree_patch_handle(handle.get());
  ASSERT_NE(without, nullptr);
  EXPECT_TRUE(git_repository_is_bare(without.get()));
  EXPECT_EQ(git_repository_workdir(without.get()), nullptr);
  git_object* tree = nullptr;
  ASSERT_EQ(git_revparse_single(&tree, without.get(), "HEAD^{tree}"), 0);
  EXPECT_EQ(git_oid_tostr_s(git_object_id(tree)), repo.rev_parse("HEAD^{tree}"));
  git_object_free(tree);
  EXPECT_EQ(index_entries(without.get()), 0u);

  ASSERT_TRUE(lend_working_tree(without.get(), handle.get()));
  EXPECT_STREQ(git_repository_workdir(without.get()), git_repository_workdir(handle.get()));
  EXPECT_EQ(index_entries(without.get()), 0u);

  // A repository without a working tree has its handle too, and nothing to lend.
  GitRepo bare({.bare = true});
  const RepositoryHandle bare_handle = open_handle(bare.path());
  const RepositoryHandle bare_without = open_tree_patch_handle(bare_handle.get());
  ASSERT_NE(bare_without, nullptr);
  EXPECT_FALSE(lend_working_tree(bare_without.get(), bare_handle.get()));
  const auto empty = tree_diff(handle.get(), "HEAD^{tree}", "HEAD^{tree}");
  EXPECT_FALSE(working_tree_attributes_may_apply(bare_handle.get(), empty.get()));
}

}  // namespace
}  // namespace ombrel_cli

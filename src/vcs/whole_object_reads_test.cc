#include "vcs/whole_object_reads.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "vcs/git_backend.h"

namespace ombrel_cli {
namespace {

using testing::GitRepo;

struct RepositoryFree {
  void operator()(git_repository* repo) const { git_repository_free(repo); }
};

std::unique_ptr<git_repository, RepositoryFree> open_with_libgit2(const GitRepo& repo) {
  ensure_libgit2_initialized();
  git_repository* opened = nullptr;
  EXPECT_EQ(git_repository_open(&opened, repo.path().c_str()), 0);
  return std::unique_ptr<git_repository, RepositoryFree>(opened);
}

git_oid oid_of(const std::string& hex) {
  git_oid id;
  EXPECT_EQ(git_oid_fromstr(&id, hex.substr(0, GIT_OID_HEXSZ).c_str()), 0) << hex;
  return id;
}

// The blob's content as libgit2 reads it from `repo`, or the error code.
std::string blob_text(git_repository* repo, const std::string& hex) {
  const git_oid id = oid_of(hex);
  git_blob* blob = nullptr;
  if (const int rc = git_blob_lookup(&blob, repo, &id); rc < 0) return "error " + std::to_string(rc);
  std::string text(static_cast<const char*>(git_blob_rawcontent(blob)), git_blob_rawsize(blob));
  git_blob_free(blob);
  return text;
}

git_odb* database_of(git_repository* repo) {
  git_odb* odb = nullptr;
  EXPECT_EQ(git_repository_odb(&odb, repo), 0);
  git_odb_free(odb);  // the repository keeps it; only its address is compared
  return odb;
}

// Objects packed, loose and borrowed from an alternate store are all read
// through the stand-in, by full id and by prefix, and their sizes still
// come back where only the header is asked for; afterwards the repository
// has its own database again and writes to it.
TEST(WholeObjectReads, ReadsEveryStoreAndGivesTheDatabaseBack) {
  GitRepo lender;
  const std::string borrowed = lender.git({"hash-object", "-w", "--stdin"}, "borrowed\n");
  GitRepo repo;
  repo.write("a.txt", "packed\n");
  repo.commit_all("first");
  repo.git({"gc", "-q"});
  const std::string packed = repo.rev_parse("HEAD:a.txt");
  const std::string loose = repo.git({"hash-object", "-w", "--stdin"}, "loose\n");
  repo.write(".git/objects/info/alternates", (lender.path() / ".git" / "objects").string() + "\n");

  auto libgit2_repo = open_with_libgit2(repo);
  git_repository* r = libgit2_repo.get();
  git_odb* own = database_of(r);
  {
    const WholeObjectReads whole_reads(r);
    EXPECT_NE(database_of(r), own);
    EXPECT_EQ(blob_text(r, packed), "packed\n");
    EXPECT_EQ(blob_text(r, loose), "loose\n");
    EXPECT_EQ(blob_text(r, borrowed), "borrowed\n");

    git_object* by_prefix = nullptr;
    const git_oid id = oid_of(packed);
    ASSERT_EQ(git_object_lookup_prefix(&by_prefix, r, &id, 10, GIT_OBJECT_BLOB), 0);
    EXPECT_EQ(git_oid_cmp(git_object_id(by_prefix), &id), 0);
    git_object_free(by_prefix);

    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    EXPECT_EQ(git_odb_read_header(&size, &type, database_of(r), &id), 0);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(type, GIT_OBJECT_BLOB);
    EXPECT_TRUE(git_odb_exists(database_of(r), &id));

    const git_oid missing = oid_of(std::string(GIT_OID_HEXSZ, '1'));
    git_blob* none = nullptr;
    EXPECT_EQ(git_blob_lookup(&none, r, &missing), GIT_ENOTFOUND);
  }
  EXPECT_EQ(database_of(r), own);
  git_oid written;
  ASSERT_EQ(git_blob_create_from_buffer(&written, r, "written\n", 8), 0);
  EXPECT_EQ(blob_text(r, git_oid_tostr_s(&written)), "written\n");
  EXPECT_EQ(repo.git({"cat-file", "-p", git_oid_tostr_s(&written)}), "written\n");
}

}  // namespace
}  // namespace ombrel_cli

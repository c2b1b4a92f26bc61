/*
 * Tests the git-backed store against real git repositories, running every test once with a SHA-1
 * repository and once with a SHA-256 repository. Each test builds a GitTestRepo and loads a store
 * from it. It then writes or crafts objects, through the store or through the git program, and
 * checks the result both by reading it back through the store and by asking git directly. Engine
 * data such as change ids, conflict trees and labels, and predecessors travels in extra commit
 * headers and the store's side table. Keep refs under refs/vz/keep hold written or imported
 * commits until gc drops them. The fixture's helpers build commits and one-file trees with fixed
 * identities and times, so the expected header texts and ids stay reproducible.
 */
#include "vz_lib/git_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "files/memory_reader.h"
#include "vz_lib/default_backend_factories.h"
#include "testing/git_test_repo.h"
#include "testing/index_stub.h"
#include "testing/scoped_env.h"
#include "util/child_process.h"

namespace vz_lib::git_backend {
namespace {

using backend::ChangeId;
using backend::CommitId;
using backend::FileId;
using backend::TreeId;
using backend::TreeValue;
using testing::GitTestRepo;

// Fixture parameterised by the hash kind name; the constructor passes that name to GitTestRepo so
// the repository is created with that object format.
class GitBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  GitBackendTest() : repo_(GetParam()) {}
  // Object id width in bytes: 20 for "sha1" and 32 for anything else. The tests use it for id
  // lengths, the table key size, misnamed ref names and expected error texts.
  size_t id_len() const { return GetParam() == "sha1" ? 20 : 32; }

  // Builds a commit with a single resolved tree and a change id made of bytes 0 to 15. Author and
  // committer times are in milliseconds and carry minute offsets of +60 and -90, so the tests can
  // check rounding to whole seconds and the written offset text.
  backend::Commit new_commit(TreeId tree, std::vector<CommitId> parents, std::string description) const {
    backend::Commit c;
    c.parents = std::move(parents);
    c.root_tree = merge::Merge<TreeId>::resolved(std::move(tree));
    c.change_id = ChangeId(std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    c.description = std::move(description);
    c.author = {"Author", "author@example.com", {{1700000000123}, 60}};
    c.committer = {"Committer", "committer@example.com", {{1700000100456}, -90}};
    return c;
  }
  // Writes content as a blob, then a root tree holding only that blob under name, as a
  // non-executable file. A failed write is reported through EXPECT, but the value is still
  // dereferenced, so callers rely on success.
  TreeId tree_with_file(const GitBackend& store, const std::string& name, const std::string& content) const {
    MemoryReader reader(content);
    auto file = store.write_file(repo_path::RepoPath::root(), reader);
    EXPECT_TRUE(file);
    std::vector<backend::Tree::Entry> entries;
    entries.emplace_back(*repo_path::RepoPathComponentBuf::from_text(name), TreeValue::file(*file, false));
    auto tree = store.write_tree(repo_path::RepoPath::root(), backend::Tree::from_sorted_entries(std::move(entries)));
    EXPECT_TRUE(tree);
    return *tree;
  }
  // Compares a commit read back from git with the one write_commit returned. write_commit hands
  // back the author time unchanged, for example 1700000000123, while reading gives whole seconds,
  // 1700000000000. The committer time was already rounded by the write, so it compares directly,
  // offset included. Of the signature, only its presence is compared.
  static void expect_same(const backend::Commit& a, const backend::Commit& b) {
    EXPECT_EQ(a.parents, b.parents);
    EXPECT_EQ(a.predecessors, b.predecessors);
    EXPECT_EQ(a.root_tree.to_vec(), b.root_tree.to_vec());
    EXPECT_EQ(a.conflict_labels.to_vec(), b.conflict_labels.to_vec());
    EXPECT_EQ(a.change_id, b.change_id);
    EXPECT_EQ(a.description, b.description);
    // Git keeps whole seconds.
    EXPECT_EQ(a.author.timestamp.timestamp.value, b.author.timestamp.timestamp.value / 1000 * 1000);
    EXPECT_EQ(a.committer.timestamp.timestamp.value, b.committer.timestamp.timestamp.value);
    EXPECT_EQ(a.committer.timestamp.tz_offset, b.committer.timestamp.tz_offset);
    EXPECT_EQ(a.author.name, b.author.name);
    EXPECT_EQ(a.secure_sig.has_value(), b.secure_sig.has_value());
  }
  // `ssh-keygen -Y verify` accepts the signature over the data.
  void verify_ssh(const std::filesystem::path& key, const backend::SecureSig& sig) const {
    // The .pub file starts with the key type and the key text, so the two stream reads take
    // exactly the words the allowed-signers line needs.
    std::ifstream pub(key.string() + ".pub");
    std::string key_type, key_text;
    pub >> key_type >> key_text;
    // The allowed-signers file binds the principal later passed with -I to this key; "-n git"
    // matches the namespace git uses when it signs commits.
    std::ofstream(repo_.root() / "allowed") << "git@example.com " << key_type << " " << key_text << "\n";
    std::ofstream(repo_.root() / "sig") << sig.sig;
    // The signed data is fed to ssh-keygen on stdin, so verification fails unless the stored data
    // matches what was signed byte for byte.
    auto verified = run_child(std::vector<std::string>{"ssh-keygen", "-Y", "verify", "-f", (repo_.root() / "allowed").string(),
                                                       "-I", "git@example.com", "-n", "git", "-s",
                                                       (repo_.root() / "sig").string()},
                              sig.data);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->success()) << verified->stderr_bytes;
  }
  std::string commit_object(const std::string& text) const {
    // --literally lets git store commit text it would otherwise refuse, so tests can craft unusual
    // headers and then see how the store reads them.
    return repo_.git({"hash-object", "-t", "commit", "--literally", "-w", "--stdin"}, text);
  }

  GitTestRepo repo_;
};

// Runs every TEST_P twice, once per object format; kind_name turns the parameter into the suffix
// of each test's name.
INSTANTIATE_TEST_SUITE_P(Kinds, GitBackendTest, ::testing::Values("sha1", "sha256"), testing::kind_name);

// Checks the fixed identity a freshly loaded store reports: id widths follow the hash kind, the
// change id width is 16 bytes and concurrency is one. The empty tree id equals the one git
// computes, and the git dir is resolved through the canonical repository path.
TEST_P(GitBackendTest, IdentityFollowsTheHashKind) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->name(), "git");
  EXPECT_EQ(store->commit_id_length(), id_len());
  EXPECT_EQ(store->root_commit_id(), CommitId(std::vector<uint8_t>(id_len(), 0)));
  EXPECT_EQ(store->root_change_id(), ChangeId(std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(store->change_id_length(), 16u);
  EXPECT_EQ(store->concurrency(), 1u);
  EXPECT_EQ(store->empty_tree_id().hex(), repo_.git({"hash-object", "-t", "tree", "/dev/null"}));
  EXPECT_EQ(store->table_store().key_size(), id_len());
  EXPECT_EQ(store->git_dir(), std::filesystem::canonical(repo_.repo()) / ".git");
  // Reading the empty tree needs no object.
  auto empty = store->read_tree(repo_path::RepoPath::root(), store->empty_tree_id());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_empty());
  auto root = store->read_commit(store->root_commit_id());
  ASSERT_TRUE(root);
  // The root commit is synthesised from the root change id and the empty tree, not read from git.
  EXPECT_EQ(*root, backend::make_root_commit(store->root_change_id(), store->empty_tree_id()));
}

// The factory picks the git backend from the "git" written to the store's type file. After
// git_target is removed, the factory's error carries the backend's own message with the path.
TEST_P(GitBackendTest, TheFactoryOpensGitStoresAndShowsTheirLoadErrors) {
  std::ofstream(repo_.store() / "type") << "git";
  const auto factories = default_backend_factories::default_backend_factories();
  auto loaded = factories.load_backend(vz_lib::testing::settings_with(""), repo_.store());
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->name(), "git");
  std::filesystem::remove(repo_.store() / "git_target");
  auto failed = factories.load_backend(vz_lib::testing::settings_with(""), repo_.store());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Cannot access " + (repo_.store() / "git_target").string());
}

TEST_P(GitBackendTest, LoadErrorsInStepOrder) {
  // The target text is used exactly as written, trailing newline included, so the path being
  // accessed ends in a newline and cannot be reached.
  std::ofstream(repo_.store() / "git_target") << "../repo/.git\n";
  auto newline = GitBackend::load(vz_lib::testing::settings_with(""), repo_.store());
  ASSERT_FALSE(newline);
  EXPECT_EQ(newline.error().message(), "Cannot access " + (repo_.store() / "../repo/.git\n").string());

  // An absolute path to the work tree rather than to its .git directory gets past the access check
  // but does not open as a repository.
  std::ofstream(repo_.store() / "git_target") << repo_.repo().string();
  auto top = GitBackend::load(vz_lib::testing::settings_with(""), repo_.store());
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message(), "Failed to open git repository");

  std::ofstream(repo_.store() / "git_target") << "../repo/.git";
  // With a valid target, a string given where the setting wants a boolean fails on the setting's
  // type.
  auto bad = GitBackend::load(vz_lib::testing::settings_with("git.write-change-id-header = \"yes\""), repo_.store());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid type or value for git.write-change-id-header");

  std::filesystem::remove(repo_.store() / "git_target");
  // Without any git_target file, the message names that file.
  auto missing = GitBackend::load(vz_lib::testing::settings_with(""), repo_.store());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Cannot access " + (repo_.store() / "git_target").string());
}

TEST_P(GitBackendTest, WrittenCommitsReadBackEqualAndGitAcceptsThem) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "a.txt", "hello\n");
  // The only parent is the root commit. Git's text then has no parent line (checked below), and a
  // reload maps the parentless git commit back to the root commit as its parent.
  auto [id, stored] = *store->write_commit(new_commit(tree, {store->root_commit_id()}, "first\n"), nullptr);
  // Committer time 1700000100456 ms is stored in whole seconds, 1700000100000, while the returned
  // author time keeps its milliseconds.
  EXPECT_EQ(stored.committer.timestamp.timestamp.value, 1700000100000);
  EXPECT_EQ(stored.author.timestamp.timestamp.value, 1700000000123);
  const std::string shown = repo_.git({"cat-file", "-p", id.hex()});
  EXPECT_THAT(shown, ::testing::HasSubstr("change-id zzzyzxzwzvzuztzszrzqzpzoznzmzlzk"));
  // The -90 minute offset is written as -0130.
  EXPECT_THAT(shown, ::testing::HasSubstr("committer Committer <committer@example.com> 1700000100 -0130"));
  EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr("parent")));
  EXPECT_TRUE(repo_.fsck_clean());
  // Each written commit gets a keep ref, named by its own hex id, that points at it.
  EXPECT_EQ(repo_.git({"rev-parse", "refs/vz/keep/" + id.hex()}), id.hex());

  // The child also lists the first commit as a predecessor. Reading it through a freshly loaded
  // store shows that predecessors and the other engine fields survive a reload, and are not just
  // held in the writing store's memory.
  auto child = new_commit(tree, {id}, "second\n");
  child.predecessors = {id};
  auto [child_id, child_stored] = *store->write_commit(child, nullptr);
  EXPECT_TRUE(repo_.fsck_clean());

  auto fresh = repo_.load();
  auto read = fresh->read_commit(child_id);
  ASSERT_TRUE(read);
  expect_same(*read, child_stored);
  auto first = fresh->read_commit(id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parents, std::vector<CommitId>{store->root_commit_id()});

  // The same commit again gives the same id.
  auto again = store->write_commit(new_commit(tree, {store->root_commit_id()}, "first\n"), nullptr);
  ASSERT_TRUE(again);
  // Same content and same change id hash to the same git commit, so no collision handling kicks in
  // and the id repeats.
  EXPECT_EQ(again->first, id);
}

TEST_P(GitBackendTest, KeepRefReflogsRecordTheUserAsCommitter) {
  // With logAllRefUpdates set to always, git keeps a reflog even for refs outside refs/heads, so
  // the keep ref's creation entry can be inspected.
  repo_.git({"config", "core.logAllRefUpdates", "always"});
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "a", "x");
  auto written = store->write_commit(new_commit(tree, {store->root_commit_id()}, "kept\n"), nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(repo_.git({"reflog", "show", "--format=%gn <%ge> %gs", "refs/vz/keep/" + written->first.hex()}),
            "Engine User <engine@example.com> used by vz");
}

TEST_P(GitBackendTest, CollidingCommitsMoveTheCommitterTimeBack) {
  // With the change-id header turned off, c1 and c2 differ only in a field that does not reach the
  // git text, so both would hash to the same git commit.
  auto store = repo_.load("git.write-change-id-header = false\n");
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "a", "x");
  auto c1 = new_commit(tree, {store->root_commit_id()}, "same\n");
  auto c2 = c1;
  c2.change_id = ChangeId(std::vector<uint8_t>(16, 0xaa));
  auto first = store->write_commit(c1, nullptr);
  auto second = store->write_commit(c2, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->first, second->first);
  // The store resolves the collision by moving the committer time back one second, from
  // 1700000100000 to 1700000099000, which gives the second commit its own id.
  EXPECT_EQ(second->second.committer.timestamp.timestamp.value, 1700000099000);
  auto read = store->read_commit(second->first);
  ASSERT_TRUE(read);
  // The second commit's change id still reads back, from the store's records rather than from the
  // git text.
  EXPECT_EQ(read->change_id, c2.change_id);
}

TEST_P(GitBackendTest, ConflictedCommitsKeepTheirTermsLabelsAndAReadableTree) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId side0 = tree_with_file(*store, "f", "left\n");
  const TreeId base = tree_with_file(*store, "f", "base\n");
  const TreeId side1 = tree_with_file(*store, "f", "right\n");
  auto c = new_commit(side0, {store->root_commit_id()}, "conflict\n");
  // Three terms in the order side, base, side, with one label each.
  c.root_tree = merge::Merge<TreeId>::from_vec({side0, base, side1});
  c.conflict_labels = merge::Merge<std::string>::from_vec({"left", "base", "right"});
  auto written = store->write_commit(c, nullptr);
  ASSERT_TRUE(written);
  const std::string shown = repo_.git({"cat-file", "commit", written->first.hex()});
  // Multi-line header values continue on following lines that start with a space; one label goes
  // on each line.
  const size_t labels = shown.find("vz:conflict-labels left\n base\n right\n");
  const size_t trees = shown.find("vz:trees " + side0.hex() + " " + base.hex() + " " + side1.hex() + "\n");
  const size_t change = shown.find("change-id ");
  EXPECT_NE(labels, std::string::npos);
  // The headers must appear in this order: labels, then trees, then change id.
  EXPECT_LT(labels, trees);
  EXPECT_LT(trees, change);
  // The git tree of a conflicted commit holds each term's tree under .vzconflict- names, a readme,
  // and the first side's files at top level. That way plain git tools show the left content for f.
  EXPECT_EQ(repo_.git({"ls-tree", "--name-only", written->first.hex()}),
            ".vzconflict-base-0\n.vzconflict-side-0\n.vzconflict-side-1\nVZ-CONFLICT-README\nf");
  EXPECT_EQ(repo_.git({"show", written->first.hex() + ":f"}), "left");
  const std::string readme = repo_.git({"show", written->first.hex() + ":VZ-CONFLICT-README"});
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 10);  // eleven lines, the last newline trimmed
  EXPECT_TRUE(repo_.fsck_clean());
  auto read = repo_.load()->read_commit(written->first);
  ASSERT_TRUE(read);
  expect_same(*read, written->second);
}

TEST_P(GitBackendTest, CommitsWithoutRecordsAreImportedWithTheirAncestry) {
  // The three commits are made by git alone. Emptying extra/heads leaves the store with no record
  // of them, so reading c3 has to import it.
  const std::string c1 = repo_.commit_file("a", "1", "one");
  const std::string c2 = repo_.commit_file("a", "2", "two");
  const std::string c3 = repo_.commit_file("a", "3", "three");
  std::filesystem::remove_all(repo_.store() / "extra" / "heads");
  std::filesystem::create_directories(repo_.store() / "extra" / "heads");
  auto store = repo_.load();
  ASSERT_TRUE(store);
  auto read = store->read_commit(*CommitId::try_from_hex(c3));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->description, "three\n");
  EXPECT_EQ(read->parents, std::vector<CommitId>{*CommitId::try_from_hex(c2)});
  EXPECT_EQ(read->author.name, "Git User");
  // No change-id header: the change id comes from the commit id.
  const auto id3 = *CommitId::try_from_hex(c3);
  EXPECT_EQ(read->change_id.size(), 16u);
  // An imported commit gets a keep ref just like a written one.
  EXPECT_EQ(repo_.git({"rev-parse", "refs/vz/keep/" + c3}), c3);
  auto head = store->cached_extra_metadata_table();
  ASSERT_TRUE(head);
  // Importing c3 also records its ancestors c2 and c1 in the extra metadata table.
  for (const auto& hex : {c1, c2, c3}) {
    EXPECT_TRUE((*head)->get_value(CommitId::try_from_hex(hex)->as_byte_view())) << hex;
  }
  // c1 has no git parent, so it reads with the root commit as its only parent.
  auto root = store->read_commit(*CommitId::try_from_hex(c1));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->parents, std::vector<CommitId>{store->root_commit_id()});
  (void)id3;
}

TEST_P(GitBackendTest, ShallowCommitsHaveNoParents) {
  repo_.commit_file("a", "1", "one");
  repo_.commit_file("a", "2", "two");
  const std::string tip = repo_.commit_file("a", "3", "three");
  // A depth-2 clone holds only the tip and HEAD~1. HEAD~1's parent object is missing, and the
  // store reports the root commit as its parent instead of failing.
  GitTestRepo::run_git(repo_.root(), {"clone", "-q", "--depth=2", "file://" + repo_.repo().string(), "shallow"});
  std::ofstream(repo_.store() / "git_target") << "../shallow/.git";
  auto store = repo_.load();
  ASSERT_TRUE(store);
  auto read = store->read_commit(*CommitId::try_from_hex(tip));
  ASSERT_TRUE(read);
  const std::string boundary = GitTestRepo::run_git(repo_.root() / "shallow", {"rev-parse", "HEAD~1"});
  auto shallow = store->read_commit(*CommitId::try_from_hex(boundary));
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->parents, std::vector<CommitId>{store->root_commit_id()});
}

TEST_P(GitBackendTest, CraftedHeadersAreReadStrictlyOrLeniently) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const std::string tree = store->empty_tree_id().hex();
  // The empty tree object is written so the crafted commits point at a tree that exists.
  repo_.git({"hash-object", "-t", "tree", "-w", "/dev/null"});
  const std::string t = tree;
  // The cases show the accepted forms. vz:trees must hold exactly three full-length ids separated
  // by single spaces, with no trailing space. Conflict labels are accepted only together with
  // trees and only when there are as many labels as trees. Every rejected form fails as a
  // read-object error.
  const struct {
    std::string headers;
    bool ok;
  } cases[] = {
      {"vz:trees " + t + " " + t + " " + t + "\n", true},
      {"vz:trees " + t + "\n", false},
      {"vz:trees " + t + " " + t + "\n", false},
      {"vz:trees " + t + " " + t + " " + t + " \n", false},
      {"vz:trees " + t + "  " + t + " " + t + "\n", false},
      {"vz:trees " + t + " " + t + " " + t.substr(1) + "\n", false},
      {"vz:conflict-labels a\n b\n", false},
      {"vz:trees " + t + " " + t + " " + t + "\nvz:conflict-labels a\n b\n c\n d\n e\n", false},
      {"vz:trees " + t + " " + t + " " + t + "\nvz:conflict-labels a\n b\n c\n", true},
  };
  for (const auto& c : cases) {
    // A minimal valid commit, then the case's headers, then the blank line and message.
    const std::string text = "tree " + t + "\nauthor A <a@x> 1 +0000\ncommitter C <c@x> 1 +0000\n" + c.headers + "\nmsg\n";
    const auto id = *CommitId::try_from_hex(commit_object(text));
    auto read = store->read_commit(id);
    EXPECT_EQ(read.has_value(), c.ok) << c.headers;
    if (!read && !c.ok) {
      EXPECT_EQ(read.error().kind, backend::BackendError::Kind::kReadObject) << c.headers;
    }
  }
}

TEST_P(GitBackendTest, TimesAndNamesReadLeniently) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  repo_.git({"hash-object", "-t", "tree", "-w", "/dev/null"});
  const std::string t = store->empty_tree_id().hex();
  // Each case lists an author line and what the store makes of it. +0530 gives 5·60+30 = 330
  // minutes and -0130 gives -90. A missing offset gives 0. A time that is not a number gives 0 ms
  // and offset 0, even when an offset follows it. VZ_EMPTY_STRING becomes an empty name only when
  // it is the whole name.
  const struct {
    std::string author;
    std::string name;
    int64_t millis;
    int32_t offset;
  } cases[] = {
      {"A <a@x> 100 +0530", "A", 100000, 330},
      {"A <a@x> 100 -0130", "A", 100000, -90},
      {"A <a@x> 100 -000030", "A", 100000, -1},
      {"A <a@x> 100", "A", 100000, 0},
      {"A <a@x> never +0100", "A", 0, 0},
      {"VZ_EMPTY_STRING <VZ_EMPTY_STRING> 5 +0000", "", 5000, 0},
      {"VZ_EMPTY_STRINGx <a@x> 5 +0000", "VZ_EMPTY_STRINGx", 5000, 0},
  };
  for (const auto& c : cases) {
    const auto id = *CommitId::try_from_hex(
        commit_object("tree " + t + "\nauthor " + c.author + "\ncommitter C <c@x> 1 +0000\n\nm\n"));
    auto read = store->read_commit(id);
    ASSERT_TRUE(read) << c.author;
    EXPECT_EQ(read->author.name, c.name) << c.author;
    EXPECT_EQ(read->author.timestamp.timestamp.value, c.millis) << c.author;
    EXPECT_EQ(read->author.timestamp.tz_offset, c.offset) << c.author;
  }
}

TEST_P(GitBackendTest, TreesReadInEngineOrderAndWriteGitModes) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  // One blob serves every file entry, so only the modes and names differ.
  const std::string blob = repo_.git({"hash-object", "-w", "--stdin"}, "x");
  const std::string sub = repo_.git({"mktree"}, "100644 blob " + blob + "\tinner\n");
  const std::string commit = repo_.git({"commit-tree", sub, "-m", "m"});
  const std::string listing = "100644 blob " + blob + "\ta.txt\n" + "040000 tree " + sub + "\ta\n" +
                              "100755 blob " + blob + "\texe\n" + "100664 blob " + blob + "\tlegacy\n" +
                              "120000 blob " + blob + "\tlink\n" + "160000 commit " + commit + "\tmodule\n";
  const auto id = *TreeId::try_from_hex(repo_.git({"mktree"}, listing));
  auto tree = store->read_tree(repo_path::RepoPath::root(), id);
  ASSERT_TRUE(tree);
  std::vector<std::string> names;
  // Names come back in plain byte order, with "a" before "a.txt". Git orders a tree named "a" as
  // if it were "a/", after "a.txt".
  for (const auto& [name, value] : tree->entries()) names.emplace_back(name.as_internal_str());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a.txt", "exe", "legacy", "link", "module"}));
  EXPECT_EQ(*tree->value("exe"), TreeValue::file(*FileId::try_from_hex(blob), true));
  // Mode 100664 reads as a non-executable file, like 100644; 100755 reads as executable.
  EXPECT_EQ(*tree->value("legacy"), TreeValue::file(*FileId::try_from_hex(blob), false));
  EXPECT_EQ(tree->value("link")->kind(), TreeValue::Kind::kSymlink);
  EXPECT_EQ(*tree->value("module"), TreeValue::git_submodule(*CommitId::try_from_hex(commit)));
  // Writing maps each value back to a git mode, and ls-tree shows git's own order again.
  auto written = store->write_tree(repo_path::RepoPath::root(), *tree);
  ASSERT_TRUE(written);
  EXPECT_EQ(repo_.git({"ls-tree", written->hex()}),
            "100644 blob " + blob + "\ta.txt\n040000 tree " + sub + "\ta\n100755 blob " + blob + "\texe\n" +
                "100644 blob " + blob + "\tlegacy\n120000 blob " + blob + "\tlink\n160000 commit " + commit +
                "\tmodule");
  EXPECT_NE(*written, id);  // 100664 was written back as 100644

  // A blob id read as a tree and a tree id read as a file both fail as read-object errors. An id
  // of the right width with no object behind it fails as not found.
  auto wrong = store->read_tree(repo_path::RepoPath::root(), *TreeId::try_from_hex(blob));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, backend::BackendError::Kind::kReadObject);
  auto file_as_tree = store->read_file(repo_path::RepoPath::root(), FileId::from_bytes(id.as_byte_view()));
  ASSERT_FALSE(file_as_tree);
  EXPECT_EQ(file_as_tree.error().kind, backend::BackendError::Kind::kReadObject);
  auto missing = store->read_tree(repo_path::RepoPath::root(), TreeId(std::vector<uint8_t>(id_len(), 7)));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, backend::BackendError::Kind::kObjectNotFound);
  // A 16-byte id fails on its length. The message states the expected width and shows the given
  // bytes as hex.
  auto short_id = store->read_tree(repo_path::RepoPath::root(), TreeId(std::vector<uint8_t>(16, 7)));
  ASSERT_FALSE(short_id);
  EXPECT_EQ(short_id.error().message(),
            fmt::format("Invalid hash length for object of type tree (expected {} bytes, got 16 bytes): {}", id_len(),
                        std::string(32, '0').replace(0, 32, "07070707070707070707070707070707")));
}

TEST_P(GitBackendTest, FilesAndSymlinksAreBlobs) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  MemoryReader empty("");
  auto empty_id = store->write_file(repo_path::RepoPath::root(), empty);
  ASSERT_TRUE(empty_id);
  // Empty content hashes to git's id for an empty blob.
  EXPECT_EQ(empty_id->hex(), repo_.git({"hash-object", "/dev/null"}));
  auto link = store->write_symlink(repo_path::RepoPath::root(), "target/path");
  ASSERT_TRUE(link);
  // A symlink target is stored as a blob and read back as text.
  EXPECT_EQ(*store->read_symlink(repo_path::RepoPath::root(), *link), "target/path");
  // These bytes are not valid UTF-8, so reading them as a symlink target fails with kInvalidUtf8.
  // Read as a file they succeed, since file content is raw bytes.
  const auto bad = *backend::SymlinkId::try_from_hex(repo_.git({"hash-object", "-w", "--stdin"}, "\xff\xfe"));
  auto invalid = store->read_symlink(repo_path::RepoPath::root(), bad);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, backend::BackendError::Kind::kInvalidUtf8);
  auto as_file = store->read_file(repo_path::RepoPath::root(), FileId::from_bytes(bad.as_byte_view()));
  ASSERT_TRUE(as_file);
}

TEST_P(GitBackendTest, CopyRecordsFollowGitsRenameDetection) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const std::string content = "line one\nline two\nline three\nline four\nline five\n";
  std::filesystem::create_directories(repo_.repo() / "a");
  repo_.commit_file("a/x", content, "one");
  repo_.commit_file("keep", "unchanged\n", "two");
  const std::string root = repo_.git({"rev-parse", "HEAD"});
  // Between root and head, a/x moves to "moved" and "other" is added; only the move yields a
  // record.
  repo_.git({"mv", "a/x", "moved"});
  repo_.commit_file("other", "brand new\n", "three");
  const std::string head = repo_.git({"rev-parse", "HEAD"});
  auto stream = store->get_copy_records(std::nullopt, *CommitId::try_from_hex(root), *CommitId::try_from_hex(head));
  ASSERT_TRUE(stream);
  std::vector<backend::CopyRecord> records;
  while (auto item = (*stream)->next()) {
    ASSERT_TRUE(*item);
    records.push_back(**item);
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source_path.as_internal_file_string(), "a/x");
  EXPECT_EQ(records[0].target_path.as_internal_file_string(), "moved");
  EXPECT_EQ(records[0].source_file.hex(), repo_.git({"rev-parse", root + ":a/x"}));
  // git's own rename detection over the same pair of commits reports the same pair of paths.
  EXPECT_THAT(repo_.git({"diff-tree", "-r", "-M", "-C", root, head}), ::testing::HasSubstr("a/x\tmoved"));

  // A filter naming only the newly added file leaves nothing, since that file was neither renamed
  // nor copied.
  auto filtered = store->get_copy_records(std::vector{*repo_path::RepoPathBuf::from_internal_string("other")},
                                          *CommitId::try_from_hex(root), *CommitId::try_from_hex(head));
  ASSERT_TRUE(filtered);
  EXPECT_FALSE((*filtered)->next());
  // Copy ids cannot be read; this backend refuses with a fixed message.
  EXPECT_EQ(store->read_copy(backend::CopyId()).error().message(), "The Git backend doesn't support tracked copies yet");
}

TEST_P(GitBackendTest, SignaturesOfGitAndOfTheCallbackVerify) {
  const auto key = repo_.root() / "key";
  GitTestRepo::run_git(repo_.root(), {"--version"});
  auto made = run_child(std::vector<std::string>{"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "k", "-f", key.string()}, "");
  ASSERT_TRUE(made && made->success());
  std::ofstream(repo_.root() / "repo" / "f") << "x";
  repo_.git({"add", "f"});
  // git itself signs this commit with the SSH key through gpg.format=ssh.
  repo_.git({"-c", "gpg.format=ssh", "-c", "user.signingkey=" + key.string(), "commit", "-q", "-S", "-m", "signed"});
  const auto id = *CommitId::try_from_hex(repo_.git({"rev-parse", "HEAD"}));
  auto store = repo_.load();
  ASSERT_TRUE(store);
  auto read = store->read_commit(id);
  ASSERT_TRUE(read);
  // Git signs SHA-256 commits under "gpgsig-sha256", which reads as unsigned.
  if (GetParam() == "sha256") {
    EXPECT_FALSE(read->secure_sig);
  } else {
    ASSERT_TRUE(read->secure_sig);
    verify_ssh(key, *read->secure_sig);
  }

  // A callback signs exactly the text written without the signature field.
  std::string seen;
  // The callback records the data it is handed and returns a two-line signature.
  const backend::SigningFn sign = [&](std::string_view data) -> signing::SignResult<std::string> {
    seen = std::string(data);
    return std::string("SIGNATURE\nSECOND LINE");
  };
  auto written = store->write_commit(new_commit(read->root_tree.first(), {id}, "by callback\n"), &sign);
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->second.secure_sig);
  // The signature's stored data equals what the callback saw, and a reload returns an equal
  // signature.
  EXPECT_EQ(written->second.secure_sig->data, seen);
  auto back = repo_.load()->read_commit(written->first);
  ASSERT_TRUE(back && back->secure_sig);
  EXPECT_EQ(*back->secure_sig, *written->second.secure_sig);
  // The second signature line is written as a header continuation line that starts with a space.
  EXPECT_THAT(repo_.git({"cat-file", "commit", written->first.hex()}), ::testing::HasSubstr("\ngpgsig SIGNATURE\n SECOND LINE\n"));

  // A signer error surfaces only as the generic commit write error.
  const backend::SigningFn failing = [](std::string_view) -> signing::SignResult<std::string> {
    return std::unexpected(signing::SignError::invalid_signature_format());
  };
  auto refused = store->write_commit(new_commit(read->root_tree.first(), {id}, "refused\n"), &failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Could not write object of type commit");
}

// What git reports as a rename or copy of a regular file becomes a record;
// the rest (a rewrite, a copy of an unchanged file, symbolic links, empty
// files) gives none. Each case changes the same git commit.
TEST_P(GitBackendTest, CopyRecordsAreTheRenamesAndCopiesOfRegularFiles) {
  // Each case has a name for the trace, a change made to the work tree before the second commit,
  // and the expected records as source and target pairs.
  struct Case {
    const char* name;
    std::function<void(GitTestRepo&)> change;
    std::vector<std::pair<std::string, std::string>> records;  // source, target
  };
  const std::string lines = "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\n";
  const Case cases[] = {
      {"moved with a small edit",
       [&](GitTestRepo& r) {
         r.git({"mv", "a/x", "b"});
         r.write("b", lines + "eta\n");
       },
       {{"a/x", "b"}}},
      {"rewritten under another name",
       [&](GitTestRepo& r) {
         r.git({"rm", "-q", "a/x"});
         r.write("b", "one\ntwo\nthree\nfour\nfive\nsix\n");
       },
       {}},
      {"copy of an unchanged file", [&](GitTestRepo& r) { r.write("copy", lines + "omega\n"); }, {}},
      {"moved symbolic link", [](GitTestRepo& r) { r.git({"mv", "link", "moved-link"}); }, {}},
      {"moved empty file", [](GitTestRepo& r) { r.git({"mv", "empty", "moved-empty"}); }, {}},
      {"nothing changed", [](GitTestRepo&) {}, {}},
  };
  // Each case starts from a fresh repository with the same base commit: a/x, keep (which differs
  // from a/x by a final line), an empty file, and a symlink to keep.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitTestRepo repo(GetParam());
    repo.write("a/x", lines);
    repo.write("keep", lines + "omega\n");
    repo.write("empty", "");
    std::filesystem::create_symlink("keep", repo.repo() / "link");
    const auto root = *CommitId::try_from_hex(repo.commit_all("base"));
    c.change(repo);
    const auto head = *CommitId::try_from_hex(repo.commit_all("change"));
    auto store = repo.load();
    ASSERT_TRUE(store);
    auto stream = store->get_copy_records(std::nullopt, root, head);
    ASSERT_TRUE(stream);
    std::vector<std::pair<std::string, std::string>> found;
    while (auto item = (*stream)->next()) {
      ASSERT_TRUE(*item) << (*item).error().message();
      const auto& record = **item;
      const std::string source(record.source_path.as_internal_file_string());
      // Each record names the source blob as it is in the base commit, plus the two commits passed
      // in.
      EXPECT_EQ(record.source_file.hex(), repo.git({"rev-parse", root.hex() + ":" + source}));
      EXPECT_EQ(record.source_commit, root);
      EXPECT_EQ(record.target_commit, head);
      found.emplace_back(record.source_path.as_internal_file_string(), record.target_path.as_internal_file_string());
    }
    EXPECT_EQ(found, c.records);
  }
}

TEST_P(GitBackendTest, TextsGitCannotCarryAreRefused) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "f", "1");
  // Names an ident line cannot hold: a newline, either angle bracket, and a NUL. The NUL string is
  // built with length 3 so that it keeps the NUL.
  for (const std::string& name : {std::string("a\nb"), std::string("a<b"), std::string("a>b"), std::string("a\0b", 3)}) {
    auto c = new_commit(tree, {store->root_commit_id()}, "m\n");
    c.author.name = name;
    auto written = store->write_commit(c, nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Could not write object of type commit");
  }
  auto c = new_commit(tree, {store->root_commit_id()}, "m\n");
  c.root_tree = merge::Merge<TreeId>::from_vec({tree, tree, tree});
  // A conflict label holding a newline is refused too, with no specific message checked.
  c.conflict_labels = merge::Merge<std::string>::from_vec({"a\nb", "c", "d"});
  EXPECT_FALSE(store->write_commit(c, nullptr));
  auto no_parents = new_commit(tree, {}, "m\n");
  // Commits with no parents, and merges that include the root commit, fail with their own
  // messages.
  EXPECT_EQ(store->write_commit(no_parents, nullptr).error().message(), "Cannot write a commit with no parents");
  auto merge_with_root = new_commit(tree, {store->root_commit_id(), store->root_commit_id()}, "m\n");
  EXPECT_EQ(store->write_commit(merge_with_root, nullptr).error().message(),
            "The Git backend does not support creating merge commits with the root commit as one of the parents.");
}

// Index stub whose only behaviour used here is the fixed list of heads gc has to keep.
class FixedHeads final : public vz_lib::testing::IndexStub {
 public:
  explicit FixedHeads(std::vector<CommitId> heads) : heads_(std::move(heads)) {}
  std::expected<std::vector<CommitId>, index::IndexError> all_heads_for_gc() const override { return heads_; }

 private:
  std::vector<CommitId> heads_;
};

TEST_P(GitBackendTest, GcKeepsHeadsAndRecentRefsAndPrunesTheRest) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "f", "1");
  auto head = store->write_commit(new_commit(tree, {store->root_commit_id()}, "head\n"), nullptr)->first;
  auto old = store->write_commit(new_commit(tree, {store->root_commit_id()}, "old\n"), nullptr)->first;
  auto recent = store->write_commit(new_commit(tree, {store->root_commit_id()}, "recent\n"), nullptr)->first;
  // The cutoff is 1700000000 s. touch dates a keep ref file to 1600000000, before the cutoff, or
  // 1800000000, after it.
  const auto limit = std::chrono::system_clock::from_time_t(1700000000);
  auto touch = [&](const CommitId& id, const char* when) {
    GitTestRepo::run_git(repo_.root(), {"--version"});
    std::filesystem::last_write_time(repo_.repo() / ".git" / keep_ref_name(id),
                                     std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(
                                         std::string(when) == "old" ? 1600000000 : 1800000000)));
  };
  // old and head are dated before the cutoff and recent after it. head survives as a head, recent
  // survives by age, and old is pruned.
  touch(old, "old");
  touch(recent, "new");
  touch(head, "old");
  // An old unreferenced segment goes; the current chain stays.
  const std::string stray(128, 'c');
  // A 128-character name in extra with an old date is removed.
  std::ofstream(repo_.store() / "extra" / stray) << "x";
  std::filesystem::last_write_time(repo_.store() / "extra" / stray,
                                   std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1600000000)));
  auto done = store->gc(FixedHeads({head}), limit);
  ASSERT_TRUE(done) << done.error().message();
  const std::string refs = repo_.git({"for-each-ref", "--format=%(refname)", "refs/vz/keep/"});
  EXPECT_THAT(refs, ::testing::HasSubstr(head.hex()));
  EXPECT_THAT(refs, ::testing::HasSubstr(recent.hex()));
  EXPECT_THAT(refs, ::testing::Not(::testing::HasSubstr(old.hex())));
  EXPECT_FALSE(std::filesystem::exists(repo_.store() / "extra" / stray));
  auto again = repo_.load()->read_commit(head);
  ASSERT_TRUE(again);

  // In a SHA-256 repository the same program serves every access, so only
  // the SHA-1 store can be loaded with a program that does not work.
  if (GetParam() != "sha1") return;
  // A path to a program that does not exist fails to start. The `false` program starts but exits
  // with status 1, which gives the exit-status message.
  auto failing = repo_.load("git.executable-path = \"/nonexistent/git\"\n");
  auto failed = failing->gc(FixedHeads({head}), limit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to run git gc command");
  auto status = repo_.load("git.executable-path = \"false\"\n");
  auto exited = status->gc(FixedHeads({head}), limit);
  ASSERT_FALSE(exited);
  EXPECT_EQ(exited.error().message(), "git gc command exited with an error: exit status: 1");
}

TEST_P(GitBackendTest, GcDatesOnlyLooseRefsAndKeepsTheHeadChain) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId tree = tree_with_file(*store, "f", "1");
  auto head = store->write_commit(new_commit(tree, {store->root_commit_id()}, "head\n"), nullptr)->first;
  auto packed = store->write_commit(new_commit(tree, {store->root_commit_id()}, "packed\n"), nullptr)->first;
  auto at_limit = store->write_commit(new_commit(tree, {store->root_commit_id()}, "at limit\n"), nullptr)->first;
  const auto limit = std::chrono::system_clock::from_time_t(1700000000);
  const auto set_time = [](const std::filesystem::path& p, std::chrono::system_clock::time_point t) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::from_sys(t));
  };
  // Packing moves all three keep refs into packed-refs, where they have no file date of their own.
  repo_.git({"pack-refs", "--all"});
  // After packing, only the refs written again are loose.
  std::filesystem::create_directories(repo_.repo() / ".git" / "refs" / "vz" / "keep");
  // at_limit is written loose again, dated exactly at the cutoff. It is still pruned, so a ref
  // must be strictly newer than the cutoff to stay.
  std::ofstream(repo_.repo() / ".git" / keep_ref_name(at_limit)) << at_limit.hex() << "\n";
  set_time(repo_.repo() / ".git" / keep_ref_name(at_limit), limit);
  // A ref of the head under another name counts as a ref of a non-head.
  const std::string misnamed = "refs/vz/keep/" + std::string(2 * id_len(), 'a');
  repo_.git({"update-ref", misnamed, head.hex()});
  set_time(repo_.repo() / ".git" / misnamed, std::chrono::system_clock::from_time_t(1600000000));
  // Every file in extra is dated old, yet head stays readable afterwards, so gc keeps the current
  // chain whatever its age.
  for (const auto& entry : std::filesystem::directory_iterator(repo_.store() / "extra")) {
    if (entry.is_regular_file()) set_time(entry.path(), std::chrono::system_clock::from_time_t(1600000000));
  }
  auto done = store->gc(FixedHeads({head}), limit);
  ASSERT_TRUE(done) << done.error().message();
  const std::string refs = repo_.git({"for-each-ref", "--format=%(refname)", "refs/vz/keep/"});
  // Only head's own ref is left; the packed, undated ref and the ref at the cutoff are both gone.
  EXPECT_EQ(refs, keep_ref_name(head));
  EXPECT_FALSE(repo_.git({"for-each-ref", misnamed}).size());
  auto reread = repo_.load()->read_commit(head);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(reread->description, "head\n");
  (void)packed;
}

// With the limit ahead of every file, git's own collection removes what no
// keep ref holds any more, and the heads' commits, trees and files stay.
TEST_P(GitBackendTest, GcLetsGitPruneTheObjectsOfDroppedCommits) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  const TreeId kept_tree = tree_with_file(*store, "f", "kept\n");
  const TreeId dropped_tree = tree_with_file(*store, "f", "dropped\n");
  const auto head = store->write_commit(new_commit(kept_tree, {store->root_commit_id()}, "head\n"), nullptr)->first;
  const auto dropped = store->write_commit(new_commit(dropped_tree, {store->root_commit_id()}, "dropped\n"), nullptr)->first;
  const std::string kept_blob = repo_.git({"rev-parse", head.hex() + ":f"});
  const std::string dropped_blob = repo_.git({"rev-parse", dropped.hex() + ":f"});
  const auto has_object = [&](const std::string& hex) {
    // cat-file -e exits with 0 only when the object exists.
    auto out = run_child(std::vector<std::string>{"git", "-C", repo_.repo().string(), "cat-file", "-e", hex}, "");
    return out && out->success();
  };

  // A cutoff one hour ahead makes every keep ref old. Only head's ref remains, and git's
  // collection then removes the dropped commit together with its tree and blob.
  auto done = store->gc(FixedHeads({head}), std::chrono::system_clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(repo_.git({"for-each-ref", "--format=%(refname)", "refs/vz/keep/"}), keep_ref_name(head));
  for (const auto& hex : {head.hex(), kept_tree.hex(), kept_blob}) EXPECT_TRUE(has_object(hex)) << hex;
  for (const auto& hex : {dropped.hex(), dropped_tree.hex(), dropped_blob}) EXPECT_FALSE(has_object(hex)) << hex;
  EXPECT_TRUE(repo_.fsck_clean());
  auto reread = repo_.load()->read_commit(head);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(reread->description, "head\n");
}

TEST_P(GitBackendTest, SymbolicKeepRefsStopGc) {
  auto store = repo_.load();
  ASSERT_TRUE(store);
  repo_.commit_file("f", "1", "one");
  // A symbolic ref inside the keep namespace stops gc with an error naming it, even with no heads
  // and no cutoff.
  repo_.git({"symbolic-ref", "refs/vz/keep/sym", "refs/heads/main"});
  auto failed = store->gc(FixedHeads({}), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Symbolic no-gc ref found: refs/vz/keep/sym");
}

TEST_P(GitBackendTest, AKeepRefAtAnotherCommitFailsTheImport) {
  const std::string c1 = repo_.commit_file("a", "1", "one");
  const std::string c2 = repo_.commit_file("a", "2", "two");
  // The keep ref named after c2 points at c1, so importing c2 fails as kOther instead of moving
  // the ref.
  repo_.git({"update-ref", "refs/vz/keep/" + c2, c1});
  auto store = repo_.load();
  ASSERT_TRUE(store);
  auto read = store->read_commit(*CommitId::try_from_hex(c2));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, backend::BackendError::Kind::kOther);
}

// Every file below `dir` with its size and bytes: what a git run that went
// to the wrong repository would have changed.
std::map<std::string, std::string> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Only regular files are read; directories and symlinks are skipped.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Keys are paths relative to dir, and content is read in binary so that bytes compare exactly.
    files[std::filesystem::relative(entry.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The git program the store starts (every access in a SHA-256 repository,
// git's gc in both) works on the store's repository whatever repository,
// work tree, index and object directory the caller's environment names.
TEST_P(GitBackendTest, GitRunsIgnoreTheCallersRepositoryVariables) {
  const std::string theirs = repo_.commit_file("a", "1", "theirs\n");
  const auto decoy = repo_.root() / "decoy";
  GitTestRepo::run_git(repo_.root(), {"init", "-q", "--object-format=" + GetParam(), "decoy"});
  std::ofstream(decoy / "d") << "decoy\n";
  GitTestRepo::run_git(decoy, {"add", "d"});
  GitTestRepo::run_git(decoy, {"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", "decoy"});
  const auto decoy_before = files_below(decoy);

  CommitId written;
  {
    using vz_lib::testing::ScopedEnv;
    // Each ScopedEnv sets its variable for this block only, so every store call below runs with
    // git's variables pointing at the decoy repository.
    const ScopedEnv git_dir("GIT_DIR", (decoy / ".git").string());
    const ScopedEnv common_dir("GIT_COMMON_DIR", (decoy / ".git").string());
    const ScopedEnv work_tree("GIT_WORK_TREE", decoy.string());
    const ScopedEnv index_file("GIT_INDEX_FILE", (decoy / ".git" / "index").string());
    const ScopedEnv objects("GIT_OBJECT_DIRECTORY", (decoy / ".git" / "objects").string());
    auto store = repo_.load();
    ASSERT_TRUE(store);
    auto read = store->read_commit(*CommitId::try_from_hex(theirs));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->description, "theirs\n");
    const TreeId tree = tree_with_file(*store, "b", "2\n");
    auto commit = store->write_commit(new_commit(tree, {*CommitId::try_from_hex(theirs)}, "ours\n"), nullptr);
    ASSERT_TRUE(commit) << commit.error().message();
    written = commit->first;
    auto done = store->gc(FixedHeads({written}), std::nullopt);
    ASSERT_TRUE(done) << done.error().message();
  }

  // After the block, the keep ref, the history and the written objects are all in repo_, and the
  // decoy's files are unchanged byte for byte.
  EXPECT_EQ(repo_.git({"rev-parse", keep_ref_name(written)}), written.hex());
  EXPECT_EQ(repo_.git({"log", "--format=%s", written.hex()}), "ours\ntheirs");
  EXPECT_TRUE(repo_.fsck_clean());
  EXPECT_EQ(files_below(decoy), decoy_before);
}

}  // namespace
}  // namespace vz_lib::git_backend

#include "vcs/git_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <git2/oid.h>

#include "support/git_repo.h"
#include "support/thread_limit.h"
#include "vcs/commit_graph_test_bytes.h"
#include "vcs/merge_history_test_repo.h"
#include "vcs/open_test_repo.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

std::string error_text(const VcsError& e) { return e.message(); }

TEST(GitBackend, RootCommitAddsEveryFile) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("dir/b.txt", "two\n");
  const std::string id = repo.commit_all("first\n\nbody");
  auto git = open_test_repo(repo);

  auto commit = git->get_commit("HEAD");
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->id, id);
  EXPECT_EQ(commit->message, "first\n\nbody");
  EXPECT_EQ(commit->author, std::string(testing::kGitName) + " <" + testing::kGitEmail + ">");
  EXPECT_EQ(commit->date, "2024-01-02 03:04:05");
  EXPECT_FALSE(commit->change_id.has_value());
  EXPECT_THAT(commit->diff, HasSubstr("diff --git a/a.txt b/a.txt\nnew file mode 100644\n"));
  EXPECT_THAT(commit->diff, HasSubstr("+++ b/dir/b.txt\n@@ -0,0 +1 @@\n+two\n"));

  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("a.txt", "dir/b.txt"));
  EXPECT_EQ(*git->get_parent_ref_or_empty("HEAD"), kEmptyTreeId);
  EXPECT_EQ(git->name(), "git");
  EXPECT_EQ(git->working_copy_parent_ref(), "HEAD");
  EXPECT_EQ(fs::canonical(*git->working_tree_root()), fs::canonical(repo.path()));
}

TEST(GitBackend, CommitDateUsesCommitterTimeAndOffset) {
  GitRepo repo;
  repo.write("a", "x\n");
  repo.commit_all("m");
  // A commit object written by hand: committer time 1593559800 (2020-06-30
  // 23:30:00 UTC) at +0130, author time elsewhere, a message with newlines.
  const std::string tree = repo.rev_parse("HEAD^{tree}");
  const std::string id =
      repo.git({"hash-object", "-t", "commit", "-w", "--stdin"},
               "tree " + tree + "\nauthor A <a@example.com> 981173106 +0000\n"
               "committer C <c@example.com> 1593559800 +0130\n\nsubject\n\nbody  \n\n\n");
  const std::string padded = fmt::format(" {} ", id.substr(0, 40));  // trimmed before lookup
  auto commit = open_test_repo(repo)->get_commit(padded);
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->date, "2020-07-01 01:00:00");
  EXPECT_EQ(commit->message, "subject\n\nbody  ");
  EXPECT_EQ(commit->author, "A <a@example.com>");
}

TEST(GitBackend, ParentReferenceAndRanges) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  const std::string first = repo.commit_all("first");
  repo.write("a.txt", "one\ntwo\n");
  repo.write("c.txt", "new\n");
  const std::string second = repo.commit_all("second");
  auto git = open_test_repo(repo);

  EXPECT_EQ(*git->get_parent_ref_or_empty("  HEAD "), "HEAD^");
  EXPECT_EQ(*git->resolve_ref(" HEAD~1\n"), first);
  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_changed_files(first + ".." + second), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_changed_files(first + "..." + second), ElementsAre("a.txt", "c.txt"));
  EXPECT_THAT(*git->get_range_changed_files(first, second), ElementsAre("a.txt", "c.txt"));

  auto range = git->get_range_diff(first, second, false);
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(*range, repo.git({"diff", "--no-color", first, second}));
  EXPECT_EQ(*git->get_range_diff(first, second, true), *range);
  EXPECT_EQ(git->get_commit("HEAD")->diff, *range);

  // Range texts keep their spaces when they are looked up.
  auto padded = git->get_range_diff(" HEAD~1", "HEAD", false);
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(error_text(padded.error()), "invalid reference:  HEAD~1");

  // Three parts are one reference.
  auto three = git->get_changed_files("a..b..c");
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(error_text(three.error()), "invalid reference: a..b..c");
}

// `text` resolves to the commit `git rev-parse` names (given `options`
// before the command), or fails as an invalid reference where git names none.
void expect_resolved_as_git(const GitBackend& git, const GitRepo& repo, const std::string& text,
                            std::vector<std::string> options = {}) {
  const auto ours = git.resolve_ref(text);
  for (const char* word : {"rev-parse", "--verify", "-q"}) options.emplace_back(word);
  options.push_back(text + "^{commit}");
  const common::CapturedOutput theirs = repo.git_result(options);
  if (theirs.status.success()) {
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    EXPECT_EQ(*ours + "\n", theirs.stdout_bytes);
  } else {
    ASSERT_FALSE(ours.has_value()) << *ours;
    EXPECT_EQ(ours.error().message(), "invalid reference: " + text);
  }
}

// Ancestry ("~") resolves as `git` resolves it: first parents only, each
// "~" on what the text before it names, and a history too short names none.
TEST(GitBackend, AncestorReferencesResolveAsGitResolvesThem) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("one");
  repo.branch("side");
  repo.write("a.txt", "2\n");
  repo.commit_all("two");
  repo.checkout("side");
  repo.write("s.txt", "s\n");
  repo.commit_all("side work");
  repo.checkout("main");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  repo.write("a.txt", "3\n");
  repo.commit_all("three");
  repo.tag("v1", "HEAD~1", "annotated");
  auto git = open_test_repo(repo);

  for (const std::string text :
       {"HEAD~0", "HEAD~", "HEAD~1", "HEAD~2", "HEAD~3", "HEAD~4", "HEAD~~", "HEAD~1~1", "HEAD~1^2~1", "@~2",
        "v1~1", "side~1", "HEAD^{/two}~1", "HEAD^{/tw~1", ":/three~1", "HEAD:a.txt~1", "nope~1", "HEAD~x",
        "HEAD~99999999999999999999999", "~1"}) {
    SCOPED_TRACE(text);
    expect_resolved_as_git(*git, repo, text);
  }
}

// A long ancestry resolves as `git` resolves it on either side of the
// number of generations up to which first parents are read commit by
// commit (1,000), and past the history's root to none.
TEST(GitBackend, LongAncestryResolvesAsGitResolvesIt) {
  GitRepo repo;
  std::string stream;
  for (int c = 0; c < 1100; ++c) {
    const std::string text = std::to_string(c) + "\n";
    stream += "commit refs/heads/main\ncommitter t <t@example.com> " + std::to_string(1600000000 + c) +
              " +0000\ndata 0\nM 100644 inline n.txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
  }
  repo.git({"fast-import", "--quiet"}, stream);
  repo.git({"gc", "-q"});
  auto git = open_test_repo(repo);
  for (const std::string text : {"main~1", "main~999", "main~1000", "main~1001", "main~1099", "main~1100"}) {
    SCOPED_TRACE(text);
    expect_resolved_as_git(*git, repo, text);
  }
}

// The references of the history with merges, each resolved as `git`
// resolves it: across the bounds of 32 and 1,000 generations (where the
// graph is first read, and where the walk without one changes), past the root,
// through merges and the octopus, and in chains of steps.
void expect_merge_history_resolved_as_git(const GitRepo& repo, std::string_view state) {
  auto git = open_test_repo(repo);
  for (const std::string text :
       {"main~1", "main~2^2", "main~32", "main~33", "main~40", "main~100", "main~101", "main~999", "main~1000", "main~1001", "main~1099", "main~1100", "main~1101",
        "main~1119", "main~1120", "main~1121", "main~99999", "main^", "main^^", "main^0", "main^1", "main^2",
        "main~20^2", "main~20^2~1", "main~20^3", "main~1000^2~1", "main~3^~4^2~1", "@~2", "HEAD~1001", "octopus^",
        "octopus^2", "octopus^3", "octopus^3~1", "octopus^4", "octopus~900", "side~3", "main^{commit}~1001",
        "main~1001^{tree}", "main~1~1000"}) {
    SCOPED_TRACE(fmt::format("{}: {}", state, text));
    // The commit objects are the truth; a damaged graph could mislead git.
    expect_resolved_as_git(*git, repo, text, {"-c", "core.commitGraph=false"});
  }
}

// A history with merges resolves alike with no commit-graph file, with the
// one git writes, with one written before the newest commits, and with one
// that names a parent outside it, is cut short or holds no graph (which is
// then left aside).
TEST(GitBackend, AncestryWithMergesResolvesAsGitWithOrWithoutACommitGraph) {
  GitRepo repo;
  repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 1100));
  repo.git({"checkout", "-q", "main"});
  expect_merge_history_resolved_as_git(repo, "no graph");
  repo.git({"commit-graph", "write", "--reachable"});
  expect_merge_history_resolved_as_git(repo, "graph");
  repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 100000, 20));
  expect_merge_history_resolved_as_git(repo, "stale graph");

  const fs::path graph_file = repo.path() / ".git/objects/info/commit-graph";
  const std::string graph = commit_graph_bytes::file_bytes(graph_file);
  const auto replace_graph = [&](const std::string& bytes) { commit_graph_bytes::replace_file(graph_file, bytes); };
  // The first parent of the commit at the graph's middle pointing past the
  // graph's last commit.
  const std::string damaged = commit_graph_bytes::with_word(graph, commit_graph_bytes::first_parent_at(graph, 500), 0x6fffffff);
  replace_graph(damaged);
  expect_merge_history_resolved_as_git(repo, "damaged graph");
  replace_graph(graph.substr(0, graph.size() - 1));
  expect_merge_history_resolved_as_git(repo, "cut graph");
  replace_graph("CGPH");
  expect_merge_history_resolved_as_git(repo, "no graph in the file");
}

// The references of a shallow clone `dir` (below `repo`) of the history
// with merges, each resolved as `git` resolves it there: across 1,000
// generations, at and past the commits the clone lists as shallow, which
// have no parents (even where their parents' objects are present), and
// through the merges and the octopus near them (main~979, main~899).
void expect_shallow_resolved_as_git(const GitRepo& repo, const std::string& dir, std::string_view state) {
  auto git = GitBackend::open(repo.path() / dir);
  ASSERT_TRUE(git.has_value());
  for (const std::string text :
       {"HEAD~1", "HEAD~33", "HEAD~19^2~1", "HEAD~500~500", "HEAD~899", "HEAD~899^3", "HEAD~899^3~1", "HEAD~899^4",
        "HEAD~900", "HEAD~900~0", "HEAD~979^2", "HEAD~979^2~1", "HEAD~979^2~2", "HEAD~980", "HEAD~981", "HEAD~999",
        "HEAD~1000", "HEAD~1001", "HEAD~1003~1", "HEAD~1004", "HEAD~1004^0", "HEAD~1004~0", "HEAD~1004^",
        "HEAD~1004^2", "HEAD~1005", "HEAD~1006", "HEAD~1002~3", "HEAD~1019^2", "HEAD~1099", "HEAD~1100",
        "origin/main~1004", "origin/main~1008", "octopus^3~1"}) {
    SCOPED_TRACE(fmt::format("{}: {}", state, text));
    expect_resolved_as_git(**git, repo, text, {"-C", dir});
  }
}

// Shallow clones of a history with merges resolve as git resolves them in
// each: cut at a merge and at the octopus, past them, at 1,005 generations
// and since a date; with a commit-graph beside them, which git leaves aside,
// and after a fetch that makes a full clone with its graph shallow, in it
// and in a worktree of it.
TEST(GitBackend, ShallowClonesResolveAsGitResolvesThem) {
  GitRepo repo;
  repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 1100));
  repo.git({"checkout", "-q", "main"});
  repo.git({"commit-graph", "write", "--reachable"});
  const std::string url = "file://" + repo.path().string();
  for (const char* depth : {"900", "901", "980", "981", "1005"}) {
    const std::string dir = fmt::format("depth-{}", depth);
    repo.git({"clone", "-q", "--depth", depth, url, dir});
    expect_shallow_resolved_as_git(repo, dir, dir);
  }
  fs::copy_file(repo.path() / ".git/objects/info/commit-graph", repo.path() / "depth-1005/.git/objects/info/commit-graph");
  expect_shallow_resolved_as_git(repo, "depth-1005", "depth 1005 with the full graph");
  // Ten commits share the time of main~999 and the ones after it.
  const std::string since = repo.git({"log", "-1", "--format=%cI", "main~999"});
  repo.git({"clone", "-q", "--shallow-since", since.substr(0, since.size() - 1), url, "since"});
  expect_shallow_resolved_as_git(repo, "since", "since main~999's time");

  repo.git({"clone", "-q", url, "full"});
  repo.git({"-C", "full", "commit-graph", "write", "--reachable"});
  repo.git({"-C", "full", "fetch", "-q", "--depth", "1005", "origin", "main"});
  expect_shallow_resolved_as_git(repo, "full", "made shallow");
  repo.git({"-C", "full", "worktree", "add", "-q", "--detach", "../full-worktree"});
  expect_shallow_resolved_as_git(repo, "full-worktree", "worktree of it");
}

// A shallow list git cannot read leaves no step resolved: git refuses the
// repository, and where the history ends cannot be told.
TEST(GitBackend, UnreadableShallowListResolvesNoStep) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.commit_all("one");
  repo.write("a.txt", "2\n");
  repo.commit_all("two");
  repo.write(".git/shallow", "not an id\n");
  auto git = open_test_repo(repo);
  for (const std::string text : {"HEAD~1", "HEAD^", "HEAD~40"}) {
    SCOPED_TRACE(text);
    expect_resolved_as_git(*git, repo, text);
  }
}

// A history with merges resolves as git resolves it through a chain of graph
// layers as `git commit-graph write --split` and `git maintenance` leave it,
// with the newest commits above it, and with a chain that does not hold
// together (which is then left aside): a layer missing, the layers out of
// order, a base-graph list naming other layers, a chain file of another form.
TEST(GitBackend, AncestryWithMergesResolvesAsGitThroughAGraphChain) {
  GitRepo repo;
  repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 700));
  repo.git({"checkout", "-q", "main"});
  repo.git({"commit-graph", "write", "--reachable", "--split"});
  repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 10000, 200));
  repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
  repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 20000, 200));
  repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
  const fs::path info = repo.path() / ".git/objects/info";
  ASSERT_FALSE(fs::exists(info / "commit-graph"));
  const commit_graph_bytes::Chain chain(info);
  ASSERT_EQ(chain.layers.size(), 3u);
  expect_merge_history_resolved_as_git(repo, "three layers");

  const std::string text = commit_graph_bytes::file_bytes(chain.chain_path());
  fs::remove(chain.layer_path(1));
  expect_merge_history_resolved_as_git(repo, "a layer missing");
  commit_graph_bytes::replace_file(chain.layer_path(1), chain.layers[1]);
  commit_graph_bytes::replace_file(chain.chain_path(), chain.ids[1] + "\n" + chain.ids[0] + "\n" + chain.ids[2] + "\n");
  expect_merge_history_resolved_as_git(repo, "layers out of order");
  commit_graph_bytes::replace_file(chain.chain_path(), text.substr(0, text.size() - 1));
  expect_merge_history_resolved_as_git(repo, "a chain file cut short");
  commit_graph_bytes::replace_file(chain.chain_path(), text);
  const std::string& top = chain.layers[2];
  const size_t bases = commit_graph_bytes::start(top, commit_graph_bytes::chunk_table(top).entry_of.at("BASE"));
  commit_graph_bytes::replace_file(chain.layer_path(2), std::string(top).replace(bases + 20, 1, "\xff"));
  expect_merge_history_resolved_as_git(repo, "a base-graph list naming another layer");
  commit_graph_bytes::replace_file(chain.layer_path(2), top);

  repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 30000, 20));
  expect_merge_history_resolved_as_git(repo, "commits above the chain");
  repo.git({"maintenance", "run", "--task=commit-graph"});
  expect_merge_history_resolved_as_git(repo, "git maintenance");
  repo.git({"commit-graph", "write", "--reachable", "--split=replace"});
  ASSERT_EQ(commit_graph_bytes::Chain(info).layers.size(), 1u);
  expect_merge_history_resolved_as_git(repo, "one layer");
}

// The commit a reference names is read from its object and only the
// commits below it from the graph, as git reads them: an entry damaged to
// name another first parent, with its shape whole, misleads git and omb
// alike in a walk through the commit, and neither in a walk from it. Through
// a single graph file, and a chain whose top layer points into its base.
TEST(GitBackend, AWalkReadsItsStartFromItsObjectAndTheRestFromTheGraph) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "chain" : "single file");
    GitRepo repo;
    repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 600));
    if (split) repo.git({"commit-graph", "write", "--reachable", "--split"});
    repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 10000, 500));
    std::vector<std::string> write = {"commit-graph", "write", "--reachable"};
    if (split) write.emplace_back("--split=no-merge");
    repo.git(write);
    const fs::path info = repo.path() / ".git/objects/info";
    const fs::path single = info / "commit-graph";
    std::vector<std::string> layers;
    std::vector<fs::path> paths;
    if (split) {
      const commit_graph_bytes::Chain chain(info);
      ASSERT_EQ(chain.layers.size(), 2u);
      layers = chain.layers;
      paths = {chain.layer_path(0), chain.layer_path(1)};
    } else {
      layers = {commit_graph_bytes::file_bytes(single)};
      paths = {single};
    }
    const auto raw = [&](const std::string& text) {
      git_oid oid;
      EXPECT_EQ(git_oid_fromstr(&oid, repo.rev_parse(text).c_str()), 0);
      return std::string(reinterpret_cast<const char*>(oid.id), GIT_OID_RAWSZ);
    };
    // main~100's first parent made main~900; the commits a true walk and
    // one misled by that would reach.
    const std::string start = repo.rev_parse("main~100");
    const std::string true_end = repo.rev_parse("main~140");
    const std::string misled_end = repo.rev_parse("main~949");
    const auto damaged = commit_graph_bytes::place_of(layers, raw("main~100"));
    const auto parent = commit_graph_bytes::place_of(layers, raw("main~900"));
    ASSERT_LT(damaged.layer, layers.size());
    ASSERT_LT(parent.layer, damaged.layer + (split ? 0 : 1));
    const std::string& bytes = layers[damaged.layer];
    commit_graph_bytes::replace_file(
        paths[damaged.layer],
        commit_graph_bytes::with_word(bytes, commit_graph_bytes::first_parent_at(bytes, damaged.local), parent.position));

    auto git = open_test_repo(repo);
    for (const std::string& text : {start + "~40", std::string("main~100~40"), std::string("main~150"), std::string("main~99~40")}) {
      SCOPED_TRACE(text);
      expect_resolved_as_git(*git, repo, text);
    }
    // From the damaged commit the walk is true; through it, it is not.
    EXPECT_EQ(*git->resolve_ref(start + "~40"), true_end);
    EXPECT_EQ(*git->resolve_ref("main~150"), misled_end);
  }
}

TEST(GitBackend, ReferencesStartingWithDashAreRejectedEverywhere) {
  GitRepo repo;
  repo.write("a", "x\n");
  repo.commit_all("c");
  auto git = open_test_repo(repo);
  const std::string want = "invalid reference: references cannot start with '-': --output=x";
  const auto check = [&](const auto& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), VcsError::Kind::InvalidRef);
    EXPECT_EQ(error_text(result.error()), want);
  };
  check(git->get_commit(" --output=x"));
  check(git->get_range_diff("HEAD", "--output=x", false));
  check(git->get_changed_files("--output=x"));
  check(git->get_changed_files("HEAD..--output=x"));
  check(git->get_file_content_at_ref("--output=x", "a"));
  check(git->resolve_ref("--output=x"));
  check(git->get_merge_base("--output=x", "nonexistent"));
  check(git->get_range_changed_files("nonexistent", "--output=x"));
  check(git->get_parent_ref_or_empty("--output=x"));
  check(git->get_commits_in_range("HEAD", "--output=x"));
}

TEST(GitBackend, UnknownReferenceNamesTheText) {
  GitRepo repo;
  repo.write("a", "x\n");
  repo.commit_all("c");
  auto git = open_test_repo(repo);
  auto missing = git->get_commit("no-such-branch");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_text(missing.error()), "invalid reference: no-such-branch");
  // A NUL byte would cut the text short inside the library.
  EXPECT_FALSE(git->resolve_ref(std::string("HEAD\0junk", 9)).has_value());
  // A tree is not a commit.
  EXPECT_FALSE(git->resolve_ref("HEAD^{tree}").has_value());
}

// Descriptors that run out while the library reads the repository are the
// error's cause, with the system's text: the library looks past a pack or
// an index it cannot open and answers "not found", which would claim that
// the reference names nothing, the object is missing or the index is gone.
TEST(GitBackend, DescriptorsRunningOutAreTheErrorsCause) {
  GitRepo repo;
  for (int c = 1; c <= 4; ++c) {
    repo.write("a.txt", std::to_string(c) + "\n");
    repo.commit_all("c");
  }
  repo.write("a.txt", "changed\n");
  const auto message = [](const auto& result) { return result ? std::string("read") : result.error().message(); };
  using Call = std::function<std::string(const GitBackend&)>;
  const std::pair<const char*, Call> calls[] = {
      {"an ancestor", [&](const GitBackend& git) { return message(git.resolve_ref("HEAD~3")); }},
      {"a branch", [&](const GitBackend& git) { return message(git.resolve_ref("main")); }},
      {"a file at a reference", [&](const GitBackend& git) { return message(git.get_file_bytes_at_ref("HEAD~1", "a.txt")); }},
      {"a range's paths", [&](const GitBackend& git) { return message(git.get_range_changed_files("HEAD~2", "HEAD")); }},
      {"the working tree's paths", [&](const GitBackend& git) { return message(git.get_working_tree_changed_files()); }},
  };
  for (const bool packed : {false, true}) {
    if (packed) repo.git({"repack", "-a", "-d", "-q"});
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + (packed ? ", packed" : ", loose"));
      const std::string text = testing::text_of_child([&call = call, &repo] {
        auto git = GitBackend::open(repo.path());
        if (!git) return std::string("not opened");
        if (!testing::limit_descriptors(0)) return std::string("not limited");
        return call(**git);
      });
      EXPECT_THAT(text, StartsWith("io error: "));
      EXPECT_THAT(text, HasSubstr("Too many open files"));
    }
  }
}

TEST(GitBackend, LockFilesAndPackageFoldersLeftOutOfPatches) {
  GitRepo repo;
  repo.write("keep.txt", "a\n");
  repo.commit_all("base");
  repo.write("Cargo.lock", "lock\n");
  repo.write("web/yarn.lock", "lock\n");
  repo.write("web/node_modules/x/index.js", "x\n");
  repo.write("pnpm-lock.yaml.orig", "copy\n");
  repo.commit_all("locks");
  auto git = open_test_repo(repo);

  const std::string diff = git->get_commit("HEAD")->diff;
  EXPECT_THAT(diff, Not(HasSubstr("Cargo.lock")));
  EXPECT_THAT(diff, Not(HasSubstr("yarn.lock")));
  EXPECT_THAT(diff, Not(HasSubstr("node_modules")));
  EXPECT_THAT(diff, StartsWith("diff --git a/pnpm-lock.yaml.orig b/pnpm-lock.yaml.orig\n"));
  EXPECT_THAT(*git->get_changed_files("HEAD"),
              ElementsAre("Cargo.lock", "pnpm-lock.yaml.orig", "web/node_modules/x/index.js",
                          "web/yarn.lock"));

  repo.write("Cargo.lock", "changed\n");
  repo.commit_all("only the lock");
  EXPECT_EQ(git->get_commit("HEAD")->diff, "");
  EXPECT_THAT(*git->get_changed_files("HEAD"), ElementsAre("Cargo.lock"));
}

TEST(GitBackend, FileContentAtReference) {
  GitRepo repo;
  repo.write("dir/text.txt", "caf\xc3\xa9 \xff end\n");
  repo.commit_all("c");
  auto git = open_test_repo(repo);

  EXPECT_EQ(*git->get_file_content_at_ref("HEAD", "dir/text.txt"), "caf\xc3\xa9 \xef\xbf\xbd end\n");
  for (const char* path : {"", "dir", "missing.txt", "/dir/text.txt", "./dir/text.txt",
                           "../dir/text.txt", "dir/text.txt/x"}) {
    auto result = git->get_file_content_at_ref("HEAD", path);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error().kind(), VcsError::Kind::FileNotFound) << path;
    EXPECT_EQ(error_text(result.error()), std::string("file not found: ") + path);
  }
}

TEST(GitBackend, CurrentBranchAndDetachedHead) {
  GitRepo repo;
  repo.write("a", "x\n");
  repo.commit_all("one");
  repo.write("a", "y\n");
  repo.commit_all("two");
  auto git = open_test_repo(repo);
  EXPECT_EQ(*git->get_current_branch(), std::optional<std::string>("main"));
  repo.git({"checkout", "-q", "--detach", "HEAD~1"});
  EXPECT_EQ(*git->get_current_branch(), std::nullopt);
}

TEST(GitBackend, UnbornRepository) {
  GitRepo repo;
  repo.write("new.txt", "hello\n");
  repo.add({"new.txt"});
  auto git = open_test_repo(repo);

  auto branch = git->get_current_branch();
  ASSERT_FALSE(branch.has_value());
  EXPECT_THAT(error_text(branch.error()), StartsWith("failed to get HEAD: "));
  EXPECT_THAT(*git->get_working_tree_diff(false), HasSubstr("+++ b/new.txt\n@@ -0,0 +1 @@\n+hello\n"));
  EXPECT_THAT(*git->get_working_tree_diff(true), HasSubstr("+hello\n"));
  EXPECT_THAT(*git->get_working_tree_changed_files(), ElementsAre("new.txt"));
  auto log = git->get_commit_log_entries();
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->empty());
}

TEST(GitBackend, WorkingTreeDiffStagedAndUnstaged) {
  GitRepo repo;
  repo.write("a.txt", "1\n2\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("base");
  repo.write("a.txt", "1\n2\nstaged\n");
  repo.add({"a.txt"});
  repo.write("b.txt", "b changed\n");
  repo.write("untracked.txt", "u\n");
  auto git = open_test_repo(repo);

  const std::string staged = *git->get_working_tree_diff(true);
  EXPECT_THAT(staged, HasSubstr("+staged\n"));
  EXPECT_THAT(staged, Not(HasSubstr("b changed")));
  const std::string all = *git->get_working_tree_diff(false);
  EXPECT_EQ(all, repo.git({"diff", "--no-color", "HEAD"}));
  EXPECT_THAT(all, Not(HasSubstr("untracked")));
}

TEST(GitBackend, WorkingTreeChangedFiles) {
  GitRepo repo;
  repo.write(".gitignore", "ignored.txt\nbuild/\n");
  repo.write("both.txt", "1\n");
  repo.write("gone.txt", "1\n");
  repo.commit_all("base");
  repo.write("both.txt", "2\n");
  repo.add({"both.txt"});
  repo.write("both.txt", "3\n");  // staged and modified again
  repo.remove("gone.txt");
  repo.write("newdir/deep/file.txt", "n\n");
  repo.write("ignored.txt", "i\n");
  repo.write("build/out.o", "o\n");
  auto git = open_test_repo(repo);
  EXPECT_THAT(*git->get_working_tree_changed_files(),
              UnorderedElementsAre("both.txt", "gone.txt", "newdir/deep/file.txt"));
}

TEST(GitBackend, CommitLogEntries) {
  GitRepo repo;
  repo.write("a", "1\n");
  const std::string first = repo.commit_all("first summary");
  repo.write("a", "2\n");
  repo.add();
  repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
  const std::string second = repo.head();
  auto entries = open_test_repo(repo)->get_commit_log_entries();
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].id, second);
  EXPECT_THAT((*entries)[0].label, StartsWith(second.substr(0, 7) + "  "));  // empty summary
  EXPECT_EQ((*entries)[1].id, first);
  EXPECT_THAT((*entries)[1].label, StartsWith(first.substr(0, 7) + " first summary "));
  EXPECT_THAT((*entries)[1].label, ::testing::EndsWith(" ago"));
}

TEST(GitBackend, MergeBaseAndCommitsInRange) {
  GitRepo repo;
  repo.write("a", "1\n");
  const std::string base = repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("f1", "1\n");
  const std::string f1 = repo.commit_all("feature one");
  repo.git({"commit", "-q", "--allow-empty", "-m", "empty"});  // changes nothing: left out of stacked ranges
  repo.write("f2", "2\n");
  const std::string f2 = repo.commit_all("feature two");
  repo.checkout("main");
  repo.write("m", "m\n");
  repo.commit_all("main work");
  auto git = open_test_repo(repo);

  EXPECT_EQ(*git->get_merge_base("main", "feature"), base);
  auto stacked = git->get_commits_in_range("main", "feature");
  ASSERT_TRUE(stacked.has_value());
  ASSERT_EQ(stacked->size(), 2u);
  EXPECT_EQ((*stacked)[0].id, f1);
  EXPECT_EQ((*stacked)[0].short_id, f1.substr(0, 7));
  EXPECT_EQ((*stacked)[0].summary, "feature one");
  EXPECT_EQ((*stacked)[1].id, f2);
  EXPECT_THAT(*git->get_commits_in_range("feature", "feature"), IsEmpty());

  // Three-dot reading starts at the merge base.
  const std::string from_base = *git->get_range_diff("main", "feature", true);
  EXPECT_THAT(from_base, Not(HasSubstr("b/m\n")));
  EXPECT_THAT(*git->get_range_diff("main", "feature", false), HasSubstr("a/m b/m\n"));
}

TEST(GitBackend, BinaryFilesGetAFullBinaryPatch) {
  GitRepo repo;
  repo.write("bin.dat", std::string("\0\1\2binary", 9));
  repo.commit_all("bin");
  EXPECT_THAT(open_test_repo(repo)->get_commit("HEAD")->diff, HasSubstr("GIT binary patch\n"));
}

TEST(GitBackend, OpensFromSubdirectoryAndWithExtensions) {
  GitRepo repo;
  repo.write("sub/dir/a", "1\n");
  repo.commit_all("c");
  EXPECT_TRUE(GitBackend::open(repo.path() / "sub/dir").has_value());

  repo.git({"config", "core.repositoryformatversion", "1"});
  repo.git({"config", "extensions.worktreeConfig", "true"});
  repo.git({"config", "extensions.partialClone", "origin"});
  auto git = GitBackend::open(repo.path());
  ASSERT_TRUE(git.has_value());
  EXPECT_TRUE((*git)->resolve_ref("HEAD").has_value());
}

TEST(GitBackend, OpenFailurePrintsDiscoveryLine) {
  TempDir dir;
  fs::create_directories(dir.path() / ".git");  // a marker git cannot open
  ::testing::internal::CaptureStdout();
  auto git = GitBackend::open(dir.path());
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(git.has_value());
  EXPECT_EQ(git.error().kind(), VcsError::Kind::NotARepository);
  EXPECT_THAT(out, StartsWith("Error on repository discovery: Error { code: "));
  EXPECT_THAT(out, HasSubstr(", klass: "));
  EXPECT_THAT(out, ::testing::EndsWith("\" }\n"));
}

TEST(PatchExclusion, LockFilesAndPackageFolders) {
  EXPECT_TRUE(is_patch_excluded_path("Cargo.lock"));
  EXPECT_TRUE(is_patch_excluded_path("a/b/package-lock.json"));
  EXPECT_TRUE(is_patch_excluded_path("node_modules/x"));
  EXPECT_TRUE(is_patch_excluded_path("a/node_modules/b/c"));
  EXPECT_FALSE(is_patch_excluded_path("Cargo.lock.orig"));
  EXPECT_FALSE(is_patch_excluded_path("node_modules"));
  EXPECT_FALSE(is_patch_excluded_path("my-yarn.lock"));
}

}  // namespace
}  // namespace ombrel_cli
